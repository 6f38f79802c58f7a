/*
 * Loads NF-e texts into a list of documents and lets each one be checked against its access key,
 * saved or printed. Loading from a file or stream ends in LoadFromString, which converts the bytes
 * to UTF-8, cuts the text into documents and has a new NotaFiscal read each piece. Each NotaFiscal
 * owns its TNFe together with the XML it came from, and saving writes that kept XML. List
 * operations walk the notes in order, except printing, which is handed to the linked DANFE
 * printer.
 */
#include "nfe/IpeNFeNotasFiscais.h"

#include "nfe/IpeDFeException.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfLeitor.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

#include <iterator>
#include <ostream>
#include <string_view>
#include <utility>

namespace {

// Removes the declaration at the start of the text, once.
std::string_view SemDeclaracao(std::string_view texto) {
    // Only the text up to the first "?>" is copied, so a large batch is not duplicated just to
    // look at its declaration. Without a "?>", npos + 2 wraps round to 1 and a single character is
    // passed on.
    const std::string declaracao =
        DeclaracaoXML(std::string(texto.substr(0, texto.find("?>") + 2)));
    if (declaracao.empty()) {
        return texto;
    }
    return texto.substr(texto.find(declaracao) + declaracao.size());
}

// Kept as it is when its declaration names UTF-8 or names no encoding, and its bytes are
// UTF-8; checked once.
bool FicaComoUTF8(const std::string& texto) {
    const std::string codificacao = CodificacaoDeclarada(DeclaracaoXML(texto));
    return (codificacao.empty() || codificacao == "utf-8") && IsValidUtf8(texto);
}

std::string ComoUTF8(const std::string& bytes) {
    // The byte order mark goes first, so that the declaration stands at the very start of the text
    // when its encoding is looked up.
    std::string texto = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    if (FicaComoUTF8(texto)) {
        return texto;
    }
    // Reached when another encoding is declared or when the bytes are not valid UTF-8, even if the
    // declaration says utf-8. The bytes are then read as Windows-1252.
    return Win1252ToUtf8(texto);
}

std::string_view AparadoDeBrancos(std::string_view texto) {
    const size_t inicio = texto.find_first_not_of(" \t\r\n");
    if (inicio == std::string_view::npos) {
        return {};
    }
    const size_t fim = texto.find_last_not_of(" \t\r\n");
    return texto.substr(inicio, fim - inicio + 1);
}

// Position of an opening tag `<nome` followed by a blank, ">" or "/" before `limite`, or npos.
size_t PosicaoAbertura(std::string_view texto, std::string_view nome, size_t limite) {
    const std::string procurado = "<" + std::string(nome);
    // Cutting the text at the limit keeps an envelope that opens later, and so belongs to a
    // following document, from being matched.
    const std::string_view antes = texto.substr(0, limite);
    for (size_t at = antes.find(procurado); at != std::string_view::npos;
         at = antes.find(procurado, at + 1)) {
        const size_t depois = at + procurado.size();
        // The character after the name must end it: "<nfeProc versao=" matches, "<nfeProcesso"
        // does not. A name that runs up to the limit is not counted as a tag.
        if (depois < antes.size() &&
            std::string_view(" \t\r\n>/").find(antes[depois]) != std::string_view::npos) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Cuts the documents of a text one after another. An envelope that opens before a document's
// "</NFe>" is cut through its own closing tag; a bare document ends at "</NFe>". Every search
// moves forward through the text, so a text of many documents is cut in one pass.
class TCortador {
public:
    // Holds a view and not a copy, so the text must outlive both the cutter and the documents it
    // returns.
    explicit TCortador(std::string_view texto) : FTexto(texto) {}

    // The next document, trimmed; false when no "</NFe>" is left.
    bool Proximo(std::string_view& documento) {
        const std::string_view restante = FTexto.substr(FInicio);
        static constexpr std::string_view fimNFe = "</NFe>";
        const size_t posNFe = restante.find(fimNFe);
        if (posNFe == std::string_view::npos) {
            return false;
        }
        size_t fim = posNFe + fimNFe.size();
        // The first envelope that both opens before "</NFe>" and closes after it wins. In
        // "<nfeProc><NFe></NFe></nfeProc>" the "</NFe>" is at 14, so a bare cut would end at 20;
        // the closing tag found at 20 is 10 characters long and moves the end to 30.
        for (TEnvelope& envelope : FEnvelopes) {
            if (PosicaoAbertura(restante, envelope.Nome, posNFe) == std::string_view::npos) {
                continue;
            }
            // The search works on positions in the whole text, which keeps the remembered result
            // valid from one document to the next. The line below turns the position back into one
            // relative to the rest.
            const size_t posFim = envelope.FechamentoDesde(FTexto, FInicio + posNFe);
            if (posFim != std::string_view::npos) {
                fim = posFim - FInicio + envelope.Fechamento.size();
                break;
            }
        }
        documento = AparadoDeBrancos(restante.substr(0, fim));
        FInicio += fim;
        return true;
    }

private:
    struct TEnvelope {
        std::string_view Nome;
        std::string_view Fechamento;
        // The first closing tag at or after `de`, remembered for later searches from further on.
        size_t FechamentoDesde(std::string_view texto, size_t de) {
            // A new search is needed only when none was made, when it would start before the last
            // one, or when the tag found now lies behind. A remembered npos stays true for later
            // starts, so a missing closing tag is looked for once and not again for each document.
            if (FProcuradoDesde == std::string_view::npos || de < FProcuradoDesde ||
                (FAchado != std::string_view::npos && FAchado < de)) {
                FAchado = texto.find(Fechamento, de);
                FProcuradoDesde = de;
            }
            return FAchado;
        }
        size_t FProcuradoDesde = std::string_view::npos;
        size_t FAchado = std::string_view::npos;
    };
    std::string_view FTexto;
    size_t FInicio = 0;
    TEnvelope FEnvelopes[2] = {{"nfeProc", "</nfeProc>"}, {"procNFe", "</procNFe>"}};
};

// The number's digits, left-padded with zeros to the width; a longer number stays longer, so
// it never agrees with its place in the key.
std::string ComZeros(long long numero, size_t largura) {
    const std::string digitos = std::to_string(numero);
    return digitos.size() < largura ? std::string(largura - digitos.size(), '0') + digitos
                                    : digitos;
}

struct TCampoDaChave {
    const char* Nome;
    size_t Inicio; // from 1
    std::string Valor;
};

// The fields of the document in the order and width of their places in the access key.
std::vector<TCampoDaChave> CamposDaChave(const TNFe& nfe) {
    std::string cnpj = OnlyDigits(nfe.Emit.CNPJCPF);
    // An issuer with an 11-digit CPF gets three zeros in front, to fill the 14 places that the key
    // reserves for the CNPJ.
    if (cnpj.size() < 14) {
        cnpj.insert(0, 14 - cnpj.size(), '0');
    }
    // Start and width must follow the key's layout, as the comparison takes as many characters as
    // the value has. Number 1234 becomes "000001234" and is compared with places 26 to 34. The
    // last place, the check digit, is not in the table.
    return {
        {"UF", 1, ComZeros(nfe.Ide.cUF, 2)},
        {"ano de emissão", 3, ComZeros(YearOf(nfe.Ide.dEmi) % 100, 2)},
        {"mês de emissão", 5, ComZeros(MonthOf(nfe.Ide.dEmi), 2)},
        {"CNPJ do emitente", 7, cnpj},
        {"modelo", 21, ComZeros(nfe.Ide.modelo, 2)},
        {"série", 23, ComZeros(nfe.Ide.serie, 3)},
        {"número", 26, ComZeros(nfe.Ide.nNF, 9)},
        {"tipo de emissão", 35, TipoEmissaoParaCodigo(nfe.Ide.tpEmis)},
        {"código numérico", 36, ComZeros(nfe.Ide.cNF, 8)},
    };
}

// Empty when the digits of the document's Id agree, place by place, with its state, year and
// month of issue, issuer's CNPJ, model, series, number, emission type and numeric code;
// otherwise the first field that disagrees, with both values.
std::string DivergenciaDaChave(const TNFe& nfe) {
    const std::string chave = OnlyDigits(nfe.infNFe.ID);
    for (const TCampoDaChave& campo : CamposDaChave(nfe)) {
        // A key too short to reach the field gives an empty or cut piece, which is reported as a
        // disagreement instead of raising an out-of-range exception.
        const std::string naChave =
            campo.Inicio <= chave.size() ? chave.substr(campo.Inicio - 1, campo.Valor.size()) : "";
        if (naChave != campo.Valor) {
            return "A chave de acesso não confere com " + std::string(campo.Nome) + ": \"" +
                   naChave + "\" na chave, \"" + campo.Valor + "\" no documento";
        }
    }
    return {};
}

TIpeNFe& ComoIpeNFe(TComponent* AOwner) {
    // A null owner fails this cast too, so both a missing owner and one of another type raise the
    // exception. It runs in the initializer list of TNotasFiscais, before the configuration is
    // read from the component.
    auto* componente = dynamic_cast<TIpeNFe*>(AOwner);
    if (componente == nullptr) {
        throw EIpeNFeException("AOwner deve ser do tipo TIpeNFe");
    }
    return *componente;
}

} // namespace

bool TextoEhUTF8(const std::string& texto) {
    const std::string codificacao = CodificacaoDeclarada(DeclaracaoXML(texto));
    // A declared encoding settles the answer without looking at the bytes, unlike FicaComoUTF8,
    // which also requires them to be valid. The bytes are examined only when no encoding is
    // declared.
    if (!codificacao.empty()) {
        return codificacao == "utf-8";
    }
    return IsValidUtf8(texto);
}

// NotaFiscal -------------------------------------------------------------------------------

NotaFiscal::NotaFiscal(TIpeNFe& AIpeNFe)
    : FIpeNFe(AIpeNFe), FConfiguracoes(AIpeNFe.Configuracoes()), FNFe(std::make_unique<TNFe>()),
      FNFeR(std::make_unique<TNFeR>(*FNFe)) {
    // A new note starts from the component's settings as they are now; changing the configuration
    // later does not alter notes that already exist. Reading an XML comes after these defaults.
    TNFe& nfe = *FNFe;
    nfe.Ide.modelo = StrToIntDef(ModeloDFParaCodigo(FConfiguracoes.Geral().ModeloDF()), 0);
    nfe.infNFe.SetVersao(VersaoDFParaNumero(FConfiguracoes.Geral().VersaoDF()));
    nfe.Ide.tpNF = tnSaida;
    nfe.Ide.indPag = ipVista;
    nfe.Ide.verProc = "IpeNFe";
    nfe.Ide.tpAmb = FConfiguracoes.WebServices().Ambiente();
    nfe.Ide.tpEmis = FConfiguracoes.Geral().FormaEmissao();
    // The printer is optional at this point, so without one the print type keeps the default of
    // TNFe.
    if (FIpeNFe.DANFE() != nullptr) {
        nfe.Ide.tpImp = FIpeNFe.DANFE()->TipoDANFE;
    }
    nfe.Emit.EnderEmit.xPais = "BRASIL";
    nfe.Emit.EnderEmit.cPais = 1058;
    nfe.Emit.EnderEmit.nro = "SEM NUMERO";
    nfe.Dest.EnderDest.xPais = "BRASIL";
    nfe.Dest.EnderDest.cPais = 1058;
}

NotaFiscal::~NotaFiscal() = default;

void NotaFiscal::Assign(const NotaFiscal& Source) {
    if (&Source == this) {
        return;
    }
    // The content is copied into the existing TNFe instead of replacing the object, because the
    // reader FNFeR was built on it. The owning component is a reference and stays the same.
    FNFe->Assign(Source.NFe());
    FXMLAssinado = Source.FXMLAssinado;
    FXMLOriginal = Source.FXMLOriginal;
    FAlertas = Source.FAlertas;
    FErroValidacao = Source.FErroValidacao;
    FErroValidacaoCompleto = Source.FErroValidacaoCompleto;
    FErroRegrasdeNegocios = Source.FErroRegrasdeNegocios;
    FNomeArq = Source.FNomeArq;
}

void NotaFiscal::SetXMLOriginal(const std::string& value) {
    GuardarXMLOriginal(ComoUTF8(value));
}

void NotaFiscal::GuardarXMLOriginal(const std::string& textoUTF8) {
    FXMLOriginal = ComDeclaracaoUTF8(textoUTF8);
    // The signed XML is either the same text as the original or empty, so a signature from an
    // earlier text cannot remain after a new one is stored.
    FXMLAssinado = XMLEstaAssinado(FXMLOriginal) ? FXMLOriginal : std::string();
}

int NotaFiscal::cStat() const {
    return FNFe->procNFe.cStat;
}

std::string NotaFiscal::Msg() const {
    return FNFe->procNFe.xMotivo;
}

std::string NotaFiscal::NumID() const {
    return OnlyDigits(FNFe->infNFe.ID);
}

bool NotaFiscal::Confirmada() const {
    return FIpeNFe.CstatConfirmada(cStat());
}

bool NotaFiscal::Processada() const {
    return FIpeNFe.CstatProcessado(cStat());
}

bool NotaFiscal::Cancelada() const {
    return FIpeNFe.CstatCancelada(cStat());
}

bool NotaFiscal::LerXML(const std::string& AXML) {
    std::string texto = ComoUTF8(AXML);
    // The text is kept before it is moved into the reader; in the opposite order an emptied string
    // could be stored.
    GuardarXMLOriginal(texto);
    // The raw text is cut; each value read is decoded with the document's references first.
    FNFeR->Leitor().SetArquivo(std::move(texto));
    FNFeR->Leitor().SetReferenciasDoDocumento(true);
    FNFeR->LerXml();
    return true;
}

void NotaFiscal::Imprimir() {
    if (FIpeNFe.DANFE() == nullptr) {
        throw EIpeNFeException("Componente DANFE não associado.");
    }
    // Passing this note's document prints it alone, while the list's Imprimir passes nullptr. The
    // note remains the owner.
    FIpeNFe.DANFE()->ImprimirDANFE(FNFe.get());
}

void NotaFiscal::ImprimirPDF() {
    if (FIpeNFe.DANFE() == nullptr) {
        throw EIpeNFeException("Componente DANFE não associado.");
    }
    FIpeNFe.DANFE()->ImprimirDANFEPDF(FNFe.get());
}

std::string NotaFiscal::CalcularNomeArquivoCompleto(std::string NomeArquivo,
                                                    std::string PathArquivo) {
    // Without a name, the digits of the Id form it, as in the key followed by "-nfe.xml". An Id
    // without digits raises the exception, since nothing would tell the files apart.
    if (NomeArquivo.empty()) {
        if (NumID().empty()) {
            throw EIpeNFeException("ID Inválido. Impossível Salvar XML");
        }
        NomeArquivo = NumID() + "-nfe.xml";
    }
    // A path inside the name wins over PathArquivo. With a bare name, a given PathArquivo comes
    // next, and only when that is empty is the configured folder worked out from date, issuer and
    // model.
    if (!ExtractFilePath(NomeArquivo).empty()) {
        PathArquivo.clear();
    } else if (!PathArquivo.empty()) {
        PathArquivo = IncludeTrailingPathDelimiter(PathArquivo);
    } else {
        TArquivosConfNFe& arquivos = FConfiguracoes.Arquivos();
        const TDateTime data = arquivos.EmissaoPathNFe() ? FNFe->Ide.dEmi : Now();
        PathArquivo = IncludeTrailingPathDelimiter(
            arquivos.GetPathNFe(data, FNFe->Emit.CNPJCPF, FNFe->Ide.modelo));
    }
    return PathArquivo + NomeArquivo;
}

bool NotaFiscal::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo) {
    if (FXMLOriginal.empty()) {
        GerarXML();
    }
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return FIpeNFe.Gravar(FNomeArq, FXMLOriginal);
}

bool NotaFiscal::GravarStream(std::ostream& AStream) {
    if (FXMLOriginal.empty()) {
        GerarXML();
    }
    AStream.write(FXMLOriginal.data(), static_cast<std::streamsize>(FXMLOriginal.size()));
    return true;
}

// Reached from GravarXML and GravarStream when the note holds no original XML.
// OperacaoNaoSuportada must not return, since the functions with a result that end in it have no
// return statement.
std::string NotaFiscal::GerarXML() {
    OperacaoNaoSuportada("geração do XML da NF-e");
}

std::string NotaFiscal::GerarTXT() {
    OperacaoNaoSuportada("geração do TXT da NF-e");
}

bool NotaFiscal::GravarTXT(const std::string&, const std::string&) {
    GerarTXT();
    return false;
}

void NotaFiscal::Assinar() {
    OperacaoNaoSuportada("assinatura da NF-e");
}

void NotaFiscal::Validar() {
    OperacaoNaoSuportada("validação da NF-e pelo schema");
}

bool NotaFiscal::VerificarAssinatura() {
    OperacaoNaoSuportada("verificação da assinatura da NF-e");
}

bool NotaFiscal::ValidarRegrasdeNegocios() {
    const std::string divergencia = DivergenciaDaChave(*FNFe);
    // Written on success too, so the message of an earlier failed check is cleared once the
    // document agrees with its key.
    FErroRegrasdeNegocios =
        divergencia.empty()
            ? std::string()
            : "Falha na validação das regras de negócio da nota: " + IntToStr(FNFe->Ide.nNF) +
                  "\n" + divergencia;
    return divergencia.empty();
}

void NotaFiscal::EnviarEmail(const std::string&, const std::string&,
                             const std::vector<std::string>*, bool, const std::vector<std::string>*,
                             const std::vector<std::string>*, const std::vector<std::string>*) {
    if (FIpeNFe.MAIL() == nullptr) {
        throw EIpeNFeException("Componente IpeMail não associado");
    }
    OperacaoNaoSuportada("envio de e-mail");
}

// TNotasFiscais ----------------------------------------------------------------------------

TNotasFiscais::TNotasFiscais(TComponent* AOwner)
    : FIpeNFe(ComoIpeNFe(AOwner)), FConfiguracoes(FIpeNFe.Configuracoes()) {}

TNotasFiscais::~TNotasFiscais() = default;

NotaFiscal& TNotasFiscais::Add() {
    // The list holds pointers, so a reference returned here stays valid when later notes make the
    // vector grow.
    FItems.push_back(std::make_unique<NotaFiscal>(FIpeNFe));
    return *FItems.back();
}

NotaFiscal& TNotasFiscais::Insert(int Index) {
    // The index is brought into range instead of being refused: in a list of 3, -5 inserts at the
    // front and 10 appends.
    const size_t at = std::min(static_cast<size_t>(std::max(Index, 0)), FItems.size());
    auto it = FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at),
                            std::make_unique<NotaFiscal>(FIpeNFe));
    return **it;
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
    // The count from before loading marks where the new notes begin, so notes already in the list
    // keep the file name they had.
    const int antes = Count();
    const bool resultado = LoadFromString(LerBytesDoArquivo(CaminhoArquivo), AGerarNFe);
    if (resultado) {
        for (int i = antes; i < Count(); ++i) {
            Items(i).SetNomeArq(CaminhoArquivo);
        }
    }
    return resultado;
}

bool TNotasFiscais::LoadFromStream(std::istream& AStream, bool AGerarNFe) {
    // The state is cleared first because seekg cannot move a stream that has failed. The stream is
    // then read from its beginning, wherever the caller had left it.
    AStream.clear();
    AStream.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(AStream)),
                            std::istreambuf_iterator<char>());
    return LoadFromString(bytes, AGerarNFe);
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
    // Inside, text is UTF-8; the declaration goes, as the text no longer has its encoding.
    const std::string texto = ComoUTF8(AXMLString);
    // The cutter and every piece are views into texto, which therefore has to stay alive and
    // unchanged until the loop ends.
    TCortador cortador(AparadoDeBrancos(SemDeclaracao(texto)));
    for (std::string_view documento; cortador.Proximo(documento);) {
        // A later document may bring a declaration of its own; the text is UTF-8 already.
        NotaFiscal& nota = Add();
        // Leaving a declaration in would make LerXML convert a second time: with "iso-8859-1"
        // still declared, the two UTF-8 bytes of "ç" would be read as two Windows-1252 characters.
        nota.LerXML(std::string(AparadoDeBrancos(SemDeclaracao(documento))));
        if (AGerarNFe) {
            nota.GerarXML();
        }
    }
    // True whenever the list holds a note, including those loaded earlier, and not just when this
    // text brought one.
    return Count() > 0;
}

TIpeNFeDANFEClass& TNotasFiscais::DANFE() const {
    if (FIpeNFe.DANFE() == nullptr) {
        throw EIpeNFeException("Componente DANFE não associado.");
    }
    return *FIpeNFe.DANFE();
}

void TNotasFiscais::Imprimir() {
    // One call with nullptr covers the whole list, so the printer is free to treat the documents
    // as a single job.
    DANFE().ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirCancelado() {
    DANFE().ImprimirDANFECancelado(nullptr);
}

void TNotasFiscais::ImprimirResumido() {
    DANFE().ImprimirDANFEResumido(nullptr);
}

void TNotasFiscais::ImprimirPDF() {
    DANFE().ImprimirDANFEPDF(nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF() {
    DANFE().ImprimirDANFEResumidoPDF(nullptr);
}

bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
    // An empty list counts as a failure here and replaces the text in Erros, whereas
    // ValidarRegrasdeNegocios accepts an empty list and leaves Erros untouched.
    if (Count() == 0) {
        Erros = "Nenhuma NFe carregada";
        return false;
    }
    bool ok = true;
    for (auto& nota : FItems) {
        if (!nota->VerificarAssinatura()) {
            Erros += nota->ErroValidacao() + "\n";
            ok = false;
        }
    }
    return ok;
}

bool TNotasFiscais::ValidarRegrasdeNegocios(std::string& Erros) {
    bool ok = true;
    for (auto& nota : FItems) {
        if (!nota->ValidarRegrasdeNegocios()) {
            // Messages are added after whatever the caller already had in Erros, and the loop goes
            // on after a failure, so one call reports every note that disagrees with its key.
            Erros += nota->ErroRegrasdeNegocios() + "\n";
            ok = false;
        }
    }
    return ok;
}

bool TNotasFiscais::GravarXML(const std::string& APathNomeArquivo) {
    // A path that ends in a separator leaves the name empty, and each note then makes its own file
    // name from its key. With both parts empty, the configured folder is used as well.
    const std::string pasta = ExtractFilePath(APathNomeArquivo);
    const std::string nome = ExtractFileName(APathNomeArquivo);
    for (auto& nota : FItems) {
        if (!nota->GravarXML(nome, pasta)) {
            // The first failure ends the loop; files of earlier notes stay written.
            return false;
        }
    }
    return true;
}

std::string TNotasFiscais::GerarIni() {
    if (Count() == 0) {
        return {};
    }
    OperacaoNaoSuportada("geração do INI da NF-e");
}

void TNotasFiscais::Assinar() {
    for (auto& nota : FItems) {
        nota->Assinar();
    }
}

void TNotasFiscais::Validar() {
    for (auto& nota : FItems) {
        nota->Validar();
    }
}

void TNotasFiscais::GerarNFe() {
    for (auto& nota : FItems) {
        nota->GerarXML();
    }
}

bool TNotasFiscais::LoadFromIni(const std::string&) {
    OperacaoNaoSuportada("leitura de NF-e em formato INI");
}

bool TNotasFiscais::GravarTXT(const std::string&) {
    OperacaoNaoSuportada("gravação de NF-e em formato TXT");
}
