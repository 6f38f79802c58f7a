#pragma once

// A scanner that pulls groups, fields and attributes out of an XML text by plain search for
// literal tags (<cUF>, </cUF>), with no parser and no tree. Groups are cut into nested levels;
// fields are read from the group cut last.

#include "nfe/nfConversao.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A tag name that lives as long as the program (a literal, written "cProd"_tag): each tag index
// resolves it once, by its number, instead of at every search.
class TNomeTag {
public:
    explicit constexpr TNomeTag(std::string_view nome) : FNome(SemBrancos(nome)) {}
    TNomeTag(const TNomeTag&) = delete;
    TNomeTag& operator=(const TNomeTag&) = delete;

    std::string_view Nome() const { return FNome; }
    // Numbers are handed out on first use, from 0 on.
    uint32_t Numero() const {
        const uint32_t numero = FNumero.load(std::memory_order_relaxed);
        return numero != 0 ? numero - 1 : Numerar();
    }

private:
    static constexpr std::string_view SemBrancos(std::string_view nome) {
        while (!nome.empty() && static_cast<unsigned char>(nome.front()) <= ' ')
            nome.remove_prefix(1);
        while (!nome.empty() && static_cast<unsigned char>(nome.back()) <= ' ')
            nome.remove_suffix(1);
        return nome;
    }
    uint32_t Numerar() const;

    std::string_view FNome;
    mutable std::atomic<uint32_t> FNumero{0}; // number + 1, 0 before first use
};

template <size_t N> struct TTextoFixo {
    constexpr TTextoFixo(const char (&texto)[N]) {
        for (size_t i = 0; i < N; ++i)
            Dados[i] = texto[i];
    }
    constexpr std::string_view Vista() const { return {Dados, N - 1}; }
    char Dados[N];
};

template <TTextoFixo T> inline constinit TNomeTag NomeTagFixo{T.Vista()};

template <TTextoFixo T> constexpr const TNomeTag& operator""_tag() {
    return NomeTagFixo<T>;
}

// Where every tag of a text starts, so that a search for a literal tag such as "</cUF>" or
// "<det " inside any part of the text is a look-up instead of a scan. A tag's name runs from
// its "<" (and the "/" of a closing tag) up to the first ">", blank, ":" or "<". The dictionary
// of names outlives each text indexed, so a reader that indexes one item after another resolves
// its names once.
class TIndiceTags {
public:
    void Construir(std::string_view texto);
    // The key of a bare name (without the "/" of a closing tag), -1 when no indexed text held
    // it, NaoIndexavel when the name holds a terminator character.
    // Defined inline in the reader's source, its only user.
    inline int64_t Chave(std::string_view nome);
    inline int64_t Chave(const TNomeTag& nome);
    static constexpr int64_t NaoIndexavel = -2;
    // Position of the first "<" [+ "/"] + nome + terminador wholly inside [inicio, limite),
    // or npos.
    inline size_t Procurar(int64_t chave, std::string_view nome, bool fechamento, bool ignorarCaixa,
                           char terminador, size_t inicio, size_t limite) const;
    // Names holding a terminator character are not in the index.
    static bool Indexavel(std::string_view nome);

private:
    struct TBalde {
        uint32_t Hash = 0;
        uint32_t Chave = UINT32_MAX;
    };
    struct TOcorrencia {
        uint32_t Posicao;
        char Terminador;
    };
    // A name already looked up, by where the caller keeps it (most are literals); a name not
    // found is looked up again once the dictionary has grown.
    struct TLembrada {
        const char* Endereco = nullptr;
        int64_t Chave = -1;
        uint32_t Nomes = 0;
        uint8_t Tamanho = UINT8_MAX; // names longer than Nome are not remembered
        std::array<char, 27> Nome{};
    };
    int64_t ProcurarChave(std::string_view nome, uint32_t hash) const;
    // Chave without remembering the name.
    int64_t ChaveDoNome(std::string_view nome) const;
    // Index of the list's first occurrence at or after `inicio`.
    inline size_t PrimeiraDesde(size_t lista, size_t inicio) const;
    uint32_t NovaChave(std::string_view nome, uint32_t hash);
    void Agrupar();
    std::span<const TOcorrencia> Lista(size_t lista) const {
        return {FAgrupadas.get() + FInicios[lista], FInicios[lista + 1] - FInicios[lista]};
    }
    void Crescer();

    std::string_view FTexto;
    std::vector<TBalde> FBaldes;
    std::vector<std::string> FNomes; // upper-case, by key
    // The occurrences of list key * 2 + (closing tag ? 1 : 0), in text order, are
    // FAgrupadas[FInicios[lista], FInicios[lista + 1]); all lists share one array, filled
    // from FOcorrencias (text order) without being cleared first.
    std::vector<TOcorrencia> FOcorrencias;
    std::unique_ptr<TOcorrencia[]> FAgrupadas;
    size_t FTamanhoAgrupadas = 0;
    std::vector<uint32_t> FInicios;
    std::vector<uint32_t> FListas; // the list of each tag, in text order, while indexing
    // By list, where the last search ended: searches through one text mostly move forward.
    mutable std::vector<uint32_t> FDicas;
    std::vector<TLembrada> FLembradas; // made on first use
    // The keys of named tags, by number; a name not found is looked up again once the
    // dictionary has grown.
    struct TResolvida {
        int64_t Chave = -1;
        uint32_t Nomes = UINT32_MAX;
    };
    std::vector<TResolvida> FResolvidas;
    // Keys of names as spelt in the texts, so that indexing mostly skips the case-folded look-up.
    struct TGrafia {
        uint32_t Hash = 0;
        uint32_t Chave = UINT32_MAX;
        uint8_t Tamanho = 0;
        std::array<char, 31> Nome{};
    };
    std::vector<TGrafia> FGrafias; // made on first use
};

using TLeitorValor = std::variant<std::string, int, double>;

class TLeitor {
public:
    static constexpr int NumeroDeNiveis = 11;

    TLeitor();
    // Groups and indexes point into the reader's own texts.
    TLeitor(const TLeitor&) = delete;
    TLeitor& operator=(const TLeitor&) = delete;

    const std::string& Arquivo() const { return FArquivo; }
    // Setting the text empties every level but 0.
    void SetArquivo(std::string valor);
    std::string Grupo() const { return std::string(FGrupo); }
    std::string_view GrupoView() const { return FGrupo; }
    void SetGrupo(std::string valor);
    // Grupo := the whole text, without copying it.
    void SetGrupoArquivo();
    // Reads a part of another reader's text as this reader's whole text, through that reader's
    // tag index. The other reader and its text must outlive this use; Arquivo() stays empty.
    void SetArquivoParte(TLeitor& dono, std::string_view parte);
    std::string Nivel(int nivel) const;

    bool CarregarArquivo(const std::string& CaminhoArquivo); // EInOutError
    bool CarregarArquivo(std::istream& Stream);

    // Values read as a document's: its references decoded first
    // (DecodificarReferenciasDoDocumento), then as each field decodes them. A reader over a
    // part of this reader's text takes the setting along.
    void SetReferenciasDoDocumento(bool valor) { FReferenciasDoDocumento = valor; }
    bool ReferenciasDoDocumento() const { return FReferenciasDoDocumento; }

    // Cuts the item-th group TagInicio (closed by TagFim, by default TagInicio itself) out of
    // level nivel - 1 and stores it as level nivel and as Grupo; empty when not found.
    std::string rExtrai(int nivel, const std::string& TagInicio, const std::string& TagFim = "",
                        int item = 1);
    std::string_view rExtraiView(int nivel, std::string_view TagInicio,
                                 std::string_view TagFim = "", int item = 1);
    std::string_view rExtraiView(int nivel, const TNomeTag& TagInicio, std::string_view TagFim = "",
                                 int item = 1);

    // The first field TAG of Grupo converted by Tipo: text, int or (dates, numbers) double.
    TLeitorValor rCampo(TnfTipoCampo Tipo, const std::string& TAG,
                        const std::string& TAGparada = "");
    std::string rCampoCNPJCPF(const std::string& TAGparada = "");
    std::string rAtributo(const std::string& Atributo, const std::string& Tag = "");
    static int PosLast(const std::string& SubStr, const std::string& S);

    // The same readings, typed. Money is read exactly from its decimal text.
    std::string_view rConteudo(std::string_view TAG, std::string_view TAGparada = "");
    std::string rCampoStr(std::string_view TAG);
    std::string rCampoEsp(std::string_view TAG);
    int rCampoInt(std::string_view TAG);
    double rCampoDbl(std::string_view TAG);
    Currency rCampoCur(std::string_view TAG);
    TDateTime rCampoData(TnfTipoCampo Tipo, std::string_view TAG);
    // The same through names resolved once per tag index.
    std::string_view rConteudo(const TNomeTag& TAG);
    std::string rCampoStr(const TNomeTag& TAG);
    std::string rCampoEsp(const TNomeTag& TAG);
    int rCampoInt(const TNomeTag& TAG);
    double rCampoDbl(const TNomeTag& TAG);
    Currency rCampoCur(const TNomeTag& TAG);
    TDateTime rCampoData(TnfTipoCampo Tipo, const TNomeTag& TAG);

private:
    struct TTexto {
        std::string_view Texto;
        TIndiceTags* Indice; // null when the text is too small to be worth one
        size_t Base;         // Texto's offset inside the indexed text
    };
    template <typename N>
    std::string_view Extrair(int nivel, const N& TagInicio, std::string_view TagFim, int item);
    template <typename N> std::string_view Conteudo(const N& TAG, std::string_view TAGparada);
    TTexto TextoDoNivel(int nivel);
    TTexto TextoDoGrupo();
    void Invalidar();

    TIndiceTags* IndiceDoArquivo();
    // The value as read: the content, or its decoded form (kept until the next value).
    // Decimal numbers are read as written: a reference makes one unreadable either way.
    std::string_view Valor(std::string_view conteudo);
    // A text value: references decoded, blanks trimmed.
    std::string DecodificarTexto(std::string_view conteudo);

    std::string FArquivo;
    std::string_view FTexto;  // level 0: FArquivo, or a part of FDono's text
    TLeitor* FDono = nullptr; // whose text and index FTexto belongs to
    TIndiceTags* FIndiceDoDono = nullptr;
    std::string FGrupoProprio;
    std::string_view FGrupo;
    int FGrupoNivel = -1; // the level Grupo was cut as, -1 when set by hand
    std::array<std::string_view, NumeroDeNiveis> FNivel;
    TIndiceTags FIndiceArquivo;
    bool FIndiceArquivoPronto = false;
    TIndiceTags FIndiceGrupo;
    bool FIndiceGrupoPronto = false;
    TTexto FGrupoTexto{};
    bool FGrupoTextoPronto = false;
    bool FReferenciasDoDocumento = false;
    std::string FValor;
};

// A document's references replaced in this order, each over the whole text: "&amp;" first,
// then "&lt;", "&gt;", "&quot;", "&#39;", the named references of the accented letters
// ("&aacute;" ... "&Ccedil;"), and "&apos;" last.
std::string DecodificarReferenciasDoDocumento(std::string_view texto);

// The whole file's bytes; EInOutError naming the path when it cannot be opened or read.
std::string LerBytesDoArquivo(const std::string& CaminhoArquivo);

// First `parte` inside `texto` from `de` on, as std::string_view::find gives it.
size_t ProcurarTexto(std::string_view texto, std::string_view parte, size_t de = 0);

// The text-to-float conversion of the field reader: "." and "," both read as the decimal point;
// an empty or unreadable text gives 0.
double TextoParaNumero(std::string_view texto);
// The same for money: exact when the text is a plain decimal number.
Currency TextoParaCurrency(std::string_view texto);
