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

namespace {

std::string SemAspas(std::string Texto) {
    if (!Texto.empty() && Texto.front() == '"') {
        Texto.erase(0, 1);
    }
    if (!Texto.empty() && Texto.back() == '"') {
        Texto.pop_back();
    }
    return Texto;
}

} // namespace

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

std::string TIpeTEFDResp::LiquidacaoEmCurso() const {
    return fpConteudo.ValorCampo(899, 4);
}

bool TIpeTEFDResp::LiquidacaoEntregue() const {
    return UpperCase(fpConteudo.ValorCampo(899, 5)) == "E";
}

void TIpeTEFDResp::SetLiquidacaoEmCurso(const std::string& Header, bool Entregue) {
    fpConteudo.GravaInformacao(899, 4, Header);
    fpConteudo.GravaInformacao(899, 5, !Header.empty() && Entregue ? "E" : "");
}

bool TIpeTEFDResp::ConfirmacaoFinal() const {
    return UpperCase(fpConteudo.ValorCampo(899, 6)) == "S";
}

void TIpeTEFDResp::SetConfirmacaoFinal(bool Valor) {
    fpConteudo.GravaInformacao(899, 6, Valor ? "S" : "");
}

void TIpeTEFDResp::GravarBackup() const {
    if (!fpArqBackup.empty()) {
        fpConteudo.GravarArquivo(fpArqBackup, true, true);
    }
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
    // Every instalment has its own 019 line, so there are never more than the file's lines;
    // a count beyond them reads no further.
    const int quantidade = std::min(fpQtdParcelas, std::min(fpConteudo.Count(), 32767));
    for (int i = 1; i <= quantidade; ++i) {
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
