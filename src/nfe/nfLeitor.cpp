/*
 * Reads fields out of an XML document held as one string, without building a tree. Loading a text
 * resets the reader; rExtrai then cuts a group out of the level above and makes it current, and
 * the rCampo calls look up tags inside that group and convert what they enclose. Texts of 512
 * characters or more get an index that lists, per tag name, the places where it occurs; shorter
 * ones are scanned. Groups are views into the loaded text, so they last only until it is replaced.
 */
#include "nfLeitor.h"

#include "nfAuxiliar.h"

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <span>
#include <sstream>

namespace {

// The first `c` in [p, fim), or fim. Tags lie a few characters apart, so sixteen at a time
// without a call beats memchr here.
inline const char* AcharCaractere(const char* p, const char* fim, char c) {
#if defined(__SSE2__)
    // The loop runs while 16 bytes remain, so the load stays inside the text. Each equal byte sets
    // one bit of the mask, the lowest bit for the first byte, and the count of trailing zeros is
    // the offset: a mask of binary 1000 means p + 3.
    const __m128i alvo = _mm_set1_epi8(c);
    while (fim - p >= 16) {
        const int mascara = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), alvo));
        if (mascara != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mascara));
        p += 16;
    }
#endif
    while (p < fim && *p != c)
        ++p;
    return p;
}

// `nome` (inside a text ending at `fim`) against a stored spelling of at least 8 readable
// characters: a short name compares as one word when the text goes on for 8 more characters.
inline bool MesmaGrafia(std::string_view nome, const char* fim, const char* guardado) {
    // On a little-endian machine the first characters of the name land in the low bits of the
    // word, so a mask of size times 8 bits keeps just the name: 3 characters give 24 bits. Size 8
    // is compared whole because a shift by 64 is undefined. The stored spelling carries no length,
    // so the caller must have compared the sizes first.
    if (std::endian::native == std::endian::little && nome.size() <= 8 && fim - nome.data() >= 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, nome.data(), 8);
        std::memcpy(&b, guardado, 8);
        const uint64_t diferenca = a ^ b;
        return nome.size() == 8 ? diferenca == 0
                                : (diferenca & ((uint64_t{1} << (nome.size() * 8)) - 1)) == 0;
    }
    return std::equal(nome.begin(), nome.end(), guardado);
}

// Texts below this size are searched directly; an index does not pay for itself there.
constexpr size_t TamanhoMinimoIndice = 512;

// These characters end a tag name; '<' is among them so that an unfinished tag does not swallow
// the next one. A '/' is not, so an element closed in its own tag, with no space, is listed with
// the slash in its name. FimDoNome repeats the same four in its vector loop, and both have to be
// changed together.
constexpr std::array<bool, 256> CriarTerminadores() {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>('>')] = true;
    t[static_cast<unsigned char>(' ')] = true;
    t[static_cast<unsigned char>(':')] = true;
    t[static_cast<unsigned char>('<')] = true;
    return t;
}
constexpr std::array<bool, 256> Terminadores = CriarTerminadores();

inline bool EhTerminador(char c) {
    return Terminadores[static_cast<unsigned char>(c)];
}

// The first terminator in [p, fim), or fim.
inline const char* FimDoNome(const char* p, const char* fim) {
#if defined(__SSE2__)
    while (fim - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i achados = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
        const int mascara = _mm_movemask_epi8(achados);
        if (mascara != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mascara));
        p += 16;
    }
#endif
    while (p < fim && !EhTerminador(*p))
        ++p;
    return p;
}

// A hash of a name exactly as spelt (inside a text ending at `fim`): a name of up to 16
// characters with 16 more readable is hashed from two words.
inline uint32_t HashDaGrafia(std::string_view nome, const char* fim) {
    // The two branches give different hashes for the same name, so a name near the end of the text
    // may miss an entry stored earlier. That costs a normal lookup and nothing more, because
    // Construir uses this hash just for its spelling cache.
    const size_t n = nome.size();
    if (std::endian::native == std::endian::little && n <= 16 && fim - nome.data() >= 16) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, nome.data(), 8);
        std::memcpy(&b, nome.data() + 8, 8);
        // Clears the bytes that follow the name. With n = 11 the first word is kept whole and the
        // second keeps 3 bytes; with n = 8 the second becomes 0. The conditions also keep the
        // shifts below 64 bits.
        a &= n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (n * 8)) - 1;
        b &= n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << ((n - 8) * 8)) - 1;
        const uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ ((b + n) * 0xC2B2AE3D27D4EB4Full);
        return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
    }
    uint32_t hash = 2166136261u;
    for (char c : nome)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// `nome` spelt at `p`; tag names are short, a library call costs more than the loop.
inline bool MesmosCaracteres(const char* p, std::string_view nome) {
    for (char c : nome)
        if (*p++ != c)
            return false;
    return true;
}

inline char Maiuscula(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Folds the case before hashing, so "cnpj" and "CNPJ" reach the same key. Building and lookup must
// both start from HashInicial and use this step.
inline uint32_t Misturar(uint32_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(Maiuscula(c))) * 16777619u;
}
constexpr uint32_t HashInicial = 2166136261u;

bool IguaisIgnorandoCaixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Maiuscula(a[i]) != Maiuscula(b[i]))
            return false;
    return true;
}

// First "<" [+ "/"] + nome + terminador wholly inside texto from `inicio` on, by scanning.
size_t ProcurarTagDireto(std::string_view texto, std::string_view nome, bool fechamento,
                         bool ignorarCaixa, char terminador, size_t inicio) {
    const size_t barra = fechamento ? 1 : 0;
    const size_t tamanho = nome.size() + 2 + barra;
    // Without this test the subtraction below would wrap round to a huge value. For the closing
    // tag of det, tamanho is 3 + 2 + 1 = 6.
    if (texto.size() < tamanho)
        return std::string_view::npos;
    const size_t ultimo = texto.size() - tamanho;
    size_t i = inicio;
    while (i <= ultimo) {
        const char* const limite = texto.data() + ultimo + 1;
        const char* const achado = AcharCaractere(texto.data() + i, limite, '<');
        if (achado == limite)
            return std::string_view::npos;
        i = static_cast<size_t>(achado - texto.data());
        const std::string_view candidato = texto.substr(i + 1 + barra, nome.size());
        if ((!fechamento || texto[i + 1] == '/') &&
            texto[i + 1 + barra + nome.size()] == terminador &&
            (ignorarCaixa ? IguaisIgnorandoCaixa(candidato, nome) : candidato == nome))
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// Blank means code 32 or lower, so tabs, line breaks and control characters go too. The cast to
// unsigned keeps the bytes of accented letters from counting as negative and being trimmed.
std::string_view ApararBrancos(std::string_view texto) {
    size_t inicio = 0;
    size_t fim = texto.size();
    while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= ' ')
        ++inicio;
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= ' ')
        --fim;
    return texto.substr(inicio, fim - inicio);
}

// Most texts have nothing to trim: that check stays inline.
[[gnu::always_inline]] inline std::string_view Aparar(std::string_view texto) {
    if (texto.empty() || (static_cast<unsigned char>(texto.front()) > ' ' &&
                          static_cast<unsigned char>(texto.back()) > ' '))
        return texto;
    return ApararBrancos(texto);
}

std::string_view ApararDireita(std::string_view texto) {
    size_t fim = texto.size();
    while (fim > 0 && static_cast<unsigned char>(texto[fim - 1]) <= ' ')
        --fim;
    return texto.substr(0, fim);
}

// Characters from..from+count of a text, 1-based, as the reader's date fields number them.
int Numero(std::string_view conteudo, size_t de, size_t quantos) {
    // The start is clamped because substr throws beyond the end; a field too short for its type
    // hands StrToInt a shorter or empty text.
    const std::string parte(conteudo.substr(std::min(de - 1, conteudo.size()), quantos));
    return StrToInt(parte);
}

TDateTime Data(std::string_view c, size_t ano, size_t mes, size_t dia, size_t tamanhoAno = 4) {
    return EncodeDate(Numero(c, ano, tamanhoAno), Numero(c, mes, 2), Numero(c, dia, 2));
}

TDateTime Hora(std::string_view c, size_t hora, size_t minuto, size_t segundo) {
    return EncodeTime(Numero(c, hora, 2), Numero(c, minuto, 2), Numero(c, segundo, 2), 0);
}

// The type fixes the layout by position, and separators are not looked at. tcDat reads yyyy-mm-dd
// at places 1, 6 and 9, tcDatCFe reads yyyymmdd at 1, 5 and 7, and tcDatVcto reads dd/mm/yyyy at
// 7, 4 and 1. What follows the seconds, such as a zone offset, is not read.
TDateTime ConverterData(TnfTipoCampo tipo, std::string_view c) {
    if (c.empty())
        return 0;
    switch (tipo) {
    case tcDat:
        return Data(c, 1, 6, 9);
    case tcDatHor:
        return Data(c, 1, 6, 9) + Hora(c, 12, 15, 18);
    case tcHor:
        return Hora(c, 1, 4, 7);
    case tcDatCFe:
        return Data(c, 1, 5, 7);
    case tcHorCFe:
        return Hora(c, 1, 3, 5);
    case tcDatVcto:
        return Data(c, 7, 4, 1);
    case tcDatHorCFe:
        return Data(c, 1, 5, 7) + Hora(c, 9, 11, 13);
    default:
        return 0;
    }
}

// Every non-digit dropped; 0 when nothing is left or the number does not fit.
int ConverterInteiro(std::string_view conteudo) {
    // Signs and separators are dropped as well: "1.234" gives 1234 and "-5" gives 5. The limit is
    // tested after each digit, so the 64-bit accumulator cannot overflow. 2147483648 is one too
    // many and gives 0.
    int64_t valor = 0;
    for (char c : conteudo) {
        if (c < '0' || c > '9')
            continue;
        valor = valor * 10 + (c - '0');
        if (valor > INT32_MAX)
            return 0;
    }
    return static_cast<int>(valor);
}

std::string LerTexto(std::string bytes) {
    // Decided by the bytes and not by the encoding that the document declares: valid UTF-8, plain
    // ASCII included, is kept, and anything else is converted as a whole from Windows-1252.
    return IsValidUtf8(bytes) ? bytes : Win1252ToUtf8(bytes);
}

inline bool TemReferencia(std::string_view texto) {
    return AcharCaractere(texto.data(), texto.data() + texto.size(), '&') !=
           texto.data() + texto.size();
}

struct TReferenciaDoDocumento {
    std::string_view Texto;
    std::string_view Valor;
};

// The first entry has to remain the ampersand, because DecodificarReferenciasDoDocumento applies
// it alone before the others.
constexpr std::array<TReferenciaDoDocumento, 31> ReferenciasDoDocumento = {{
    {"&amp;", "&"},         {"&lt;", "<"},          {"&gt;", ">"},          {"&quot;", "\""},
    {"&#39;", "'"},         {"&aacute;", "\u00E1"}, {"&Aacute;", "\u00C1"}, {"&acirc;", "\u00E2"},
    {"&Acirc;", "\u00C2"},  {"&atilde;", "\u00E3"}, {"&Atilde;", "\u00C3"}, {"&agrave;", "\u00E0"},
    {"&Agrave;", "\u00C0"}, {"&eacute;", "\u00E9"}, {"&Eacute;", "\u00C9"}, {"&ecirc;", "\u00EA"},
    {"&Ecirc;", "\u00CA"},  {"&iacute;", "\u00ED"}, {"&Iacute;", "\u00CD"}, {"&oacute;", "\u00F3"},
    {"&Oacute;", "\u00D3"}, {"&otilde;", "\u00F5"}, {"&Otilde;", "\u00D5"}, {"&ocirc;", "\u00F4"},
    {"&Ocirc;", "\u00D4"},  {"&uacute;", "\u00FA"}, {"&Uacute;", "\u00DA"}, {"&uuml;", "\u00FC"},
    {"&Uuml;", "\u00DC"},   {"&ccedil;", "\u00E7"}, {"&Ccedil;", "\u00C7"},
}};

} // namespace

std::string DecodificarReferenciasDoDocumento(std::string_view texto) {
    std::string atual(texto);
    std::string proximo;
    const auto substituir = [&](const TReferenciaDoDocumento& ref) {
        size_t achada = atual.find(ref.Texto);
        if (achada == std::string::npos)
            return;
        proximo.clear();
        size_t de = 0;
        for (; achada != std::string::npos; achada = atual.find(ref.Texto, de)) {
            proximo.append(atual, de, achada - de);
            proximo += ref.Valor;
            de = achada + ref.Texto.size();
        }
        proximo.append(atual, de);
        atual.swap(proximo);
    };
    // Goes first so that references escaped once more are resolved too: an escaped ampersand
    // followed by "ccedil;" becomes a reference here and the letter itself in the loop below.
    substituir(ReferenciasDoDocumento[0]);
    // No later replacement brings an "&": a reference whose letter after the "&" is not in the
    // text cannot occur any more.
    std::array<bool, 256> depoisDoE{};
    for (size_t e = atual.find('&'); e != std::string::npos && e + 1 < atual.size();
         e = atual.find('&', e + 1))
        depoisDoE[static_cast<unsigned char>(atual[e + 1])] = true;
    for (const TReferenciaDoDocumento& ref : std::span(ReferenciasDoDocumento).subspan(1))
        if (depoisDoE[static_cast<unsigned char>(ref.Texto[1])])
            substituir(ref);
    if (depoisDoE['a'])
        substituir({"&apos;", "'"});
    return atual;
}

std::string LerBytesDoArquivo(const std::string& CaminhoArquivo) {
    std::FILE* arquivo = std::fopen(CaminhoArquivo.c_str(), "rb");
    if (arquivo == nullptr)
        throw EInOutError("Não foi possível abrir o arquivo: " + CaminhoArquivo);
    std::string bytes;
    char bloco[65536];
    size_t lidos;
    while ((lidos = std::fread(bloco, 1, sizeof bloco, arquivo)) > 0)
        bytes.append(bloco, lidos);
    // fread returns 0 both at the end and on failure, and ferror tells them apart. It has to be
    // asked before fclose, after which the handle is invalid; closing before the throw keeps the
    // handle from leaking.
    const bool falhou = std::ferror(arquivo) != 0;
    std::fclose(arquivo);
    if (falhou)
        throw EInOutError("Não foi possível ler o arquivo: " + CaminhoArquivo);
    return bytes;
}

// TNomeTag ------------------------------------------------------------------------------

uint32_t TNomeTag::Numerar() const {
    // Numbers are stored from 1 because 0 in FNumero marks a tag not numbered yet; callers receive
    // them from 0. Relaxed order is enough, since no other data is published with the number. A
    // thread that loses the race leaves its number unused, so the sequence may have gaps.
    static std::atomic<uint32_t> proximo{1};
    const uint32_t novo = proximo.fetch_add(1, std::memory_order_relaxed);
    uint32_t esperado = 0;
    // Another thread may have numbered it first; its number holds.
    if (!FNumero.compare_exchange_strong(esperado, novo, std::memory_order_relaxed))
        return esperado - 1;
    return novo - 1;
}

// TIndiceTags ---------------------------------------------------------------------------

bool TIndiceTags::Indexavel(std::string_view nome) {
    return std::none_of(nome.begin(), nome.end(), EhTerminador);
}

// Fills the index for a new text, which must outlive it and stay in place, as only a view is kept.
// Occurrences and lists are emptied, but the names and their buckets are not: a key keeps its name
// for the life of the index, so the keys remembered by FGrafias, FLembradas and FResolvidas stay
// right from one document to the next.
void TIndiceTags::Construir(std::string_view texto) {
    FTexto = texto;
    FOcorrencias.clear();
    FListas.clear();
    // Documents hold about one tag in every ten to sixteen characters; growing costs more than
    // the room.
    FOcorrencias.reserve(texto.size() / 8 + 16);
    FListas.reserve(texto.size() / 8 + 16);
    if (FBaldes.empty())
        FBaldes.assign(256, TBalde{});
    if (FGrafias.empty())
        FGrafias.resize(512);
    const char* const inicio = texto.data();
    const char* const fim = inicio + texto.size();
    const char* p = inicio;
    while (p < fim) {
        p = AcharCaractere(p, fim, '<');
        if (p == fim)
            break;
        const char* q = p + 1;
        const bool fechamento = q < fim && *q == '/';
        if (fechamento)
            ++q;
        const char* const nomeInicio = q;
        q = FimDoNome(q, fim);
        const std::string_view nome(nomeInicio, static_cast<size_t>(q - nomeInicio));
        const uint32_t exato = HashDaGrafia(nome, fim);
        // A cache from exact spelling to key, with one slot per masked hash, replaced on conflict.
        // It saves folding the case and probing for names that repeat in the document. The mask
        // works because the size, 512, is a power of two.
        TGrafia& grafia = FGrafias[(exato ^ (exato >> 15)) & (FGrafias.size() - 1)];
        int64_t chave;
        if (grafia.Chave != UINT32_MAX && grafia.Hash == exato && grafia.Tamanho == nome.size() &&
            MesmaGrafia(nome, fim, grafia.Nome.data())) {
            chave = grafia.Chave;
        } else {
            uint32_t hash = HashInicial;
            for (char c : nome)
                hash = Misturar(hash, c);
            chave = ProcurarChave(nome, hash);
            if (chave < 0)
                chave = NovaChave(nome, hash);
            if (nome.size() <= grafia.Nome.size()) {
                grafia.Hash = exato;
                grafia.Chave = static_cast<uint32_t>(chave);
                grafia.Tamanho = static_cast<uint8_t>(nome.size());
                std::memcpy(grafia.Nome.data(), nome.data(), nome.size());
            }
        }
        // Each key owns two lists, opening tags at an even number and closing tags at the odd one
        // after it: key 5 has lists 10 and 11.
        FListas.push_back(static_cast<uint32_t>(chave) * 2 + (fechamento ? 1 : 0));
        // The position is that of '<', also for a closing tag. A zero terminator marks a name cut
        // off by the end of the text, which no search for '>', ' ' or ':' accepts.
        FOcorrencias.push_back({static_cast<uint32_t>(p - inicio), q < fim ? *q : '\0'});
        // Resumes at the terminator and not after it, because it may be the '<' of the next tag.
        p = q;
    }
    Agrupar();
}

// Sorts the occurrences by list, keeping text order inside each list.
void TIndiceTags::Agrupar() {
    // A counting sort. Counts go one place to the right, so that after the running sum FInicios[x]
    // is where list x begins and FInicios[x + 1] where it ends. With 2 entries in list 0 and 1
    // each in lists 1 and 2, FInicios starts 0, 2, 3, 4. Names left from earlier documents get
    // empty lists.
    const size_t listas = FNomes.size() * 2;
    FInicios.assign(listas + 1, 0);
    FDicas.assign(listas, 0);
    for (uint32_t lista : FListas)
        ++FInicios[lista + 1];
    for (size_t i = 1; i <= listas; ++i)
        FInicios[i] += FInicios[i - 1];
    if (FTamanhoAgrupadas < FOcorrencias.size()) {
        FAgrupadas = std::make_unique_for_overwrite<TOcorrencia[]>(FOcorrencias.size());
        FTamanhoAgrupadas = FOcorrencias.size();
    }
    std::vector<uint32_t>& proxima = FDicas; // used as the write position, then reset
    for (size_t i = 0; i < FListas.size(); ++i) {
        const uint32_t lista = FListas[i];
        FAgrupadas[FInicios[lista] + proxima[lista]++] = FOcorrencias[i];
    }
    std::fill(FDicas.begin(), FDicas.end(), 0);
}

// The caller must have looked the name up and not found it, or one name would get two keys. The
// key is the place in FNomes, and names are stored in upper case, which MesmoNome counts on.
uint32_t TIndiceTags::NovaChave(std::string_view nome, uint32_t hash) {
    // Keeps at least half of the buckets empty, so each probe meets an empty one and ends. With
    // 256 buckets the 129th name makes the table grow, as 129 * 2 is 258.
    if ((FNomes.size() + 1) * 2 > FBaldes.size())
        Crescer();
    if (FNomes.empty())
        FNomes.reserve(256); // about the names of one document kind
    const auto chave = static_cast<uint32_t>(FNomes.size());
    std::string maiusculo(nome);
    for (char& c : maiusculo)
        c = Maiuscula(c);
    FNomes.push_back(std::move(maiusculo));
    size_t balde = hash & (FBaldes.size() - 1);
    while (FBaldes[balde].Chave != UINT32_MAX)
        balde = (balde + 1) & (FBaldes.size() - 1);
    FBaldes[balde] = {hash, chave};
    return chave;
}

// Doubling keeps the size a power of two, which the masks need. The stored hashes are enough to
// place the buckets again, and the keys do not change.
void TIndiceTags::Crescer() {
    std::vector<TBalde> baldes(FBaldes.size() * 2);
    for (const TBalde& b : FBaldes) {
        if (b.Chave == UINT32_MAX)
            continue;
        size_t i = b.Hash & (baldes.size() - 1);
        while (baldes[i].Chave != UINT32_MAX)
            i = (i + 1) & (baldes.size() - 1);
        baldes[i] = b;
    }
    FBaldes.swap(baldes);
}

namespace {

// `guardado` is upper-case.
inline bool MesmoNome(const std::string& guardado, std::string_view nome) {
    if (guardado.size() != nome.size())
        return false;
    const char* g = guardado.data();
    for (char c : nome)
        if (*g++ != Maiuscula(c))
            return false;
    return true;
}

} // namespace

int64_t TIndiceTags::ProcurarChave(std::string_view nome, uint32_t hash) const {
    if (FBaldes.empty())
        return -1;
    const size_t mascara = FBaldes.size() - 1;
    size_t i = hash & mascara;
    while (FBaldes[i].Chave != UINT32_MAX) {
        const TBalde& b = FBaldes[i];
        if (b.Hash == hash && MesmoNome(FNomes[b.Chave], nome))
            return b.Chave;
        i = (i + 1) & mascara;
    }
    return -1;
}

// Gives a key, -1 for a name the index has not met, or NaoIndexavel for a name it cannot hold.
// Callers need the difference: -1 proves that the text has no such tag, while NaoIndexavel calls
// for a direct scan.
int64_t TIndiceTags::ChaveDoNome(std::string_view nome) const {
    uint32_t hash = HashInicial;
    for (char c : nome) {
        if (EhTerminador(c))
            return NaoIndexavel;
        hash = Misturar(hash, c);
    }
    return ProcurarChave(nome, hash);
}

// Remembers recent answers by the address and length of the name, which saves hashing a name that
// is passed again from the same place. The characters are compared too, since another name may
// later stand at that address.
[[gnu::always_inline]] inline int64_t TIndiceTags::Chave(std::string_view nome) {
    if (FLembradas.empty())
        FLembradas.resize(256);
    const uint64_t mistura =
        (reinterpret_cast<uintptr_t>(nome.data()) ^ (nome.size() << 56)) * 0x9E3779B97F4A7C15ull;
    // Two places per name: the last one met goes first.
    const size_t par = (mistura >> 54) & (FLembradas.size() - 2);
    // A key found once stays valid. An answer of -1 holds just while the count of names is
    // unchanged, because a later document may have brought the name in.
    const auto lembra = [&](const TLembrada& l) {
        return l.Endereco == nome.data() && l.Tamanho == nome.size() &&
               std::equal(nome.begin(), nome.end(), l.Nome.begin()) &&
               (l.Chave != -1 || l.Nomes == FNomes.size());
    };
    if (lembra(FLembradas[par]))
        return FLembradas[par].Chave;
    if (lembra(FLembradas[par + 1]))
        return FLembradas[par + 1].Chave;
    const int64_t chave = ChaveDoNome(nome);
    if (nome.size() <= FLembradas[par].Nome.size()) {
        FLembradas[par + 1] = FLembradas[par];
        TLembrada& lembrada = FLembradas[par];
        lembrada.Endereco = nome.data();
        lembrada.Chave = chave;
        lembrada.Nomes = static_cast<uint32_t>(FNomes.size());
        lembrada.Tamanho = static_cast<uint8_t>(nome.size());
        std::copy(nome.begin(), nome.end(), lembrada.Nome.begin());
    }
    return chave;
}

[[gnu::always_inline]] inline int64_t TIndiceTags::Chave(const TNomeTag& nome) {
    // The number of a named tag is the same throughout the program, so it serves as a plain
    // subscript and a known key needs no hashing or comparing. As above, -1 is looked up again
    // once the index has gained names.
    const uint32_t numero = nome.Numero();
    if (numero >= FResolvidas.size())
        FResolvidas.resize(std::max<size_t>(numero + 1, 256));
    TResolvida& resolvida = FResolvidas[numero];
    if (resolvida.Chave != -1 || resolvida.Nomes == FNomes.size())
        return resolvida.Chave;
    resolvida.Chave = ChaveDoNome(nome.Nome());
    resolvida.Nomes = static_cast<uint32_t>(FNomes.size());
    return resolvida.Chave;
}

// Finds the first occurrence at or after inicio, starting from the previous answer in the same
// list, so reading in document order costs little. The method is const but stores the new hint, so
// even searches change shared state.
[[gnu::always_inline]] inline size_t TIndiceTags::PrimeiraDesde(size_t lista, size_t inicio) const {
    const std::span<const TOcorrencia> ocorrencias = Lista(lista);
    const size_t total = ocorrencias.size();
    const auto antes = [](const TOcorrencia& o, size_t pos) { return o.Posicao < pos; };
    const auto buscar = [&](size_t de, size_t ate) {
        return static_cast<size_t>(
            std::lower_bound(ocorrencias.begin() + static_cast<std::ptrdiff_t>(de),
                             ocorrencias.begin() + static_cast<std::ptrdiff_t>(ate), inicio,
                             antes) -
            ocorrencias.begin());
    };
    uint32_t& dica = FDicas[lista];
    size_t primeiro;
    if (dica < total && ocorrencias[dica].Posicao < inicio) {
        // Forward from the last place, by doubling steps.
        size_t baixo = dica;
        // With occurrences at 10, 50, 90, 130 and 170, the hint at 0 and inicio 120, the steps try
        // places 1 and 3. As 130 is not below 120, the binary search covers places 2 and 3 and
        // gives 3.
        size_t passo = 1;
        while (baixo + passo < total && ocorrencias[baixo + passo].Posicao < inicio) {
            baixo += passo;
            passo *= 2;
        }
        primeiro = buscar(baixo + 1, std::min(baixo + passo + 1, total));
    } else if (dica <= total && (dica == 0 || ocorrencias[dica - 1].Posicao < inicio)) {
        primeiro = dica;
    } else {
        primeiro = buscar(0, std::min<size_t>(dica, total));
    }
    dica = static_cast<uint32_t>(primeiro);
    return primeiro;
}

[[gnu::always_inline]] inline size_t TIndiceTags::Procurar(int64_t chave, std::string_view nome,
                                                           bool fechamento, bool ignorarCaixa,
                                                           char terminador, size_t inicio,
                                                           size_t limite) const {
    if (chave < 0)
        return std::string_view::npos;
    const size_t lista = static_cast<size_t>(chave) * 2 + (fechamento ? 1 : 0);
    const std::span<const TOcorrencia> ocorrencias = Lista(lista);
    if (ocorrencias.empty())
        return std::string_view::npos;
    const size_t tamanho = nome.size() + (fechamento ? 1 : 0);
    const size_t primeiro = PrimeiraDesde(lista, inicio);
    for (auto it = ocorrencias.begin() + static_cast<std::ptrdiff_t>(primeiro);
         it != ocorrencias.end(); ++it) {
        // The 2 stands for '<' and the terminator, so the whole tag must end by the limit.
        // Positions rise within a list and the length is fixed, so later occurrences would fail as
        // well and the loop can stop.
        if (it->Posicao + tamanho + 2 > limite)
            break;
        if (it->Terminador != terminador)
            continue;
        // A list holds the name in whatever case it was written, so an exact search has to compare
        // with the text itself.
        if (!ignorarCaixa &&
            !MesmosCaracteres(FTexto.data() + it->Posicao + 1 + (fechamento ? 1 : 0), nome))
            continue;
        return it->Posicao;
    }
    return std::string_view::npos;
}

// TLeitor -------------------------------------------------------------------------------

TLeitor::TLeitor() {
    Invalidar();
}

// Drops what was derived from the former text, above all the views in FNivel and FGrupo, which
// would point into replaced memory. The indexes are marked for rebuilding and not emptied, which
// keeps their names and keys.
void TLeitor::Invalidar() {
    FIndiceDoDono = nullptr;
    FGrupoTextoPronto = false;
    FNivel.fill(std::string_view());
    FIndiceArquivoPronto = false;
    FIndiceGrupoPronto = false;
    FGrupo = std::string_view();
    FGrupoProprio.clear();
    FGrupoNivel = -1;
}

void TLeitor::SetArquivo(std::string valor) {
    FArquivo = std::move(valor);
    FTexto = FArquivo;
    FDono = nullptr;
    Invalidar();
}

// Makes this reader work on a section of another one's text, without a copy and with that reader's
// index. The section must be a view into the owner's text, since positions are found by
// subtracting addresses, and the owner must outlive this reader and keep its text. A part of a
// part is tied to the first owner, which holds the string.
void TLeitor::SetArquivoParte(TLeitor& dono, std::string_view parte) {
    FArquivo.clear();
    FTexto = parte;
    FDono = dono.FDono != nullptr ? dono.FDono : &dono;
    FReferenciasDoDocumento = dono.FReferenciasDoDocumento;
    Invalidar();
}

// A group given as text is not part of the document, so it gets level -1 and an index of its own.
void TLeitor::SetGrupo(std::string valor) {
    FGrupoProprio = std::move(valor);
    FGrupo = FGrupoProprio;
    FGrupoNivel = -1;
    FIndiceGrupoPronto = false;
}

void TLeitor::SetGrupoArquivo() {
    FGrupo = FTexto;
    FGrupoNivel = 0;
}

std::string TLeitor::Nivel(int nivel) const {
    if (nivel == 0)
        return std::string(FTexto);
    return std::string(FNivel.at(static_cast<size_t>(nivel)));
}

bool TLeitor::CarregarArquivo(const std::string& CaminhoArquivo) {
    SetArquivo(LerTexto(LerBytesDoArquivo(CaminhoArquivo)));
    return true;
}

std::string TLeitor::DecodificarTexto(std::string_view conteudo) {
    if (!TemReferencia(conteudo)) [[likely]]
        return std::string(Aparar(conteudo));
    if (!FReferenciasDoDocumento)
        return DecodificarEntidadesXML(conteudo);
    return DecodificarEntidadesXML(DecodificarReferenciasDoDocumento(conteudo));
}

// The result may point into FValor and is then good only until the next call that decodes a
// reference.
std::string_view TLeitor::Valor(std::string_view conteudo) {
    if (!FReferenciasDoDocumento || !TemReferencia(conteudo)) [[likely]]
        return conteudo;
    FValor = DecodificarReferenciasDoDocumento(conteudo);
    return FValor;
}

bool TLeitor::CarregarArquivo(std::istream& Stream) {
    std::ostringstream conteudo;
    conteudo << Stream.rdbuf();
    SetArquivo(LerTexto(conteudo.str()));
    return true;
}

// Builds the index on the first search that needs it. A part asks its owner and keeps the pointer.
// Null means that the text is too short for an index and has to be scanned.
TIndiceTags* TLeitor::IndiceDoArquivo() {
    if (FDono != nullptr) {
        if (FIndiceDoDono == nullptr)
            FIndiceDoDono = FDono->IndiceDoArquivo();
        return FIndiceDoDono;
    }
    if (FArquivo.size() < TamanhoMinimoIndice)
        return nullptr;
    if (!FIndiceArquivoPronto) {
        FIndiceArquivo.Construir(FArquivo);
        FIndiceArquivoPronto = true;
    }
    return &FIndiceArquivo;
}

// The index counts positions from the start of the document, while callers count from the start of
// the group; base is the difference. Texts under 64 characters are scanned even when the document
// has an index. An empty view may have no address, so its base is 0 without a subtraction.
TLeitor::TTexto TLeitor::TextoDoNivel(int nivel) {
    const std::string_view texto = nivel == 0 ? FTexto : FNivel[static_cast<size_t>(nivel)];
    TIndiceTags* indice = texto.size() >= 64 ? IndiceDoArquivo() : nullptr;
    const char* origem = FDono != nullptr ? FDono->FArquivo.data() : FArquivo.data();
    const size_t base = texto.empty() ? 0 : static_cast<size_t>(texto.data() - origem);
    return {texto, indice, base};
}

// The prepared text is kept until the group changes, which is seen by comparing address and size.
// Invalidar clears the flag, because a new document may lie at the same address.
[[gnu::always_inline]] inline TLeitor::TTexto TLeitor::TextoDoGrupo() {
    if (FGrupoNivel >= 0) {
        if (FGrupoTextoPronto && FGrupoTexto.Texto.data() == FGrupo.data() &&
            FGrupoTexto.Texto.size() == FGrupo.size())
            return FGrupoTexto;
        const char* origem = FDono != nullptr ? FDono->FArquivo.data() : FArquivo.data();
        TIndiceTags* indice = FGrupo.size() >= 64 ? IndiceDoArquivo() : nullptr;
        FGrupoTexto = {FGrupo, indice,
                       FGrupo.empty() ? 0 : static_cast<size_t>(FGrupo.data() - origem)};
        FGrupoTextoPronto = true;
        return FGrupoTexto;
    }
    TIndiceTags* indice = nullptr;
    if (FGrupoProprio.size() >= TamanhoMinimoIndice) {
        if (!FIndiceGrupoPronto) {
            FIndiceGrupo.Construir(FGrupoProprio);
            FIndiceGrupoPronto = true;
        }
        indice = &FIndiceGrupo;
    }
    return {FGrupo, indice, 0};
}

namespace {

// One tag name sought in one text: its key in the text's index, when the text has one.
struct TProcura {
    std::string_view Nome;
    bool Fechamento;
    TIndiceTags* Indice;
    int64_t Chave;
};

// An opening tag sought as "/x" is the closing tag of "x" in the index.
template <typename T> TProcura Preparar(const T& t, std::string_view nome, bool fechamento) {
    // The starting answer has no index, which makes ProcurarTag scan the text. It is returned
    // unchanged when the name cannot be indexed.
    TProcura p{nome, fechamento, nullptr, -1};
    if (t.Indice == nullptr)
        return p;
    std::string_view chaveNome = nome;
    bool chaveFechamento = fechamento;
    if (!fechamento && !nome.empty() && nome[0] == '/') {
        chaveNome.remove_prefix(1);
        chaveFechamento = true;
    }
    const int64_t chave = t.Indice->Chave(chaveNome);
    if (chave == TIndiceTags::NaoIndexavel)
        return p;
    return {chaveNome, chaveFechamento, t.Indice, chave};
}

// A named tag: its key comes from what the index resolved before.
template <typename T>
[[gnu::always_inline]] inline TProcura Preparar(const T& t, const TNomeTag& tag, bool fechamento) {
    const std::string_view nome = tag.Nome();
    if (t.Indice == nullptr || (!nome.empty() && nome[0] == '/'))
        return Preparar(t, nome, fechamento);
    const int64_t chave = t.Indice->Chave(tag);
    if (chave == TIndiceTags::NaoIndexavel)
        return {nome, fechamento, nullptr, -1};
    return {nome, fechamento, t.Indice, chave};
}

// A name as searched for: a text trimmed, a named tag as it is.
inline std::string_view Aparado(std::string_view nome) {
    return Aparar(nome);
}
inline const TNomeTag& Aparado(const TNomeTag& nome) {
    return nome;
}
inline std::string_view Texto(std::string_view nome) {
    return nome;
}
inline std::string_view Texto(const TNomeTag& nome) {
    return nome.Nome();
}

// The same name sought as a closing tag.
template <typename T, typename N>
[[gnu::always_inline]] inline TProcura Fechamento(const T& t, const N& nome,
                                                  const TProcura& aberta) {
    // Opening and closing tags share a key, so switching the flag saves a second lookup. A name
    // that came with a slash was already turned into a closing tag and has to be prepared anew.
    if (aberta.Indice != nullptr && !aberta.Fechamento) {
        TProcura p = aberta;
        p.Fechamento = true;
        return p;
    }
    return Preparar(t, nome, true);
}

// First "<" + sought name + terminador inside t.Texto[inicio, limite), relative to t.Texto.
template <typename T>
[[gnu::always_inline]] inline size_t ProcurarTag(const T& t, const TProcura& p, bool ignorarCaixa,
                                                 char terminador, size_t inicio, size_t limite) {
    limite = std::min(limite, t.Texto.size());
    if (inicio > limite)
        return std::string_view::npos;
    if (p.Indice != nullptr) {
        // With the group at 1200 and limits 0 and 300, the index is asked for 1200 to 1500, and a
        // find at 1234 comes back as 34.
        const size_t achado = p.Indice->Procurar(p.Chave, p.Nome, p.Fechamento, ignorarCaixa,
                                                 terminador, t.Base + inicio, t.Base + limite);
        return achado == std::string_view::npos ? achado : achado - t.Base;
    }
    return ProcurarTagDireto(t.Texto.substr(0, limite), p.Nome, p.Fechamento, ignorarCaixa,
                             terminador, inicio);
}

} // namespace

std::string TLeitor::rExtrai(int nivel, const std::string& TagInicio, const std::string& TagFim,
                             int item) {
    return std::string(rExtraiView(nivel, TagInicio, TagFim, item));
}

std::string_view TLeitor::rExtraiView(int nivel, std::string_view TagInicio,
                                      std::string_view TagFim, int item) {
    return Extrair(nivel, TagInicio, TagFim, item);
}

std::string_view TLeitor::rExtraiView(int nivel, const TNomeTag& TagInicio, std::string_view TagFim,
                                      int item) {
    return Extrair(nivel, TagInicio, TagFim, item);
}

// Cuts the item-th group out of the text of level nivel - 1, so levels start at 1 and an outer
// group must be extracted before an inner one. Names are matched with their case. On success the
// group is stored as level nivel and becomes current. On a miss the current group is empty, while
// the stored text of that level stays as it was. Without TagFim the closing tag has the name of
// TagInicio.
template <typename N>
std::string_view TLeitor::Extrair(int nivel, const N& TagInicio, std::string_view TagFim,
                                  int item) {
    const auto& inicioNome = Aparado(TagInicio);
    const std::string_view inicioTag = Texto(inicioNome);
    std::string_view fimTag = Aparar(TagFim);
    if (fimTag.empty())
        fimTag = inicioTag;
    const size_t t = fimTag.size();
    constexpr size_t npos = std::string_view::npos;

    const TTexto fonte = TextoDoNivel(nivel - 1);
    const TProcura abertura = Preparar(fonte, inicioNome, false);
    FGrupo = std::string_view();
    FGrupoNivel = -1;
    FGrupoProprio.clear();
    // A name the index never met opens no group: most optional groups are absent.
    if (abertura.Indice != nullptr && abertura.Chave == -1)
        return {};
    const TProcura fechamento = fimTag == inicioTag ? Fechamento(fonte, inicioNome, abertura)
                                                    : Preparar(fonte, fimTag, true);
    const size_t tamanho = fonte.Texto.size();

    size_t deslocamento = 0;
    // Skips item - 1 closing tags; t + 3 is the length of one. For two det elements with one
    // character inside each, item 2 finds the first closing tag at 6 and goes on from 6 + 3 + 3 =
    // 12, where the second element starts. Items 0 and 1 both mean the first.
    for (int pulo = 1; pulo < item && deslocamento < tamanho; ++pulo) {
        const size_t p = ProcurarTag(fonte, fechamento, false, '>', deslocamento, tamanho);
        deslocamento = p == npos ? deslocamento + t + 2 : p + t + 3;
    }
    deslocamento = std::min(deslocamento, tamanho);

    // The closing tag is sought before the opening one, and corte ends the search just after it,
    // so an opening tag further on is not taken for this item.
    size_t j = ProcurarTag(fonte, fechamento, false, '>', deslocamento, tamanho);
    if (j == npos)
        j = ProcurarTag(fonte, fechamento, false, ':', deslocamento, tamanho);
    const size_t corte =
        std::min(tamanho, deslocamento + (j == npos ? 0 : j - deslocamento + 1) + t + 3);

    // Tried in order of terminator: a bare tag, then one with attributes, then the name used as a
    // prefix. A bare tag wins even if another form stands before it.
    size_t i = ProcurarTag(fonte, abertura, false, '>', deslocamento, corte);
    if (i == npos)
        i = ProcurarTag(fonte, abertura, false, ' ', deslocamento, corte);
    if (i == npos)
        i = ProcurarTag(fonte, abertura, false, ':', deslocamento, corte);
    if (i == npos)
        return {};

    size_t k = ProcurarTag(fonte, fechamento, false, '>', i, corte);
    if (k == npos)
        k = ProcurarTag(fonte, fechamento, false, ':', i, corte);
    // Reaches from the opening tag to the end of the closing one. With i = 12, k = 18 and t = 3
    // that is 7 + 5 = 12 characters.
    const size_t comprimento = std::min((k == npos ? 0 : k - i + 1) + t + 2, corte - i);
    const std::string_view grupo = ApararDireita(fonte.Texto.substr(i, comprimento));

    FNivel.at(static_cast<size_t>(nivel)) = grupo;
    FGrupo = grupo;
    FGrupoNivel = nivel;
    return grupo;
}

std::string_view TLeitor::rConteudo(std::string_view TAG, std::string_view TAGparada) {
    return Conteudo(TAG, TAGparada);
}

std::string_view TLeitor::rConteudo(const TNomeTag& TAG) {
    return Conteudo(TAG, {});
}

// Finds what stands between the opening and closing tag in the current group, ignoring case. The
// opening tag must be bare, since '>' is required right after the name. Missing tags and empty
// content both give an empty view, so callers cannot tell them apart.
template <typename N> std::string_view TLeitor::Conteudo(const N& TAG, std::string_view TAGparada) {
    constexpr size_t npos = std::string_view::npos;
    const TTexto grupo = TextoDoGrupo();
    const auto& nomeTag = Aparado(TAG);
    const std::string_view nome = Texto(nomeTag);
    const size_t tamanho = grupo.Texto.size();
    const TProcura aberta = Preparar(grupo, nomeTag, false);
    if (aberta.Indice != nullptr && aberta.Chave == -1)
        return {};
    const size_t inicio = ProcurarTag(grupo, aberta, true, '>', 0, tamanho);
    if (inicio == npos)
        return {};
    size_t parada = inicio;
    const std::string_view nomeParada = Aparar(TAGparada);
    // A stop tag found before TAG makes the answer empty, as TAG then belongs to a later part of
    // the group. A stop tag that does not occur has no effect, because parada then equals inicio.
    if (!nomeParada.empty()) {
        parada = ProcurarTag(grupo, Preparar(grupo, nomeParada, false), true, '>', 0, tamanho);
        if (parada == npos)
            parada = inicio;
    }
    if (parada < inicio)
        return {};
    // Skips '<', the name and '>': a 4-letter tag at 0 has its content at 6. With the closing tag
    // at 11 the content is 5 characters; with the closing tag at 6 there is none.
    const size_t conteudo = inicio + nome.size() + 2;
    const size_t fim =
        ProcurarTag(grupo, Fechamento(grupo, nomeTag, aberta), true, '>', 0, tamanho);
    if (fim == npos || fim <= conteudo)
        return {};
    return Aparar(grupo.Texto.substr(conteudo, fim - conteudo));
}

TLeitorValor TLeitor::rCampo(TnfTipoCampo Tipo, const std::string& TAG,
                             const std::string& TAGparada) {
    const std::string_view bruto = rConteudo(TAG, TAGparada);
    // Returns before Valor is applied, as DecodificarTexto replaces the document's references
    // itself and they would be decoded twice.
    if (Tipo == tcStr)
        return DecodificarTexto(bruto);
    // A decimal number holding a reference does not read, decoded or not.
    const bool decimal =
        Tipo == tcDe2 || Tipo == tcDe3 || Tipo == tcDe4 || Tipo == tcDe6 || Tipo == tcDe10;
    const std::string_view conteudo = decimal ? bruto : Valor(bruto);
    switch (Tipo) {
    case tcStr:
        return DecodificarTexto(conteudo);
    case tcEsp:
        return std::string(conteudo);
    default:
        break;
    }
    // Empty numbers and dates read as 0 before the type is examined, so the exception below needs
    // content in the tag.
    if (conteudo.empty())
        return 0;
    switch (Tipo) {
    case tcInt:
        return ConverterInteiro(conteudo);
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe10:
        return TextoParaNumero(conteudo);
    case tcDat:
    case tcDatHor:
    case tcHor:
    case tcDatCFe:
    case tcHorCFe:
    case tcDatVcto:
    case tcDatHorCFe:
        return ConverterData(Tipo, conteudo);
    default:
        throw Exception("Tag <" + UpperCase(Trim(TAG)) + "> com conteúdo inválido. " +
                        std::string(conteudo));
    }
}

std::string TLeitor::rCampoStr(std::string_view TAG) {
    return DecodificarTexto((rConteudo(TAG)));
}

std::string TLeitor::rCampoEsp(std::string_view TAG) {
    return std::string(Valor(rConteudo(TAG)));
}

int TLeitor::rCampoInt(std::string_view TAG) {
    return ConverterInteiro(Valor(rConteudo(TAG)));
}

double TLeitor::rCampoDbl(std::string_view TAG) {
    return TextoParaNumero(rConteudo(TAG));
}

// Converts from the text and not through rCampoDbl, so that an amount such as 0.1 is held exactly.
Currency TLeitor::rCampoCur(std::string_view TAG) {
    return TextoParaCurrency(rConteudo(TAG));
}

TDateTime TLeitor::rCampoData(TnfTipoCampo Tipo, std::string_view TAG) {
    return ConverterData(Tipo, rConteudo(TAG));
}

std::string TLeitor::rCampoStr(const TNomeTag& TAG) {
    return DecodificarTexto((rConteudo(TAG)));
}

std::string TLeitor::rCampoEsp(const TNomeTag& TAG) {
    return std::string(Valor(rConteudo(TAG)));
}

int TLeitor::rCampoInt(const TNomeTag& TAG) {
    return ConverterInteiro(Valor(rConteudo(TAG)));
}

double TLeitor::rCampoDbl(const TNomeTag& TAG) {
    return TextoParaNumero(rConteudo(TAG));
}

Currency TLeitor::rCampoCur(const TNomeTag& TAG) {
    return TextoParaCurrency(rConteudo(TAG));
}

TDateTime TLeitor::rCampoData(TnfTipoCampo Tipo, const TNomeTag& TAG) {
    return ConverterData(Tipo, rConteudo(TAG));
}

std::string TLeitor::rCampoCNPJCPF(const std::string& TAGparada) {
    // CPF is read only when CNPJ is absent or blank, and both searches obey the same stop tag.
    std::string valor = DecodificarTexto((Conteudo("CNPJ"_tag, TAGparada)));
    if (Trim(valor).empty())
        valor = DecodificarTexto((Conteudo("CPF"_tag, TAGparada)));
    return valor;
}

std::string TLeitor::rAtributo(const std::string& Atributo, const std::string& Tag) {
    constexpr size_t npos = std::string_view::npos;
    const std::string_view atributo = Aparar(Atributo);
    const std::string_view nomeGrupo = Aparar(Tag);
    const std::string_view grupo = FGrupo;
    if (atributo.empty())
        return "";
    // Both names are matched as plain text inside the current group. If the first match of the
    // attribute lies before the tag, the search is repeated from the tag on, so that text of an
    // earlier element is not taken.
    const size_t pg = nomeGrupo.empty() ? npos : grupo.find(nomeGrupo);
    size_t pa = grupo.find(atributo);
    if (pg != npos && (pa == npos || pg > pa))
        pa = grupo.find(atributo, pg);
    if (pa == npos)
        return "";
    std::string_view resto = Aparar(grupo.substr(pa + atributo.size()));
    const size_t aspas = resto.find('"');
    const size_t apostrofo = resto.find('\'');
    // The quote that comes first is the delimiter, so a value in double quotes may hold an
    // apostrophe.
    const char delimitador =
        (apostrofo != npos && (aspas == npos || apostrofo < aspas)) ? '\'' : '"';
    const size_t abertura = resto.find(delimitador);
    resto = Aparar(resto.substr(abertura == npos ? 0 : abertura + 1));
    const size_t fechamento = resto.find(delimitador);
    if (fechamento == npos || fechamento == 0)
        return "";
    return DecodificarTexto((resto.substr(0, fechamento)));
}

int TLeitor::PosLast(const std::string& SubStr, const std::string& S) {
    int ultima = 0;
    int achada = PosicaoDesde(SubStr, S, 1);
    // Goes on one character after each match, so overlapping ones count: "aa" in "aaa" gives 2.
    // Positions start at 1, and 0 means none.
    while (achada > 0) {
        ultima = achada;
        achada = PosicaoDesde(SubStr, S, achada + 1);
    }
    return ultima;
}

size_t ProcurarTexto(std::string_view texto, std::string_view parte, size_t de) {
    if (parte.empty())
        return de <= texto.size() ? de : std::string_view::npos;
    // Written as a subtraction after the first test, so that neither side can overflow, and fim
    // below stays inside the text.
    if (de > texto.size() || texto.size() - de < parte.size())
        return std::string_view::npos;
    const char* const fim = texto.data() + (texto.size() - parte.size() + 1);
    const char* p = texto.data() + de;
    const auto achou = [&](const char* c) {
        return c[parte.size() - 1] == parte.back() &&
               std::memcmp(c + 1, parte.data() + 1, parte.size() - 1) == 0;
    };
#if defined(__SSE2__)
    // The first two characters at once: '<' alone starts every tag. Both loads stay inside the
    // text, since fim lies at least one character before its end.
    if (parte.size() >= 2) {
        const __m128i primeiro = _mm_set1_epi8(parte[0]);
        const __m128i segundo = _mm_set1_epi8(parte[1]);
        while (fim - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            auto mascara = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, primeiro), _mm_cmpeq_epi8(b, segundo))));
            while (mascara != 0) {
                const char* const c = p + __builtin_ctz(mascara);
                if (achou(c))
                    return static_cast<size_t>(c - texto.data());
                // Clears the lowest set bit to reach the next candidate: binary 1010 becomes 1000.
                mascara &= mascara - 1;
            }
            p += 16;
        }
    }
#endif
    // Takes the end of the text, a part of one character, and builds without SSE2.
    while (true) {
        p = AcharCaractere(p, fim, parte[0]);
        if (p == fim)
            return std::string_view::npos;
        if (achou(p))
            return static_cast<size_t>(p - texto.data());
        ++p;
    }
}

namespace {

// Digits with at most one point (or comma) inside them: when the digits fit in 2^53 the
// quotient of two exact doubles is rounded once, as the general conversion rounds.
bool NumeroSimples(std::string_view texto, double& valor) {
    static constexpr std::array<double, 17> Potencias = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    if (texto.empty() || texto.size() > 17)
        return false;
    uint64_t digitos = 0;
    int decimais = -1;
    for (char c : texto) {
        if ((c == '.' || c == ',') && decimais < 0) {
            decimais = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        digitos = digitos * 10 + static_cast<uint64_t>(c - '0');
        if (decimais >= 0)
            ++decimais;
    }
    // Both separators sort below '0', so a text that begins or ends with one is left to the
    // general conversion. Otherwise "12,50" has the digits 1250 and two decimals, and becomes 1250
    // / 100 = 12.5.
    if (texto.front() < '0' || texto.back() < '0' || digitos > (uint64_t{1} << 53))
        return false;
    valor = static_cast<double>(digitos) / Potencias[static_cast<size_t>(std::max(decimais, 0))];
    return true;
}

} // namespace

double TextoParaNumero(std::string_view texto) {
    double simples;
    if (NumeroSimples(Aparar(texto), simples))
        return simples;
    std::string numero(Aparar(texto));
    // The invariant settings expect a point whatever the machine's locale, so a comma is turned
    // into one. Text that does not read gives 0 and no exception.
    std::replace(numero.begin(), numero.end(), ',', '.');
    double valor = 0;
    if (numero.empty() || !TryStrToFloat(numero, valor, TFormatSettings::Invariant()))
        return 0;
    return valor;
}

namespace {

// A plain decimal number of at most 14 digits, 4 of them after the point: read without any
// rounding or overflow to think of.
bool CurrencySimples(std::string_view texto, Currency& valor) {
    if (texto.empty() || texto.size() > 14)
        return false;
    int64_t raw = 0;
    int decimais = -1;
    for (char c : texto) {
        if (c == '.' && decimais < 0) {
            decimais = 0;
            continue;
        }
        // A fifth decimal would need rounding, so such a number is left to TryFromDecimalText. A
        // comma or a sign is refused here as well.
        if (c < '0' || c > '9' || decimais >= 4)
            return false;
        raw = raw * 10 + (c - '0');
        if (decimais >= 0)
            ++decimais;
    }
    if (texto.size() == (decimais >= 0 ? 1u : 0u))
        return false;
    // Brings the number to ten-thousandths, the unit of Currency: "12.5" has raw 125 and one
    // decimal, so three steps give 125000. At most 14 digits times 10000 stays below 10^18, which
    // fits in 64 bits.
    for (int d = std::max(decimais, 0); d < 4; ++d)
        raw *= 10;
    valor = Currency::FromRaw(raw);
    return true;
}

} // namespace

// Tries the short exact reading first, then the general decimal one, and last the way through
// double, which also accepts a comma and turns unreadable text into 0.
Currency TextoParaCurrency(std::string_view texto) {
    const std::string_view aparado = Aparar(texto);
    Currency valor;
    if (aparado.empty())
        return Currency::FromRaw(0);
    if (CurrencySimples(aparado, valor))
        return valor;
    const std::string numero(aparado);
    if (Currency::TryFromDecimalText(numero, valor))
        return valor;
    // A number beyond what money holds is as unreadable as any other: it reads as 0.
    return Currency::TryFromDouble(TextoParaNumero(numero), valor) ? valor : Currency::FromRaw(0);
}
