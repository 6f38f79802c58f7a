/*
 * Keeps a TEF exchange file in memory as a sorted list of "key = value" lines, such as "011-000 =
 * 100", and moves it to and from disk. Text is UTF-8 in memory and Windows-1252 on disk, converted
 * just before a write and just after a read. Lookups use a binary search, so adding and loading
 * lines must keep the same case-blind order. Reading a line or field parses it into one shared
 * line object, which the next such read overwrites. Helpers mask card numbers, spell out control
 * characters and write bytes either in place or through a temporary file.
 */
#include "IpeTEFDClass.h"
#include "IpeTEFDInterno.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/WholeFile.h"
#include "platform/Win1252.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Helpers

bool ItemNaLista(const std::string& Item, const std::string& Lista, char Separador) {
    // An empty item is refused first, since a list such as "CRT||CNF" could otherwise contain it.
    // The comparison below is exact, letter case and blanks included.
    if (Item.empty()) {
        return false;
    }
    for (const auto& parte : SplitString(Lista, Separador)) {
        if (parte == Item) {
            return true;
        }
    }
    return false;
}

std::string FormatarValorTEF(const std::string& Mascara, double Valor) {
    return FormatFloat(Mascara, Valor, TFormatSettings::Brazilian());
}

// Rounds to whole cents, with halves going away from zero: 10.126 becomes 1012.6, then 1013, then
// 10.13.
double ArredondaTEF(double Valor) {
    return std::round(Valor * 100.0) / 100.0;
}

int SegundosEntreTEF(TDateTime A, TDateTime B) {
    // TDateTime counts days, so the difference times 86400 gives seconds, whichever of A and B is
    // later. The small addition keeps a difference stored as 4.9999999 seconds from being cut to
    // 4.
    return static_cast<int>(std::floor(std::fabs(A - B) * 86400.0 + 1e-6));
}

const char* const MsgErroImpressaoTEF = "Erro na impressão.\r\nDeseja tentar novamente ?";

// NSUs is joined directly to the sentence after it, so it has to bring its own final line break.
std::string MsgConfirmacaoPendenteTEF(const std::string& NSUs) {
    return "Transação TEF não confirmada pelo Gerenciador Padrão.\r\n" + NSUs +
           "A confirmação será concluída na próxima inicialização do TEF.";
}

namespace {

bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}

std::string NomeControle(unsigned char c) {
    static const char* const nomes[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    // Bytes from 128 up pass unchanged, so the parts of an accented UTF-8 letter stay intact. DEL
    // is 127, outside the table, and has its own case below.
    if (c < 32) {
        return std::string("[") + nomes[c] + "]";
    }
    return c == 127 ? "[DEL]" : std::string(1, static_cast<char>(c));
}

// Orders two texts byte by byte without regard to letter case; a text that begins the other comes
// first. Sorting, insertion and search share this order, and a different one in any of them would
// make the binary search miss lines.
int CompararSemCaixa(const std::string& A, const std::string& B) {
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        const int a = std::tolower(static_cast<unsigned char>(A[i]));
        const int b = std::tolower(static_cast<unsigned char>(B[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (A.size() == B.size()) {
        return 0;
    }
    return A.size() < B.size() ? -1 : 1;
}

std::vector<std::string> DividirLinhas(const std::string& Texto) {
    std::vector<std::string> linhas;
    std::string atual;
    for (size_t i = 0; i < Texto.size(); ++i) {
        const char c = Texto[i];
        // CR, LF and the pair CR LF each end one line, so the LF of a pair is skipped.
        // "a\r\n\r\nb" gives "a", an empty line and "b"; a break at the very end adds no further
        // line.
        if (c == '\r' || c == '\n') {
            linhas.push_back(atual);
            atual.clear();
            if (c == '\r' && i + 1 < Texto.size() && Texto[i + 1] == '\n') {
                ++i;
            }
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) {
        linhas.push_back(atual);
    }
    return linhas;
}

} // namespace

namespace IpeTEFDInterno {

// Makes control characters visible in text: the bytes 'A', 2, 'B' become "A[STX]B".
std::string TraduzirNaoImprimiveis(const std::string& Texto) {
    std::string resultado;
    for (char c : Texto) {
        resultado += NomeControle(static_cast<unsigned char>(c));
    }
    return resultado;
}

namespace {

// One hook for the whole process; null means that none is called.
TGanchoGravacaoInteira GanchoGravacaoInteira = nullptr;

} // namespace

void DefinirGanchoGravacaoInteira(TGanchoGravacaoInteira Gancho) {
    GanchoGravacaoInteira = Gancho;
}

// Gives the bytes to WriteWholeFile with a temporary prefix built from the target's own name, and
// turns a nonzero result into an exception. The minimum of 1 keeps the block size from being zero
// for content of no bytes or one byte.
void GravarBytesInteiro(const std::string& NomeArquivo, const std::string& Bytes) {
    const fs::path caminho = CaminhoArquivoTEF(NomeArquivo);
    TWholeFileOptions opcoes;
    opcoes.TemporaryPrefix = caminho.filename().string() + ".tmp.";
    // The hook comes with half the bytes in the unique file: a kill there falls inside the write.
    opcoes.BlockSize = std::max<size_t>(Bytes.size() / 2, 1);
    opcoes.Watch = [primeiro = true](TWholeFileStep Passo, const std::string& Temporario) mutable {
        if (Passo == TWholeFileStep::Written && primeiro && GanchoGravacaoInteira != nullptr)
            GanchoGravacaoInteira(Temporario);
        // Becomes false at the first Written step and stays false, so the hook runs once per file;
        // steps of other kinds leave it as it is.
        primeiro = primeiro && Passo != TWholeFileStep::Written;
    };
    if (WriteWholeFile(caminho, Bytes, opcoes) != 0) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
}

// Writes straight into the target, so a failure midway leaves there what was written so far.
// GravarBytesInteiro takes the way through a temporary file instead.
void GravarBytes(const std::string& NomeArquivo, const std::string& Bytes, bool Acrescentar,
                 bool DoFlushToDisk, bool SomenteDono) {
    const std::string caminho = CaminhoArquivoTEF(NomeArquivo);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Acrescentar ? O_APPEND : O_TRUNC);
    const int fd = ::open(caminho.c_str(), flags, SomenteDono ? 0600 : 0644);
    if (fd < 0) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
    // The mode given to open counts only when the file is created. A file that already exists is
    // set to owner-only here, before its new content goes in.
    if (SomenteDono) {
        ::fchmod(fd, 0600);
    }
    size_t escrito = 0;
    bool ok = true;
    // One write may take fewer bytes than asked for, so the loop continues from where the last one
    // stopped.
    while (escrito < Bytes.size()) {
        const ssize_t n = ::write(fd, Bytes.data() + escrito, Bytes.size() - escrito);
        if (n <= 0) {
            ok = false;
            break;
        }
        escrito += static_cast<size_t>(n);
    }
    // Without the flush the data may still sit in the system's cache on return. A failed flush
    // counts as a failed write and throws once the descriptor is closed.
    if (ok && DoFlushToDisk) {
        ok = ::fsync(fd) == 0;
    }
    ::close(fd);
    if (!ok) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
}

} // namespace IpeTEFDInterno

using namespace IpeTEFDInterno;

namespace {

constexpr size_t MinimoDigitosCartao = 13;
constexpr size_t MaximoDigitosCartao = 19;
constexpr size_t DigitosVisiveisCartao = 4;

bool SeparadorCartao(char c) {
    return c == ' ' || c == '-';
}

// Keeps the last four digits of Texto and puts an asterisk in place of every other digit.
std::string OcultarDigitos(const std::string& Texto) {
    size_t digitos = 0;
    for (char c : Texto) {
        digitos += EhDigito(c) ? 1 : 0;
    }
    std::string resultado = Texto;
    for (char& c : resultado) {
        // digitos counts the digits still to come, this one included, and drops only on digits
        // because the first test guards it. With 16 digits the first twelve see 16 down to 5 and
        // are hidden; the last four see 4 down to 1 and stay.
        if (EhDigito(c) && digitos-- > DigitosVisiveisCartao) {
            c = '*';
        }
    }
    return resultado;
}

bool TamanhoDeCartao(size_t Digitos) {
    return Digitos >= MinimoDigitosCartao && Digitos <= MaximoDigitosCartao;
}

} // namespace

// Copies the text and hides what has the length of a card number, 13 to 19 digits: "4111 1111 1111
// 1234" becomes "**** **** **** 1234". Separators and all other text keep their places, so the
// length does not change.
std::string MascararNumerosCartao(const std::string& Texto) {
    std::string resultado;
    size_t i = 0;
    while (i < Texto.size()) {
        if (!EhDigito(Texto[i])) {
            resultado += Texto[i++];
            continue;
        }
        // A run of digits, in groups joined by one blank or hyphen ("4111 1111 1111 1111").
        size_t fim = i;
        size_t digitos = 0;
        while (fim < Texto.size()) {
            if (EhDigito(Texto[fim])) {
                ++digitos;
                ++fim;
            } else if (SeparadorCartao(Texto[fim]) && fim + 1 < Texto.size() &&
                       EhDigito(Texto[fim + 1])) {
                // The separator joins the run only when a digit follows, so a run never ends in a
                // separator and two blanks in a row split it.
                ++fim;
            } else {
                break;
            }
        }
        const std::string trecho = Texto.substr(i, fim - i);
        if (TamanhoDeCartao(digitos)) {
            resultado += OcultarDigitos(trecho);
        } else {
            // Too long for one card number: each group on its own.
            size_t g = 0;
            // "12345678 4111111111111111" has 24 digits in all: the group of 8 is kept and the
            // group of 16 becomes "************1111". Runs under 13 digits also come here and pass
            // unchanged, as none of their groups can reach 13.
            while (g < trecho.size()) {
                size_t f = g;
                while (f < trecho.size() && EhDigito(trecho[f])) {
                    ++f;
                }
                const std::string grupo = trecho.substr(g, f - g);
                resultado += TamanhoDeCartao(grupo.size()) ? OcultarDigitos(grupo) : grupo;
                if (f < trecho.size()) {
                    resultado += trecho[f];
                }
                // Steps over the separator already copied; after the last group this passes the
                // end and stops the loop.
                g = f + 1;
            }
        }
        i = fim;
    }
    return resultado;
}

// File names are turned into native paths here just before use, while error messages show the name
// as it was given.
std::string CaminhoArquivoTEF(const std::string& NomeArquivo) {
    return NativePath(NomeArquivo).string();
}

bool ArquivoTEFExiste(const std::string& NomeArquivo) {
    // A blank name counts as no file. A folder also gives false, and the error code form below
    // reports a failed lookup as false instead of throwing.
    if (Trim(NomeArquivo).empty()) {
        return false;
    }
    std::error_code ec;
    return fs::is_regular_file(CaminhoArquivoTEF(NomeArquivo), ec);
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDLinha

std::string ChaveTEF(std::int16_t Identificacao, std::int16_t Sequencia) {
    const std::string id = IntToStr(Identificacao);
    const std::string seq = IntToStr(Sequencia);
    // Pads each number to at least three digits, so 11 and 0 give "011-000". The width grows with
    // longer numbers, as in "1000-000", so no digit is lost.
    return PadLeft(id, std::max<int>(3, static_cast<int>(id.size())), '0') + "-" +
           PadLeft(seq, std::max<int>(3, static_cast<int>(seq.size())), '0');
}

std::string TIpeTEFDLinha::Linha() const {
    if (!fLinha.empty()) {
        return fLinha;
    }
    if (fIdentificacao != 0) {
        return Chave() + " = " + fIpeTEFDLinhaInformacao.AsString();
    }
    return "";
}

std::string TIpeTEFDLinha::Chave() const {
    if (!fLinha.empty()) {
        // The added blank lets a line whose empty value lost its trailing blank, "011-000 =",
        // still match " = ".
        const int p = Pos(" = ", fLinha + " ");
        return Copy(fLinha, 1, p - 1);
    }
    if (fIdentificacao != 0) {
        return ChaveTEF(fIdentificacao, fSequencia);
    }
    return "";
}

void TIpeTEFDLinha::SetLinha(const std::string& Valor) {
    // An unchanged line is not parsed again, so edits made to the parsed value would survive this
    // call. GetLinha and LeLinha therefore set an empty line first.
    if (Valor == fLinha) {
        return;
    }
    fLinha = Valor;
    const int p = Pos(" = ", Valor + " ");
    if (p == 0) {
        fIpeTEFDLinhaInformacao.SetAsString("");
        fIdentificacao = 0;
        fSequencia = 0;
        return;
    }
    const std::string chave = Copy(Valor, 1, p - 1);
    int hifen = Pos("-", chave);
    // The first number takes at least three characters, so a missing or early hyphen is read as if
    // at position 4. "011-000" splits there anyway, while "1000-000" keeps its hyphen at 5.
    if (hifen == 0 || hifen < 5) {
        hifen = 4;
    }
    fIdentificacao = static_cast<std::int16_t>(StrToIntDef(Copy(chave, 1, hifen - 1), 0));
    fSequencia = static_cast<std::int16_t>(StrToIntDef(Copy(chave, hifen + 1, 3), 0));
    // Skips the three characters of " = ": in "011-000 = 100" p is 8 and the value starts at 11.
    // Text that is not a number gave 0 for its part of the key above.
    fIpeTEFDLinhaInformacao.SetAsString(Copy(Valor, p + 3, static_cast<int>(Valor.size())));
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDArquivo

void TIpeTEFDArquivo::AdicionarLinha(const std::string& Linha) {
    auto it = std::lower_bound(
        fStringList.begin(), fStringList.end(), Linha,
        [](const std::string& a, const std::string& b) { return CompararSemCaixa(a, b) < 0; });
    // Lines that differ only in letter case lie side by side from here on; only an exact repeat is
    // dropped.
    for (auto igual = it; igual != fStringList.end() && CompararSemCaixa(*igual, Linha) == 0;
         ++igual) {
        if (*igual == Linha) {
            return;
        }
    }
    fStringList.insert(it, Linha);
}

std::string TIpeTEFDArquivo::Texto() const {
    std::string texto;
    for (const auto& linha : fStringList) {
        texto += linha + "\r\n";
    }
    return texto;
}

void TIpeTEFDArquivo::GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk,
                                    bool SomenteDono) const {
    // Converts the whole text at once; each line, the last included, ends in CR LF.
    GravarBytes(NomeArquivo, Utf8ToWin1252(Texto()), false, DoFlushToDisk, SomenteDono);
}

void TIpeTEFDArquivo::GravarArquivoInteiro(const std::string& NomeArquivo) const {
    GravarBytesInteiro(NomeArquivo, Utf8ToWin1252(Texto()));
}

void TIpeTEFDArquivo::LeArquivo(const std::string& NomeArquivo) {
    // Cleared before the checks, so a failed read leaves an empty list and not the previous file's
    // lines.
    Clear();
    if (!ArquivoTEFExiste(NomeArquivo)) {
        throw EIpeTEFDArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
    }
    std::error_code ec;
    const std::string caminho = CaminhoArquivoTEF(NomeArquivo);
    const auto tamanho = fs::file_size(caminho, ec);
    // A failed size query is passed over here because the count during reading enforces the same
    // limit.
    if (!ec && tamanho > TamanhoMaximoArquivoTEF) {
        throw EIpeTEFDArquivoGrande("Arquivo: \r\n" + NomeArquivo + "\r\n" +
                                    "maior que o limite de 1 MB");
    }
    // Read up to the limit only: a file still growing is not followed.
    std::ifstream arquivo(caminho, std::ios::binary);
    std::string bytes;
    char bloco[65536];
    // The last block is usually short and sets the stream's fail state, yet gcount still reports
    // its bytes, so they are kept. The loop may pass the limit by up to one block, which is how
    // the check below notices the excess.
    while (bytes.size() <= TamanhoMaximoArquivoTEF &&
           arquivo.read(bloco, sizeof bloco).gcount() > 0) {
        bytes.append(bloco, static_cast<size_t>(arquivo.gcount()));
    }
    if (bytes.size() > TamanhoMaximoArquivoTEF) {
        throw EIpeTEFDArquivoGrande("Arquivo: \r\n" + NomeArquivo + "\r\n" +
                                    "maior que o limite de 1 MB");
    }
    // Sorted once rather than line by line, so that a long file reads in n log n.
    std::vector<std::string> linhas = DividirLinhas(Win1252ToUtf8(bytes));
    std::stable_sort(linhas.begin(), linhas.end(), [](const std::string& a, const std::string& b) {
        return CompararSemCaixa(a, b) < 0;
    });
    fStringList.reserve(linhas.size());
    size_t inicioGrupo = 0;
    for (auto& linha : linhas) {
        // inicioGrupo marks the first stored line equal to this one apart from case. Exact repeats
        // can only lie from there on, so the search for them stays within that group.
        if (!fStringList.empty() && CompararSemCaixa(fStringList[inicioGrupo], linha) != 0) {
            inicioGrupo = fStringList.size();
        }
        const bool repetida =
            std::find(fStringList.begin() + static_cast<std::ptrdiff_t>(inicioGrupo),
                      fStringList.end(), linha) != fStringList.end();
        if (!repetida) {
            fStringList.push_back(std::move(linha));
        }
    }
}

void TIpeTEFDArquivo::ApagarChave(const std::string& Prefixo) {
    for (auto it = fStringList.begin(); it != fStringList.end(); ++it) {
        // Removes the first match only, and here letter case counts.
        if (it->compare(0, Prefixo.size(), Prefixo) == 0) {
            fStringList.erase(it);
            return;
        }
    }
}

void TIpeTEFDArquivo::GravaInformacao(const std::string& Chave, const std::string& Informacao) {
    // The prefix includes " = " so that key "899-10" cannot remove "899-100". The old line goes
    // first because the new value may sort elsewhere; an empty value simply deletes the key.
    ApagarChave(Chave + " = ");
    if (!Informacao.empty()) {
        AdicionarLinha(Chave + " = " + Informacao);
    }
}

void TIpeTEFDArquivo::GravaInformacao(const std::string& Chave, const TIpeInformacao& Informacao) {
    GravaInformacao(Chave, Informacao.AsString());
}

void TIpeTEFDArquivo::GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                                      const std::string& Informacao) {
    GravaInformacao(ChaveTEF(Identificacao, Sequencia), Informacao);
}

void TIpeTEFDArquivo::GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                                      const TIpeInformacao& Informacao) {
    GravaInformacao(Identificacao, Sequencia, Informacao.AsString());
}

// Gives the line's index, or -1 when the key is absent. If a key occurs twice with different
// values, the one that sorts first is found.
int TIpeTEFDArquivo::LocalizarLinha(std::int16_t Identificacao, std::int16_t Sequencia) const {
    // Lines with a common beginning lie together in the sorted list, the first of them at the
    // place the beginning itself would take.
    const std::string prefixo = ChaveTEF(Identificacao, Sequencia) + " = ";
    const auto it = std::lower_bound(
        fStringList.begin(), fStringList.end(), prefixo,
        [](const std::string& a, const std::string& b) { return CompararSemCaixa(a, b) < 0; });
    if (it != fStringList.end() && it->compare(0, prefixo.size(), prefixo) == 0) {
        return static_cast<int>(it - fStringList.begin());
    }
    return -1;
}

std::string TIpeTEFDArquivo::ValorCampo(std::int16_t Identificacao, std::int16_t Sequencia) const {
    const int indice = LocalizarLinha(Identificacao, Sequencia);
    if (indice < 0) {
        return {};
    }
    const std::string& linha = fStringList[static_cast<size_t>(indice)];
    // Skips the key and " = ", ten characters for "011-000 = 100". The shared line object is not
    // touched, so references handed out earlier stay valid; a missing field and an empty one both
    // read as empty.
    return linha.substr(std::min(linha.size(), ChaveTEF(Identificacao, Sequencia).size() + 3));
}

TIpeTEFDLinha& TIpeTEFDArquivo::GetLinha(int Index) {
    // Forces a fresh parse even if this line was the last one read. The returned object is the
    // shared one, so copy what is needed before reading another line; an index out of range
    // throws.
    fIpeTEFDLinha.SetLinha("");
    fIpeTEFDLinha.SetLinha(fStringList.at(static_cast<size_t>(Index)));
    return fIpeTEFDLinha;
}

TIpeTEFDLinha& TIpeTEFDArquivo::LeLinha(std::int16_t Identificacao, std::int16_t Sequencia) {
    const int indice = LocalizarLinha(Identificacao, Sequencia);
    if (indice >= 0) {
        return GetLinha(indice);
    }
    fIpeTEFDLinha.SetLinha("");
    // An absent key yields its own numbers with an empty value, and the list itself gains no line.
    fIpeTEFDLinha.SetLinha(ChaveTEF(Identificacao, Sequencia) + " = ");
    return fIpeTEFDLinha;
}

// The reference points into the shared line. Changing the value there does not alter the list;
// GravaInformacao does that.
TIpeInformacao& TIpeTEFDArquivo::LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia) {
    return LeLinha(Identificacao, Sequencia).Informacao();
}
