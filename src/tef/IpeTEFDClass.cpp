#include "IpeTEFDClass.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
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

double ArredondaTEF(double Valor) {
    return std::round(Valor * 100.0) / 100.0;
}

int SegundosEntreTEF(TDateTime A, TDateTime B) {
    return static_cast<int>(std::floor(std::fabs(A - B) * 86400.0 + 1e-6));
}

const char* const MsgErroImpressaoTEF = "Erro na impressão.\r\nDeseja tentar novamente ?";

namespace {

bool PassaLuhn(const std::string& Digitos) {
    int soma = 0;
    bool dobrar = false;
    for (auto it = Digitos.rbegin(); it != Digitos.rend(); ++it) {
        int d = *it - '0';
        if (dobrar) {
            d *= 2;
            if (d > 9) {
                d -= 9;
            }
        }
        soma += d;
        dobrar = !dobrar;
    }
    return soma % 10 == 0;
}

bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}

std::string NomeControle(unsigned char c) {
    static const char* const nomes[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    if (c < 32) {
        return std::string("[") + nomes[c] + "]";
    }
    return c == 127 ? "[DEL]" : std::string(1, static_cast<char>(c));
}

std::string TraduzirNaoImprimiveis(const std::string& Texto) {
    std::string resultado;
    for (char c : Texto) {
        resultado += NomeControle(static_cast<unsigned char>(c));
    }
    return resultado;
}

std::string SemAspas(std::string Texto) {
    if (!Texto.empty() && Texto.front() == '"') {
        Texto.erase(0, 1);
    }
    if (!Texto.empty() && Texto.back() == '"') {
        Texto.pop_back();
    }
    return Texto;
}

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

void GravarBytes(const std::string& NomeArquivo, const std::string& Bytes, bool Acrescentar,
                 bool DoFlushToDisk, bool SomenteDono) {
    const std::string caminho = CaminhoArquivoTEF(NomeArquivo);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Acrescentar ? O_APPEND : O_TRUNC);
    const int fd = ::open(caminho.c_str(), flags, SomenteDono ? 0600 : 0644);
    if (fd < 0) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
    if (SomenteDono) {
        ::fchmod(fd, 0600);
    }
    size_t escrito = 0;
    bool ok = true;
    while (escrito < Bytes.size()) {
        const ssize_t n = ::write(fd, Bytes.data() + escrito, Bytes.size() - escrito);
        if (n <= 0) {
            ok = false;
            break;
        }
        escrito += static_cast<size_t>(n);
    }
    if (ok && DoFlushToDisk) {
        ok = ::fsync(fd) == 0;
    }
    ::close(fd);
    if (!ok) {
        throw EIpeTEFDArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo);
    }
}

} // namespace

std::string MascararNumerosCartao(const std::string& Texto) {
    std::string resultado;
    size_t i = 0;
    while (i < Texto.size()) {
        if (!EhDigito(Texto[i])) {
            resultado += Texto[i++];
            continue;
        }
        size_t fim = i;
        while (fim < Texto.size() && EhDigito(Texto[fim])) {
            ++fim;
        }
        const std::string digitos = Texto.substr(i, fim - i);
        if (digitos.size() >= 13 && digitos.size() <= 19 && PassaLuhn(digitos)) {
            resultado += std::string(digitos.size() - 4, '*') + digitos.substr(digitos.size() - 4);
        } else {
            resultado += digitos;
        }
        i = fim;
    }
    return resultado;
}

std::string CaminhoArquivoTEF(const std::string& NomeArquivo) {
    return NativePath(NomeArquivo).string();
}

bool ArquivoTEFExiste(const std::string& NomeArquivo) {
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
        const int p = Pos(" = ", fLinha + " ");
        return Copy(fLinha, 1, p - 1);
    }
    if (fIdentificacao != 0) {
        return ChaveTEF(fIdentificacao, fSequencia);
    }
    return "";
}

void TIpeTEFDLinha::SetLinha(const std::string& Valor) {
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
    if (hifen == 0 || hifen < 5) {
        hifen = 4;
    }
    fIdentificacao = static_cast<std::int16_t>(StrToIntDef(Copy(chave, 1, hifen - 1), 0));
    fSequencia = static_cast<std::int16_t>(StrToIntDef(Copy(chave, hifen + 1, 3), 0));
    fIpeTEFDLinhaInformacao.SetAsString(Copy(Valor, p + 3, static_cast<int>(Valor.size())));
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDArquivo

void TIpeTEFDArquivo::AdicionarLinha(const std::string& Linha) {
    auto it = std::lower_bound(
        fStringList.begin(), fStringList.end(), Linha,
        [](const std::string& a, const std::string& b) { return CompararSemCaixa(a, b) < 0; });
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
    GravarBytes(NomeArquivo, Utf8ToWin1252(Texto()), false, DoFlushToDisk, SomenteDono);
}

void TIpeTEFDArquivo::LeArquivo(const std::string& NomeArquivo) {
    Clear();
    if (!ArquivoTEFExiste(NomeArquivo)) {
        throw EIpeTEFDArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
    }
    std::ifstream arquivo(CaminhoArquivoTEF(NomeArquivo), std::ios::binary);
    std::stringstream bytes;
    bytes << arquivo.rdbuf();
    for (const auto& linha : DividirLinhas(Win1252ToUtf8(bytes.str()))) {
        AdicionarLinha(linha);
    }
}

void TIpeTEFDArquivo::ApagarChave(const std::string& Prefixo) {
    for (auto it = fStringList.begin(); it != fStringList.end(); ++it) {
        if (it->compare(0, Prefixo.size(), Prefixo) == 0) {
            fStringList.erase(it);
            return;
        }
    }
}

void TIpeTEFDArquivo::GravaInformacao(const std::string& Chave, const std::string& Informacao) {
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

int TIpeTEFDArquivo::LocalizarLinha(std::int16_t Identificacao, std::int16_t Sequencia) const {
    const std::string prefixo = ChaveTEF(Identificacao, Sequencia) + " = ";
    for (size_t i = 0; i < fStringList.size(); ++i) {
        if (fStringList[i].compare(0, prefixo.size(), prefixo) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TIpeTEFDLinha& TIpeTEFDArquivo::GetLinha(int Index) {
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
    fIpeTEFDLinha.SetLinha(ChaveTEF(Identificacao, Sequencia) + " = ");
    return fIpeTEFDLinha;
}

TIpeInformacao& TIpeTEFDArquivo::LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia) {
    return LeLinha(Identificacao, Sequencia).Informacao();
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDReq

void TIpeTEFDReq::Clear() {
    fConteudo.Clear();
    fHeader.clear();
    fID = 0;
}

void TIpeTEFDReq::GravaInformacao(std::int16_t Identificacao, std::int16_t Sequencia,
                                  const std::string& Informacao) {
    fConteudo.GravaInformacao(Identificacao, Sequencia, Informacao);
}

void TIpeTEFDReq::GravaTexto(std::int16_t Identificacao, const std::string& Texto) {
    fConteudo.GravaInformacao(Identificacao, 0, Texto);
}

void TIpeTEFDReq::SetHeader(const std::string& Valor) {
    fHeader = Valor;
    GravaTexto(0, Valor);
}

void TIpeTEFDReq::SetID(std::int32_t Valor) {
    fID = Valor;
    fInformacao.SetAsInteger(Valor);
    GravaTexto(1, fInformacao.AsString());
}

void TIpeTEFDReq::SetDocumentoVinculado(const std::string& Valor) {
    fDocumentoVinculado = OnlyDigits(Valor);
    GravaTexto(2, fDocumentoVinculado);
}

void TIpeTEFDReq::SetValorTotal(double Valor) {
    fValorTotal = Valor;
    fInformacao.SetAsFloat(Valor);
    GravaTexto(3, fInformacao.AsString());
}

void TIpeTEFDReq::SetMoeda(std::int32_t Valor) {
    fMoeda = Valor;
    GravaTexto(4, IntToStr(Valor));
}

void TIpeTEFDReq::SetCMC7(const std::string& Valor) {
    fCMC7 = Valor;
    GravaTexto(5, Valor);
}

void TIpeTEFDReq::SetTipoPessoa(char Valor) {
    fTipoPessoa = Valor;
    GravaTexto(6, std::string(1, Valor));
}

void TIpeTEFDReq::SetDocumentoPessoa(const std::string& Valor) {
    fDocumentoPessoa = Valor;
    GravaTexto(7, Valor);
}

void TIpeTEFDReq::SetDataCheque(TDateTime Valor) {
    fDataCheque = Valor;
    fInformacao.SetAsDate(Valor);
    GravaTexto(8, fInformacao.AsString());
}

void TIpeTEFDReq::SetRede(const std::string& Valor) {
    fRede = Valor;
    GravaTexto(10, Valor);
}

void TIpeTEFDReq::SetNSU(const std::string& Valor) {
    fNSU = Trim(Valor);
    GravaTexto(12, fNSU);
}

void TIpeTEFDReq::SetDataHoraTransacaoComprovante(TDateTime Valor) {
    fDataHoraTransacaoComprovante = Valor;
    fInformacao.SetAsDate(Valor);
    GravaTexto(22, fInformacao.AsString());
    fInformacao.SetAsTime(Valor);
    GravaTexto(23, fInformacao.AsString());
}

void TIpeTEFDReq::SetFinalizacao(const std::string& Valor) {
    fFinalizacao = Valor;
    GravaTexto(27, Valor);
}

void TIpeTEFDReq::SetBanco(const std::string& Valor) {
    fBanco = Valor;
    GravaTexto(33, Valor);
}

void TIpeTEFDReq::SetAgencia(const std::string& Valor) {
    fAgencia = Valor;
    GravaTexto(34, Valor);
}

void TIpeTEFDReq::SetAgenciaDC(const std::string& Valor) {
    fAgenciaDC = Valor;
    GravaTexto(35, Valor);
}

void TIpeTEFDReq::SetConta(const std::string& Valor) {
    fConta = Valor;
    GravaTexto(36, Valor);
}

void TIpeTEFDReq::SetContaDC(const std::string& Valor) {
    fContaDC = Valor;
    GravaTexto(37, Valor);
}

void TIpeTEFDReq::SetCheque(const std::string& Valor) {
    fCheque = Valor;
    GravaTexto(38, Valor);
}

void TIpeTEFDReq::SetChequeDC(const std::string& Valor) {
    fChequeDC = Valor;
    GravaTexto(39, Valor);
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDResp

void TIpeTEFDResp::LeArquivo(const std::string& NomeArquivo) {
    Clear();
    fpConteudo.LeArquivo(NomeArquivo);
    ConteudoToProperty();
}

TIpeInformacao& TIpeTEFDResp::LeInformacao(std::int16_t Identificacao, std::int16_t Sequencia) {
    return fpConteudo.LeInformacao(Identificacao, Sequencia);
}

void TIpeTEFDResp::Assign(const TIpeTEFDResp& Source) {
    fpConteudo.Assign(Source.fpConteudo);
    ConteudoToProperty();
    fpArqBackup = Source.fpArqBackup;
    fpTipoGP = Source.fpTipoGP;
    fpViaClienteReduzida = Source.fpViaClienteReduzida;
}

void TIpeTEFDResp::Clear() {
    const TIpeTEFDTipo tipo = fpTipoGP;
    static_cast<TIpeTEFDRespCampos&>(*this) = TIpeTEFDRespCampos();
    fpTipoGP = tipo;
    fpConteudo.Clear();
    fpParcelas.Clear();
    fpCorrespBancarios.Clear();
}

void TIpeTEFDResp::SetArqBackup(const std::string& Valor) {
    fpArqBackup = Trim(Valor);
}

void TIpeTEFDResp::SetCNFEnviado(bool Valor) {
    fpCNFEnviado = Valor;
    fpConteudo.GravaInformacao(899, 1, Valor ? "S" : "N");
}

void TIpeTEFDResp::SetIndiceFPG_ECF(const std::string& Valor) {
    fpIndiceFPG_ECF = Valor;
    fpConteudo.GravaInformacao(899, 2, Valor);
}

void TIpeTEFDResp::SetOrdemPagamento(std::int32_t Valor) {
    fpOrdemPagamento = Valor;
    fpConteudo.GravaInformacao(899, 3, IntToStr(Valor));
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespTXT

struct TIpeTEFDRespTXT::TEstadoLeitura {
    bool TemParcelas = false;
    bool ComprovanteNumerado = false;
    bool ViaClienteReduzidaLida = false;
    bool ViaClienteLida = false;
    bool ViaEstabelecimentoLida = false;
};

bool TIpeTEFDRespTXT::TransacaoAprovada() const {
    const std::string status = Trim(fpStatusTransacao);
    int numero = 0;
    if (TryStrToInt(status, numero)) {
        return numero == 0;
    }
    return UpperCase(status) == "P1";
}

void TIpeTEFDRespTXT::ConteudoToProperty() {
    fpDataHoraTransacaoComprovante = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    TEstadoLeitura estado;
    for (int i = 0; i < fpConteudo.Count(); ++i) {
        LerLinha(fpConteudo.GetLinha(i), estado);
    }
    LerParcelas(estado.TemParcelas);
    DerivarTipoTransacao();
}

void TIpeTEFDRespTXT::LerLinha(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado) {
    TIpeInformacao& info = Linha.Informacao();
    const std::string& texto = info.AsString();
    const int seq = Linha.Sequencia();
    switch (Linha.Identificacao()) {
    case 0:
        fpHeader = texto;
        break;
    case 1:
        fpID = info.AsInteger();
        break;
    case 2:
        fpDocumentoVinculado = texto;
        break;
    case 3:
        fpValorTotal = info.AsFloat();
        break;
    case 4:
        fpMoeda = info.AsInteger();
        break;
    case 5:
        fpCMC7 = texto;
        break;
    case 6:
        fpTipoPessoa = texto.empty() ? ' ' : texto[0];
        break;
    case 7:
        fpDocumentoPessoa = texto;
        break;
    case 8:
        fpDataCheque = info.AsDate();
        break;
    case 9:
        fpStatusTransacao = texto;
        break;
    case 10:
        if (seq == 0) {
            fpRede = texto;
        } else if (seq == 4) {
            fpBin = texto;
        } else if (seq == 5) {
            fpNFCeSAT.UltimosQuatroDigitos = texto;
        }
        break;
    case 11:
        fpTipoTransacao = info.AsInteger();
        break;
    case 12:
        fpNSU = texto;
        break;
    case 13:
        fpCodigoAutorizacaoTransacao = texto;
        break;
    case 14:
        fpNumeroLoteTransacao = info.AsInteger();
        break;
    case 15:
        fpDataHoraTransacaoHost = info.AsTimeStamp();
        break;
    case 16:
        fpDataHoraTransacaoLocal = info.AsTimeStamp();
        break;
    case 17:
        fpTipoParcelamento = info.AsInteger();
        fpParceladoPor = fpTipoParcelamento == 0   ? parcLoja
                         : fpTipoParcelamento == 1 ? parcADM
                                                   : parcNenhum;
        break;
    case 18:
        fpQtdParcelas = info.AsInteger();
        break;
    case 19:
        Estado.TemParcelas = true;
        break;
    case 22:
        fpDataHoraTransacaoComprovante += info.AsDate();
        break;
    case 23:
        fpDataHoraTransacaoComprovante += info.AsTime();
        break;
    case 24:
        fpDataPreDatado = info.AsDate();
        break;
    case 25:
        fpNSUTransacaoCancelada = texto;
        break;
    case 26:
        fpDataHoraTransacaoCancelada = info.AsTimeStamp();
        break;
    case 27:
        fpFinalizacao = texto;
        break;
    case 28:
    case 29:
    case 710:
    case 711:
    case 712:
    case 713:
    case 714:
    case 715:
        LerComprovante(Linha, Estado);
        break;
    case 30:
        fpTextoEspecialOperador = texto;
        break;
    case 31:
        fpTextoEspecialCliente = texto;
        break;
    case 32:
        fpAutenticacao = texto;
        break;
    case 33:
        fpBanco = texto;
        break;
    case 34:
        fpAgencia = texto;
        break;
    case 35:
        fpAgenciaDC = texto;
        break;
    case 36:
        fpConta = texto;
        break;
    case 37:
        fpContaDC = texto;
        break;
    case 38:
        fpCheque = texto;
        break;
    case 39:
        fpChequeDC = texto;
        break;
    case 40:
        fpNomeAdministradora = texto;
        break;
    case 131:
        fpInstituicao = texto;
        break;
    case 132:
        fpCodigoBandeiraPadrao = texto;
        break;
    case 136:
        fpBin = texto;
        break;
    case 300:
        if (seq == 1) {
            fpNFCeSAT.DataExpiracao = texto;
        } else if (seq == 2) {
            fpNFCeSAT.DonoCartao = texto;
        }
        break;
    case 600:
        fpNFCeSAT.CNPJCredenciadora = texto;
        break;
    case 601:
        fpNFCeSAT.Bandeira = texto;
        break;
    case 602:
        fpNFCeSAT.Autorizacao = texto;
        break;
    case 603:
        fpNFCeSAT.CodCredenciadora = texto;
        break;
    case 707:
        fpValorOriginal = info.AsFloat();
        break;
    case 708:
        fpSaque = info.AsFloat();
        break;
    case 709:
        fpDesconto = info.AsFloat();
        break;
    case 899:
        switch (seq) {
        case 1:
            fpCNFEnviado = UpperCase(texto) == "S";
            break;
        case 2:
            fpIndiceFPG_ECF = texto;
            break;
        case 3:
            fpOrdemPagamento = info.AsInteger();
            break;
        case 103:
            fpValorTotal += info.AsFloat();
            break;
        case 500:
            fpIdPagamento = info.AsInteger();
            break;
        case 501:
            fpIdRespostaFiscal = info.AsInteger();
            break;
        case 502:
            fpSerialPOS = texto;
            break;
        case 503:
            fpEstabelecimento = texto;
            break;
        default:
            break;
        }
        break;
    case 999:
        fpTrailer = texto;
        break;
    default:
        break;
    }
}

void TIpeTEFDRespTXT::LerComprovante(TIpeTEFDLinha& Linha, TEstadoLeitura& Estado) {
    TIpeInformacao& info = Linha.Informacao();
    const int numero = info.AsInteger();
    switch (Linha.Identificacao()) {
    case 28:
        if (!Estado.ViaClienteReduzidaLida && !Estado.ViaClienteLida) {
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        if (!Estado.ViaEstabelecimentoLida) {
            fpImagemComprovante2aVia.clear();
        }
        if (Linha.Sequencia() == 1) {
            Estado.ComprovanteNumerado = true;
            fpImagemComprovante1aVia.clear();
            fpImagemComprovante2aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 29: {
        const std::string linha = SemAspas(info.AsString());
        if (Estado.ComprovanteNumerado) {
            if (Linha.Sequencia() > fpQtdLinhasComprovante) {
                fpImagemComprovante2aVia.push_back(linha);
            } else {
                fpImagemComprovante1aVia.push_back(linha);
            }
        } else {
            if (!Estado.ViaClienteReduzidaLida && !Estado.ViaClienteLida) {
                fpImagemComprovante1aVia.push_back(linha);
            }
            if (!Estado.ViaEstabelecimentoLida) {
                fpImagemComprovante2aVia.push_back(linha);
            }
        }
        break;
    }
    case 710:
        if (numero > 0 && fpViaClienteReduzida) {
            Estado.ViaClienteReduzidaLida = true;
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 711:
        if (Estado.ViaClienteReduzidaLida) {
            fpImagemComprovante1aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    case 712:
        if (numero > 0 && !fpViaClienteReduzida) {
            Estado.ViaClienteLida = true;
            fpImagemComprovante1aVia.clear();
            fpQtdLinhasComprovante = numero;
        }
        break;
    case 713:
        if (Estado.ViaClienteLida) {
            fpImagemComprovante1aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    case 714:
        if (numero > 0) {
            Estado.ViaEstabelecimentoLida = true;
            fpImagemComprovante2aVia.clear();
        }
        break;
    case 715:
        if (Estado.ViaEstabelecimentoLida) {
            fpImagemComprovante2aVia.push_back(SemAspas(info.AsString()));
        }
        break;
    default:
        break;
    }
}

void TIpeTEFDRespTXT::LerParcelas(bool TemParcelas) {
    fpParcelas.Clear();
    if (!TemParcelas || fpQtdParcelas <= 0) {
        return;
    }
    // A line's sequence has three digits: instalments beyond 999 have no lines to read, and a
    // count read from the file must not make the reading loop without end.
    constexpr int UltimaSequencia = 999;
    for (int i = 1; i <= std::min(fpQtdParcelas, UltimaSequencia); ++i) {
        auto parcela = std::make_unique<TIpeTEFDRespParcela>();
        const auto seq = static_cast<std::int16_t>(i);
        parcela->Vencimento = fpConteudo.LeInformacao(19, seq).AsDate();
        parcela->Valor = fpConteudo.LeInformacao(20, seq).AsFloat();
        parcela->NSUParcela = fpConteudo.LeInformacao(21, seq).AsString();
        fpParcelas.Add(std::move(parcela));
    }
}

void TIpeTEFDRespTXT::DerivarTipoTransacao() {
    const int t = fpTipoTransacao;
    fpDebito = (t >= 20 && t <= 25) || t == 40;
    fpCredito = t >= 10 && t <= 12;
    switch (t) {
    case 10:
    case 20:
    case 23:
        fpTipoOperacao = opAvista;
        break;
    case 11:
    case 12:
    case 22:
        fpTipoOperacao = opParcelado;
        break;
    case 21:
    case 24:
    case 25:
        fpTipoOperacao = opPreDatado;
        fpDataPreDatado = fpConteudo.LeInformacao(24, 0).AsDate();
        break;
    case 40:
        fpTipoOperacao = opParcelado;
        fpParceladoPor = parcADM;
        break;
    default:
        fpTipoOperacao = opOutras;
        break;
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespostasPendentes

double TIpeTEFDRespostasPendentes::TotalPago() const {
    double total = 0;
    for (const auto& resp : *this) {
        total += resp->ValorTotal() - resp->Saque();
    }
    return ArredondaTEF(total);
}

double TIpeTEFDRespostasPendentes::TotalDesconto() const {
    double total = 0;
    for (const auto& resp : *this) {
        total += resp->Desconto();
    }
    return ArredondaTEF(-total);
}

double TIpeTEFDRespostasPendentes::SaldoRestante() const {
    double registrar = 0;
    for (const auto& resp : *this) {
        if (resp->OrdemPagamento() == 0) {
            registrar += resp->ValorTotal() - resp->Saque() + resp->Desconto();
        }
    }
    return ArredondaTEF(SaldoAPagar - ArredondaTEF(registrar));
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDClass

namespace {

std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta>& FabricasResposta() {
    static std::map<TIpeTEFDTipo, TIpeTEFDClass::TFabricaResposta> fabricas;
    return fabricas;
}

// Clears a wait flag however the wait ends.
class TEsperaEmCurso {
public:
    explicit TEsperaEmCurso(bool& Flag) : fFlag(Flag) { fFlag = true; }
    ~TEsperaEmCurso() { fFlag = false; }
    TEsperaEmCurso(const TEsperaEmCurso&) = delete;
    TEsperaEmCurso& operator=(const TEsperaEmCurso&) = delete;

private:
    bool& fFlag;
};

} // namespace

void TIpeTEFDClass::RegistrarClasseResposta(TIpeTEFDTipo Tipo, TFabricaResposta Fabrica) {
    FabricasResposta()[Tipo] = std::move(Fabrica);
}

std::unique_ptr<TIpeTEFDResp> TIpeTEFDClass::CriarResposta(TIpeTEFDTipo Tipo) {
    const auto it = FabricasResposta().find(Tipo);
    auto resposta =
        it != FabricasResposta().end() ? it->second() : std::make_unique<TIpeTEFDRespTXT>();
    resposta->SetTipoGP(Tipo);
    return resposta;
}

TIpeTEFDClass::TIpeTEFDClass(TIpeTEFD* AOwner) : fOwner(AOwner) {
    if (AOwner == nullptr) {
        throw EIpeTEFDErro("TIpeTEFDClass deve ser criado por TIpeTEFD");
    }
    fpIDSeq = SegundosEntreTEF(Now(), DateOf(Now()));
    fpReq = std::make_unique<TIpeTEFDReq>();
    fpResp = std::make_unique<TIpeTEFDResp>();
    fOwner->SetEstadoReq(reqNenhum);
    fOwner->SetEstadoResp(respNenhum);
}

TIpeTEFDClass::~TIpeTEFDClass() = default;

void TIpeTEFDClass::SubstituirResposta(std::unique_ptr<TIpeTEFDResp> Resposta) {
    fpResp = std::move(Resposta);
}

void TIpeTEFDClass::SetInicializado(bool Valor) {
    if (Valor) {
        Inicializar();
    } else {
        DesInicializar();
    }
}

void TIpeTEFDClass::SetArqTemp(const std::string& Valor) {
    fArqTmp = Trim(Valor);
}
void TIpeTEFDClass::SetArqReq(const std::string& Valor) {
    fArqReq = Trim(Valor);
}
void TIpeTEFDClass::SetArqSTS(const std::string& Valor) {
    fArqSTS = Trim(Valor);
}
void TIpeTEFDClass::SetArqResp(const std::string& Valor) {
    fArqResp = Trim(Valor);
}
void TIpeTEFDClass::SetGPExeName(const std::string& Valor) {
    fGPExeName = Trim(Valor);
}

void TIpeTEFDClass::GravaLog(const std::string& ALogLine, bool Traduz) {
    try {
        const std::string linha =
            MascararNumerosCartao(Traduz ? TraduzirNaoImprimiveis(ALogLine) : ALogLine);
        bool tratado = false;
        if (Owner().OnGravarLog) {
            Owner().OnGravarLog(fpTipo, linha, tratado);
        }
        if (tratado || fArqLOG.empty()) {
            return;
        }
        const std::string texto =
            "-- " + FormatDateTime("dd/mm hh:nn:ss:zzz", Now(), TFormatSettings::Brazilian()) +
            " - " + linha + "\r\n";
        GravarBytes(fArqLOG, Utf8ToWin1252(texto), true, false, true);
    } catch (...) {
        // A log that cannot be written never stops a card operation.
    }
}

void TIpeTEFDClass::VerificaInicializado() const {
    if (!fpInicializado) {
        throw EIpeTEFDGPNaoInicializado("Gerenciador Padrão: " + fName + " não foi inicializado");
    }
}

void TIpeTEFDClass::Inicializar() {
    if (fpInicializado) {
        return;
    }
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqSTS);
    fpInicializado = true;
    GravaLog(fName + " Inicializado");
    if (ArquivoTEFExiste(fArqResp)) {
        fpResp->LeArquivo(fArqResp);
        const std::string status = UpperCase(Trim(fpResp->LeInformacao(9, 0).AsString()));
        if (ItemNaLista(status, "FF|101", '|')) {
            ApagarArquivo(fArqResp);
        }
        fpResp->Clear();
    }
    VerificarTransacoesPendentesClass(Owner().ConfirmarAntesDosComprovantes);
    VerificaAtivo();
}

void TIpeTEFDClass::DesInicializar() {
    fpInicializado = false;
    GravaLog(fName + " DesInicializado");
}

void TIpeTEFDClass::VerificaAtivo() {
    try {
        ATV();
    } catch (const EIpeTEFDGPNaoResponde&) {
        if (!AutoAtivarGP) {
            return;
        }
        Owner().DoExibeMsg(opmOK,
                           "O Gerenciador Padrão não está ativo e será ativado automaticamente!");
        AtivarGP();
        ATV();
    }
}

void TIpeTEFDClass::AtivarGP() {
    if (fGPExeName.empty()) {
        throw EIpeTEFDErro("Nome do executável do Gerenciador Padrão não definido");
    }
    VerificaInicializado();
    if (!Owner().Ambiente().IniciarPrograma(CaminhoArquivoTEF(fGPExeName))) {
        GravaLog(fName + " AtivarGP: não foi possível iniciar " + fGPExeName);
    }
    Owner().Ambiente().Sleep(2000);
    Owner().RestaurarFocoAplicacao();
}

void TIpeTEFDClass::IniciarRequisicao(const std::string& AHeader, int AID) {
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    GravaLog(fName + " IniciarRequisicao: " + AHeader);
    VerificaInicializado();
    if ((AHeader == "CRT" || AHeader == "CHQ") && Owner().MultiplosCartoes()) {
        ConfirmarTransacoesAnteriores();
    }
    if (AHeader != "ATV") {
        VerificaAtivo();
    }
    Owner().SetEstadoReq(reqIniciando);
    fpReq->Clear();
    fpResp->Clear();
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqReq);
    ApagarArquivo(fArqResp);
    ApagarArquivo(fArqSTS);
    fpIDSeq = AID >= 1 ? AID : fpIDSeq + 1;
    fpReq->SetHeader(AHeader);
    fpReq->SetID(fpIDSeq);
    fpReq->Conteudo().GravarArquivo(fArqTmp);
}

void TIpeTEFDClass::AdicionarIdentificacao() {
    TIpeTEFDIdentificacao& ident = Owner().Identificacao();
    bool escrita = false;
    if (!(ident.NomeAplicacao() + ident.VersaoAplicacao()).empty()) {
        fpReq->GravaInformacao(701, 0, Trim(ident.NomeAplicacao() + " " + ident.VersaoAplicacao()));
        escrita = true;
    }
    if (!ident.RegistroCertificacao().empty()) {
        fpReq->GravaInformacao(738, 0, ident.RegistroCertificacao());
        escrita = true;
    }
    if (!ident.RazaoSocial().empty()) {
        fpReq->GravaInformacao(716, 0, ident.RazaoSocial());
        escrita = true;
    }
    const TIpeTEFD& dono = Owner();
    int capacidades = 0;
    if (dono.AutoEfetuarPagamento()) {
        if (dono.SuportaSaque && !dono.SuportaDesconto) {
            capacidades = 1;
        } else if (dono.SuportaDesconto && !dono.SuportaSaque) {
            capacidades = 2;
        }
    } else {
        capacidades = (dono.SuportaSaque ? 1 : 0) + (dono.SuportaDesconto ? 2 : 0) +
                      (dono.SuportaReajusteValor ? 64 : 0);
    }
    if (escrita && capacidades >= 1) {
        fpReq->GravaInformacao(706, 0, IntToStr(capacidades));
    }
}

void TIpeTEFDClass::EsperarPasso(const std::string& Arquivo, TDateTime Inicio, bool& Interromper) {
    Owner().Ambiente().Sleep(Owner().EsperaSleep());
    Owner().Ambiente().ProcessarMensagens();
    if (Owner().OnAguardaResp) {
        Owner().OnAguardaResp(Arquivo, SegundosEntreTEF(Now(), Inicio), Interromper);
    }
}

void TIpeTEFDClass::AvisarFimEspera(const std::string& Arquivo, bool& Interromper) {
    if (Owner().OnAguardaResp) {
        Owner().OnAguardaResp(Arquivo, -1, Interromper);
    }
}

void TIpeTEFDClass::FinalizarRequisicao() {
    VerificarIniciouRequisicao();
    const std::string header = fpReq->Header();
    const std::string prefixo = fName + " FinalizarRequisicao: " + header;
    Owner().SetEstadoReq(reqCriandoArquivo);
    if (Owner().OnAntesFinalizarRequisicao) {
        Owner().OnAntesFinalizarRequisicao(*fpReq);
    }
    GravaLog(prefixo + ", Fechando arquivo: " + fArqTmp);
    fpReq->GravaInformacao(999, 999, "0");
    fpReq->Conteudo().GravarArquivo(fArqTmp, true);
    if (LogDebug) {
        GravaLog(fpReq->Conteudo().Texto());
    }
    GravaLog(prefixo + ", Renomeando: " + fArqTmp + " para: " + fArqReq);
    std::error_code ec;
    fs::rename(CaminhoArquivoTEF(fArqTmp), CaminhoArquivoTEF(fArqReq), ec);
    if (ec) {
        throw EIpeTEFDArquivo("Erro ao Renomear:\r\n" + fArqTmp + "para:" + "\r\n" + fArqReq);
    }

    Owner().SetEstadoReq(reqAguardandoResposta);
    const TDateTime inicio = Now();
    const TDateTime limite = inicio + EsperaSTS / 86400.0;
    bool interromper = false;
    bool recebido = false;
    {
        TEsperaEmCurso espera(fpAguardandoResposta);
        GravaLog(prefixo + ", Aguardando: " + fArqSTS);
        do {
            EsperarPasso(fArqSTS, inicio, interromper);
            recebido = ArquivoTEFExiste(fArqSTS);
        } while (!recebido && Now() <= limite && !interromper);
        GravaLog(prefixo + ", Fim da Espera de: " + fArqSTS + " " +
                 (recebido ? "Recebido" : "Não recebido"));
    }
    AvisarFimEspera(fArqSTS, interromper);

    if (!recebido) {
        // A request no client took is withdrawn: a client program started later must not
        // carry out an operation nobody waits for any more.
        try {
            ApagarArquivo(fArqReq);
        } catch (const EIpeTEFDArquivo&) {
        }
        throw EIpeTEFDGPNaoResponde("O gerenciador padrão " + fName + " não está ativo !");
    }
    Owner().SetEstadoReq(reqConferindoResposta);
    GravaLog(prefixo + ", Verificando conteudo de: " + fArqSTS);
    fpResp->LeArquivo(fArqSTS);
    ApagarArquivo(fArqTmp);
    ApagarArquivo(fArqSTS);
    if (VerificarRespostaRequisicao()) {
        Owner().SetEstadoReq(reqFinalizada);
        return;
    }
    ApagarArquivo(fArqResp);
    fpReq->Clear();
    fpResp->Clear();
    throw EIpeTEFDSTSInvalido("Falha na comunicação com o Gereciador Padrão: " + fName);
}

bool TIpeTEFDClass::VerificarRespostaRequisicao() {
    if (dynamic_cast<TIpeTEFDRespTXT*>(fpResp.get()) == nullptr) {
        return true;
    }
    return fpResp->Header() == fpReq->Header() && fpResp->ID() == fpReq->ID() &&
           !fpResp->Trailer().empty();
}

void TIpeTEFDClass::LerRespostaRequisicao() {
    VerificarIniciouRequisicao();
    fpResp->Clear();
    const std::string header = fpReq->Header();
    if (header != "CNF" && header != "ATV" && Owner().TecladoBloqueado()) {
        Owner().BloquearMouseTeclado(false);
    }
    Owner().SetEstadoResp(respAguardandoResposta);
    const std::string prefixo = fName + " LerRespostaRequisicao: " + header;
    bool interromper = false;
    bool valida = false;
    while (!valida && !interromper) {
        const TDateTime inicio = Now();
        bool recebido = false;
        {
            TEsperaEmCurso espera(fpAguardandoResposta);
            GravaLog(prefixo + ", Aguardando: " + fArqResp);
            do {
                EsperarPasso(fArqResp, inicio, interromper);
                recebido = ArquivoTEFExiste(fArqResp);
            } while (!recebido && !interromper);
            GravaLog(prefixo + ", Fim da Espera de: " + fArqResp + " " +
                     (recebido ? "Recebido" : "Não recebido"));
        }
        AvisarFimEspera(fArqResp, interromper);
        GravaLog(prefixo + ", Verificando conteudo de: " + fArqResp);
        fpResp->LeArquivo(fArqResp);
        valida = VerificarRespostaRequisicao();
        if (!valida) {
            GravaLog(prefixo + ", Arquivo inválido desprezado: \"" + fArqResp + "\"" + "\r\n" +
                     fpResp->Conteudo().Texto());
            fpResp->Clear();
            ApagarArquivo(fArqResp);
        } else if (LogDebug) {
            GravaLog(fpResp->Conteudo().Texto());
        }
    }
    fpResp->SetTipoGP(fpTipo);
    ApagarArquivo(fArqReq);
}

void TIpeTEFDClass::FinalizarResposta(bool ApagarArqResp) {
    Owner().SetEstadoResp(respConcluida);
    GravaLog(fName + " FinalizarResposta: " + fpReq->Header());
    if (ApagarArqResp) {
        ApagarArquivo(fArqResp);
    }
    fpReq->Clear();
    fpResp->Clear();
}

void TIpeTEFDClass::VerificarIniciouRequisicao() {
    if (fpReq->Header().empty()) {
        throw EIpeTEFDErro("Nenhuma Requisição Iniciada");
    }
}

void TIpeTEFDClass::VerificarTransacaoPagamento(double Valor) {
    TIpeTEFD& dono = Owner();
    if (ArredondaTEF(Valor) <= 0) {
        throw EIpeTEFDErro("Valor inválido");
    }
    const char estado = dono.EstadoECF();
    if (estado != 'V' && estado != 'P' && estado != 'N') {
        throw EIpeTEFDErro(
            "ECF deve estar em Estado de \"Venda\", \"Pagamento\" ou \"Não Fiscal\"");
    }
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    pendentes.SaldoAPagar =
        dono.InfoECFAsDouble(ineSubTotal) - dono.InfoECFAsDouble(ineTotalAPagar, 0);
    const double saldo = pendentes.SaldoRestante();
    if (dono.TrocoMaximo <= 0) {
        if (ArredondaTEF(Valor) > saldo) {
            throw EIpeTEFDErro("Operação TEF deve ser limitada ao Saldo restante a Pagar");
        }
    } else if (Valor - (saldo + dono.TrocoMaximo) > 0.01) {
        throw EIpeTEFDErro("Operação TEF permite Troco Máximo de R$ " +
                           FormatarValorTEF("0.00", dono.TrocoMaximo));
    }
    const int maximo = dono.NumeroMaximoCartoes();
    if (dono.MultiplosCartoes() && maximo > 0) {
        const std::string limite =
            "Multiplos Cartões Limitado a " + IntToStr(maximo) + " operações.";
        if (pendentes.Count() >= maximo) {
            throw EIpeTEFDErro(limite);
        }
        if (dynamic_cast<TIpeTEFDClassTXT*>(this) != nullptr && ArredondaTEF(Valor) != saldo &&
            maximo - pendentes.Count() < 2) {
            throw EIpeTEFDErro(limite + "\r\n" +
                               "Esta Operação TEF deve ser igual ao Saldo a Pagar");
        }
    }
}

void TIpeTEFDClass::ATV() {
    IniciarRequisicao("ATV");
    FinalizarRequisicao();
}

bool TIpeTEFDClass::ADM() {
    IniciarRequisicao("ADM");
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

bool TIpeTEFDClass::CRT(double Valor, const std::string& IndiceFPG_ECF,
                        const std::string& DocumentoVinculado, int Moeda) {
    VerificarTransacaoPagamento(Valor);
    IniciarRequisicao("CRT");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetMoeda(Moeda);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDClass::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                        const std::string& DocumentoVinculado, const std::string& CMC7,
                        char TipoPessoa, const std::string& DocumentoPessoa, TDateTime DataCheque,
                        const std::string& Banco, const std::string& Agencia,
                        const std::string& AgenciaDC, const std::string& Conta,
                        const std::string& ContaDC, const std::string& Cheque,
                        const std::string& ChequeDC) {
    VerificarTransacaoPagamento(Valor);
    IniciarRequisicao("CHQ");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetCMC7(CMC7);
    if (TipoPessoa != ' ') {
        fpReq->SetTipoPessoa(TipoPessoa);
    }
    fpReq->SetDocumentoPessoa(DocumentoPessoa);
    fpReq->SetDataCheque(DataCheque);
    fpReq->SetBanco(Banco);
    fpReq->SetAgencia(Agencia);
    fpReq->SetAgenciaDC(AgenciaDC);
    fpReq->SetConta(Conta);
    fpReq->SetContaDC(ContaDC);
    fpReq->SetCheque(Cheque);
    fpReq->SetChequeDC(ChequeDC);
    fpReq->SetMoeda(0);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    if (fpResp->QtdLinhasComprovante() < 1 && Trim(fpResp->StatusTransacao()) == "0") {
        ProcessarResposta();
    }
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TIpeTEFDClass::CNC() {
    auto copia = CriarResposta(fpTipo);
    copia->Assign(*fpResp);
    IniciarRequisicao("CNC");
    fpReq->SetDocumentoVinculado(copia->DocumentoVinculado());
    fpReq->SetValorTotal(copia->ValorTotal());
    fpReq->SetCMC7(copia->CMC7());
    if (copia->TipoPessoa() != ' ') {
        fpReq->SetTipoPessoa(copia->TipoPessoa());
    }
    fpReq->SetDocumentoPessoa(copia->DocumentoPessoa());
    fpReq->SetDataCheque(copia->DataCheque());
    fpReq->SetRede(copia->Rede());
    fpReq->SetNSU(copia->NSU());
    fpReq->SetDataHoraTransacaoComprovante(copia->DataHoraTransacaoComprovante());
    fpReq->SetBanco(copia->Banco());
    fpReq->SetAgencia(copia->Agencia());
    fpReq->SetAgenciaDC(copia->AgenciaDC());
    fpReq->SetConta(copia->Conta());
    fpReq->SetContaDC(copia->ContaDC());
    fpReq->SetCheque(copia->Cheque());
    fpReq->SetChequeDC(copia->ChequeDC());
    fpReq->SetMoeda(copia->Moeda());
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

bool TIpeTEFDClass::CNC(const std::string& Rede, const std::string& NSU,
                        TDateTime DataHoraTransacao, double Valor) {
    IniciarRequisicao("CNC");
    fpReq->SetValorTotal(Valor);
    fpReq->SetRede(Rede);
    fpReq->SetNSU(NSU);
    fpReq->SetDataHoraTransacaoComprovante(DataHoraTransacao);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

void TIpeTEFDClass::CNF(const std::string& Rede, const std::string& NSU,
                        const std::string& Finalizacao, const std::string& DocumentoVinculado) {
    // The arguments may be the current response's own fields, which the request start clears.
    const std::string rede = Rede, nsu = NSU, finalizacao = Finalizacao,
                      documento = DocumentoVinculado;
    IniciarRequisicao("CNF");
    fpReq->SetDocumentoVinculado(documento);
    fpReq->SetRede(rede);
    fpReq->SetNSU(nsu);
    fpReq->SetFinalizacao(finalizacao);
    FinalizarRequisicao();
}

void TIpeTEFDClass::CNF() {
    CNF(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->DocumentoVinculado());
}

void TIpeTEFDClass::NCN(const std::string& Rede, const std::string& NSU,
                        const std::string& Finalizacao, double Valor,
                        const std::string& DocumentoVinculado) {
    const std::string rede = Rede, nsu = NSU, finalizacao = Finalizacao,
                      documento = DocumentoVinculado;
    IniciarRequisicao("NCN");
    fpReq->SetDocumentoVinculado(documento);
    fpReq->SetRede(rede);
    fpReq->SetNSU(nsu);
    fpReq->SetFinalizacao(finalizacao);
    FinalizarRequisicao();
    if (fpTipo == gpTefAuttar) {
        return;
    }
    std::string detalhes;
    if (!rede.empty()) {
        detalhes += "Rede: " + rede + "\r\n";
    }
    if (!nsu.empty()) {
        detalhes += "NSU: " + nsu + "\r\n";
    }
    if (Valor != 0) {
        detalhes += "Valor: " + FormatarValorTEF("0.00", Valor);
    }
    std::string mensagem = "Última Transação TEF foi cancelada";
    if (!detalhes.empty()) {
        mensagem += "\r\n\r\n" + detalhes;
    }
    Owner().DoExibeMsg(opmOK, mensagem);
}

void TIpeTEFDClass::NCN() {
    NCN(fpResp->Rede(), fpResp->NSU(), fpResp->Finalizacao(), fpResp->ValorTotal(),
        fpResp->DocumentoVinculado());
}

bool TIpeTEFDClass::PRE(double Valor, const std::string& DocumentoVinculado, int Moeda) {
    IniciarRequisicao("PRE");
    fpReq->SetDocumentoVinculado(DocumentoVinculado);
    fpReq->SetValorTotal(Valor);
    fpReq->SetMoeda(Moeda);
    AdicionarIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    const bool aprovada = fpResp->TransacaoAprovada();
    ProcessarResposta();
    FinalizarResposta(true);
    return aprovada;
}

void TIpeTEFDClass::ProcessarResposta() {
    VerificarIniciouRequisicao();
    GravaLog(fName + " ProcessarResposta: " + fpReq->Header());
    Owner().SetEstadoResp(respProcessando);
    if (fpResp->QtdLinhasComprovante() < 1) {
        if (!fpResp->TextoEspecialOperador().empty()) {
            Owner().DoExibeMsg(opmOK, fpResp->TextoEspecialOperador());
        }
        return;
    }
    TIpeTEFDRespostasPendentes& pendentes = Owner().RespostasPendentes();
    // This receipt is printed and settled on its own; card payments of the sale already
    // pending stay pending for their own receipts and confirmation.
    auto anteriores = pendentes.Retirar();
    try {
        auto copia = std::make_unique<TIpeTEFDRespTXT>();
        copia->Assign(*fpResp);
        pendentes.Add(std::move(copia));
        ImprimirRelatorio();
        if (Owner().OnDepoisConfirmarTransacoes) {
            Owner().OnDepoisConfirmarTransacoes(pendentes);
        }
        pendentes.Clear();
    } catch (...) {
        pendentes.DevolverNoInicio(std::move(anteriores));
        throw;
    }
    pendentes.DevolverNoInicio(std::move(anteriores));
}

bool TIpeTEFDClass::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    TIpeTEFD& dono = Owner();
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    LerRespostaRequisicao();
    GravaLog(fName + " ProcessarRespostaPagamento: " + fpReq->Header() + " - " +
             IntToStr(fpReq->ID()) + " Indice: " + IndiceFPG_ECF +
             " Valor:" + FormatarValorTEF("0.00", Valor));
    const bool aprovada = fpResp->TransacaoAprovada();
    const bool ultimoPagamento = !(pendentes.SaldoRestante() > Valor);
    if (!aprovada) {
        ProcessarResposta();
        FinalizarResposta(true);
        if (ultimoPagamento && !pendentes.Vazia() &&
            dono.DoExibeMsg(opmYesNo, "Gostaria de continuar a transação com outra(s) forma(s) "
                                      "de pagamento ?") != mrYes) {
            try {
                dono.ComandarECF(opeCancelaCupom);
            } catch (const EIpeTEFDECF&) {
            }
            dono.CancelarTransacoesPendentes();
        }
        return false;
    }

    fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
    std::string backup;
    CopiarResposta(backup);
    auto nova = std::make_unique<TIpeTEFDRespTXT>();
    nova->SetArqRespPendente(dono.ArqResp());
    nova->SetViaClienteReduzida(dono.ImprimirViaClienteReduzida);
    nova->Assign(*fpResp);
    TIpeTEFDResp* pendente = pendentes.Add(std::move(nova));

    if (dono.AutoEfetuarPagamento()) {
        bool registrado = false;
        while (!registrado) {
            const bool tecladoLivre = !dono.TecladoBloqueado();
            try {
                dono.BloquearMouseTeclado(true);
                dono.ECFPagamento(IndiceFPG_ECF, Valor);
                pendentes.SaldoAPagar = ArredondaTEF(pendentes.SaldoAPagar - Valor);
                const bool chequeGerencial = pendente->Header() == "CHQ" && dono.CHQEmGerencial;
                pendente->SetOrdemPagamento(chequeGerencial ? 999 : pendentes.Count() + 1);
                registrado = true;
            } catch (const EIpeTEFDECF&) {
                if (tecladoLivre) {
                    dono.BloquearMouseTeclado(false);
                }
                if (dono.DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                    try {
                        dono.ComandarECF(opeCancelaCupom);
                    } catch (const EIpeTEFDECF&) {
                    }
                    dono.CancelarTransacoesPendentes();
                    return false;
                }
                continue;
            } catch (...) {
                if (tecladoLivre) {
                    dono.BloquearMouseTeclado(false);
                }
                throw;
            }
            if (tecladoLivre) {
                dono.BloquearMouseTeclado(false);
            }
        }
    }
    FinalizarResposta(false);
    if (dono.AutoFinalizarCupom() && pendentes.SaldoRestante() <= 0) {
        dono.FinalizarCupom(false);
        if (pendentes.Vazia()) {
            // The coupon was given up and the payment undone with it.
            return false;
        }
        dono.ImprimirTransacoesPendentes();
    }
    return true;
}

void TIpeTEFDClass::CopiarResposta(std::string& ArqBackup) {
    const fs::path pasta = CaminhoArquivoTEF(Owner().PathBackup());
    std::string arquivo;
    for (int contador = 1;; ++contador) {
        arquivo = (pasta / ("Ipe_" + fName + "_" + PadLeft(IntToStr(contador), 3, '0') + ".tef"))
                      .string();
        if (!ArquivoTEFExiste(arquivo)) {
            break;
        }
    }
    GravaLog(fName + " CopiarResposta: " + fpReq->Header() + " - " + IntToStr(fpReq->ID()) +
             " Arq: " + arquivo);
    fpResp->Conteudo().GravarArquivo(arquivo, true, true);
    fpResp->SetArqBackup(arquivo);
    ArqBackup = arquivo;
}

std::vector<std::string> TIpeTEFDClass::ArquivosBackup() const {
    std::vector<std::string> arquivos;
    const std::string prefixo = "Ipe_" + fName + "_";
    std::error_code ec;
    for (const auto& entrada :
         fs::directory_iterator(CaminhoArquivoTEF(Owner().PathBackup()), ec)) {
        const std::string nome = entrada.path().filename().string();
        if (entrada.is_regular_file() && nome.compare(0, prefixo.size(), prefixo) == 0 &&
            EndsText(".tef", nome)) {
            arquivos.push_back(entrada.path().string());
        }
    }
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

bool TIpeTEFDClass::ImprimirRelatorioUmaVez() {
    TIpeTEFD& dono = Owner();
    dono.LiberarECF(TIpeTEFDCupomAberto::Cancelar);
    const TDateTime inicio = Now();
    bool mensagens = false;
    auto removerMensagens = [&]() {
        if (mensagens) {
            // A report's texts stay at least 5 seconds, whatever EsperaMinimaMensagemFinal says.
            while (SegundosEntreTEF(Now(), inicio) < 5) {
                dono.Ambiente().Sleep(dono.EsperaSleep());
                dono.Ambiente().ProcessarMensagens();
            }
            dono.DoExibeMsg(opmRemoverMsgOperador, "");
            dono.DoExibeMsg(opmRemoverMsgCliente, "");
        }
    };
    try {
        if (!fpResp->TextoEspecialOperador().empty()) {
            dono.DoExibeMsg(opmExibirMsgOperador, fpResp->TextoEspecialOperador());
            mensagens = true;
        }
        if (!fpResp->TextoEspecialCliente().empty()) {
            dono.DoExibeMsg(opmExibirMsgCliente, fpResp->TextoEspecialCliente());
            mensagens = true;
        }
        bool aberto = false;
        for (int via = 1; via <= fpNumVias; ++via) {
            const auto& imagem =
                via == 1 ? fpResp->ImagemComprovante1aVia() : fpResp->ImagemComprovante2aVia();
            if (imagem.empty()) {
                continue;
            }
            if (!aberto) {
                dono.ComandarECF(opeAbreGerencial);
                aberto = true;
            } else {
                if (via != 1) {
                    dono.ComandarECF(opePulaLinhas);
                }
                dono.DoExibeMsg(opmDestaqueVia, "Destaque a " + IntToStr(via) + "ª Via");
            }
            dono.ECFImprimeVia(trGerencial, via, imagem);
        }
        if (aberto) {
            dono.ComandarECF(opeFechaGerencial);
        }
    } catch (...) {
        removerMensagens();
        throw;
    }
    removerMensagens();
    return true;
}

void TIpeTEFDClass::ImprimirRelatorio() {
    VerificarIniciouRequisicao();
    if (fpResp->QtdLinhasComprovante() < 1) {
        return;
    }
    TIpeTEFD& dono = Owner();
    GravaLog(fName + " ImprimirRelatorio: " + fpReq->Header());
    if (fpSalvarArquivoBackup) {
        std::string backup;
        CopiarResposta(backup);
    }
    const std::string backup = fpResp->ArqBackup();
    bool impresso = false;
    dono.BloquearMouseTeclado(true);
    try {
        while (!impresso) {
            try {
                impresso = ImprimirRelatorioUmaVez();
            } catch (const EIpeTEFDECF&) {
            }
            if (!impresso && dono.DoExibeMsg(opmYesNo, MsgErroImpressaoTEF) != mrYes) {
                break;
            }
        }
        while (ArquivoTEFExiste(backup)) {
            try {
                if (impresso) {
                    CNF();
                } else {
                    NCN();
                }
            } catch (...) {
            }
            ApagarArquivo(backup);
        }
    } catch (...) {
        dono.BloquearMouseTeclado(false);
        throw;
    }
    dono.BloquearMouseTeclado(false);
    if (!impresso) {
        throw EIpeTEFDECF("Impressão de Relatório Falhou");
    }
}

void TIpeTEFDClass::VerificarTransacoesPendentesClass(bool aVerificarCupom) {
    if (aVerificarCupom) {
        const char estado = Owner().EstadoECF();
        Owner().SetGPAtual(fpTipo);
        if (estado != 'N' && estado != 'O' && estado != 'P' && estado != 'V') {
            ConfirmarEReimprimirTransacoesPendentes();
            return;
        }
    }
    CancelarTransacoesPendentesClass();
}

void TIpeTEFDClass::ConfirmarEReimprimirTransacoesPendentes() {
    TIpeTEFD& dono = Owner();
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    pendentes.Clear();
    std::string nsus;
    bool algumArquivo = false;
    for (const auto& arquivo : ArquivosBackup()) {
        if (!ArquivoTEFExiste(arquivo)) {
            continue;
        }
        algumArquivo = true;
        fpResp->LeArquivo(arquivo);
        auto resposta = CriarResposta(fpTipo);
        resposta->Assign(*fpResp);
        resposta->SetArqBackup(arquivo);
        CNF();
        const std::string nsu = Trim(resposta->NSU());
        pendentes.Add(std::move(resposta));
        if (!nsu.empty()) {
            nsus += "NSU: " + nsu + "\r\n";
        }
        ApagarArquivo(arquivo);
    }
    if (dono.OnDepoisConfirmarTransacoes && !pendentes.Vazia()) {
        dono.OnDepoisConfirmarTransacoes(pendentes);
    }
    pendentes.Clear();
    if (algumArquivo) {
        dono.DoExibeMsg(opmOK, "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n" +
                                   nsus + "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
    }
}

bool TIpeTEFDClass::MesmaTransacao(TIpeTEFDResp& Tratada, TIpeTEFDResp& Nova) const {
    if (typeid(Tratada) != typeid(TIpeTEFDRespTXT) && fpTipo != gpVeSPague) {
        return Tratada.DocumentoVinculado() == Nova.DocumentoVinculado();
    }
    return Tratada.Rede() == Nova.Rede() && Tratada.NSU() == Nova.NSU() &&
           Tratada.Finalizacao() == Nova.Finalizacao() && Tratada.ValorTotal() == Nova.ValorTotal();
}

void TIpeTEFDClass::CancelarTransacoesPendentesClass() {
    TIpeTEFD& dono = Owner();
    GravaLog(fName + " CancelarTransacoesPendentesClass ");
    std::vector<std::string> arquivos = ArquivosBackup();

    // Unconfirmed and administrative responses first.
    int inferior = 0;
    int superior = static_cast<int>(arquivos.size()) - 1;
    while (superior > inferior) {
        auto resposta = CriarResposta(fpTipo);
        resposta->LeArquivo(arquivos[static_cast<size_t>(superior)]);
        if (!ItemNaLista(resposta->Header(), "CNC,ADM", ',') && resposta->CNFEnviado()) {
            --superior;
        } else {
            std::swap(arquivos[static_cast<size_t>(superior)],
                      arquivos[static_cast<size_t>(inferior)]);
            ++inferior;
        }
    }
    if (ArquivoTEFExiste(fArqResp)) {
        arquivos.push_back(fArqResp);
    }

    TIpeTEFDRespostasPendentes tratadas;
    while (!arquivos.empty()) {
        const std::string arquivo = arquivos.front();
        if (!ArquivoTEFExiste(arquivo)) {
            arquivos.erase(arquivos.begin());
            continue;
        }
        fpResp->LeArquivo(arquivo);
        bool duplicada = false;
        for (const auto& tratada : tratadas) {
            duplicada = duplicada || MesmaTransacao(*tratada, *fpResp);
        }
        if (duplicada) {
            ApagarArquivo(arquivo);
            arquivos.erase(arquivos.begin());
            continue;
        }
        auto nova = CriarResposta(fpTipo);
        nova->Assign(*fpResp);
        if (dono.OnAntesCancelarTransacao) {
            dono.OnAntesCancelarTransacao(*nova);
        }
        if (nova->CNFEnviado() && nova->Header() != "CHQ") {
            if (!CNC()) {
                throw EIpeTEFDErro("CNC nao efetuado");
            }
        } else {
            NCN();
        }
        ApagarArquivo(arquivo);
        arquivos.erase(arquivos.begin());
        tratadas.Add(std::move(nova));
    }
    if (dono.OnDepoisCancelarTransacoes) {
        dono.OnDepoisCancelarTransacoes(tratadas);
    }
    if (fpTipo == gpTefAuttar && !tratadas.Vazia()) {
        dono.DoExibeMsg(opmOK, "Transação TEF não Efetuada Reter o Cupom Fiscal!");
    }
}

void TIpeTEFDClass::ConfirmarTransacoesAnteriores() {
    TIpeTEFD& dono = Owner();
    GravaLog("ConfirmarTransacoesAnteriores");
    for (const auto& resposta : dono.RespostasPendentes()) {
        if (resposta->CNFEnviado() || resposta->TipoGP() != dono.GPAtual() ||
            !ItemNaLista(resposta->Header(), "CRT,CHQ", ',')) {
            continue;
        }
        CNF(resposta->Rede(), resposta->NSU(), resposta->Finalizacao(),
            resposta->DocumentoVinculado());
        resposta->SetCNFEnviado(true);
        if (!resposta->ArqBackup().empty()) {
            resposta->Conteudo().GravarArquivo(resposta->ArqBackup(), true, true);
        }
        ApagarArquivo(resposta->ArqRespPendente());
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDClassTXT

TIpeTEFDClassTXT::TIpeTEFDClassTXT(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    SubstituirResposta(std::make_unique<TIpeTEFDRespTXT>());
}

void TIpeTEFDClassTXT::DefinirTipo(TIpeTEFDTipo Tipo) {
    SetTipo(Tipo);
    fpResp->SetTipoGP(Tipo);
}
