/*
 * Runs card and cheque transactions as a conversation with a library loaded at run time.
 * FazerRequisicao starts a function, and a status of 10000 sends Operacao into
 * ContinuarRequisicao, which loops over the library's commands, asks the operator through
 * callbacks and stores the returned fields in the response. ConteudoToProperty then turns those
 * fields into typed properties. Payments are registered as pending and closed later by CNF or NCN
 * through FinalizarTransacao, whose decision depends on flags set during the conversation.
 * Inicializar has to run first, since it binds the functions that the other calls use.
 */
#include "IpeTEFDCliSiTef.h"

#include "IpeTEFDUtil.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

// The nine exported functions of the library, in the order they are bound.
struct TIpeTEFDCliSiTef::TFuncoes {
    using TConfigura = std::int32_t(const char*, const char*, const char*, std::int32_t,
                                    const char*);
    using TInicia = std::int32_t(std::int32_t, const char*, const char*, const char*, const char*,
                                 const char*, const char*);
    using TFinaliza = void(std::int16_t, const char*, const char*, const char*);
    using TContinua = std::int32_t(std::int16_t*, std::int32_t*, std::int16_t*, std::int16_t*,
                                   char*, std::int32_t, std::int32_t);
    using TEscreveMensagem = std::int32_t(const char*);
    using TObtemQuantidade = std::int32_t(const char*, const char*);
    using TEnviaRecebe = std::int32_t(std::int16_t, std::int16_t, std::int16_t, const char*,
                                      std::int32_t, char*, std::int32_t, std::int16_t*,
                                      std::int16_t, const char*, const char*, const char*,
                                      const char*, std::int32_t);
    using TValidaCodigoBarras = std::int32_t(const char*, std::int16_t*);
    using TVerificaPinPad = std::int32_t();

    // These pointers stay null until LoadDLLFunctions fills them and become null again on
    // unloading. VerificarFuncao tests them before a call, so a missing initialization ends in an
    // exception instead of a jump to address zero.
    TConfigura* xConfiguraIntSiTefInterativoEx = nullptr;
    TInicia* xIniciaFuncaoSiTefInterativo = nullptr;
    TFinaliza* xFinalizaTransacaoSiTefInterativo = nullptr;
    TContinua* xContinuaFuncaoSiTefInterativo = nullptr;
    TEscreveMensagem* xEscreveMensagemPermanentePinPad = nullptr;
    TObtemQuantidade* xObtemQuantidadeTransacoesPendentes = nullptr;
    TEnviaRecebe* xEnviaRecebeSiTefDireto = nullptr;
    TValidaCodigoBarras* xValidaCampoCodigoEmBarras = nullptr;
    TVerificaPinPad* xVerificaPresencaPinPad = nullptr;
};

namespace {

// Texts are UTF-8 in the program and Windows-1252 in the library, so strings that may hold accents
// pass through here on their way out. The result is a temporary: its c_str() is valid until the
// end of the calling expression and must not be kept in a variable.
std::string W(const std::string& Texto) {
    return Utf8ToWin1252(Texto);
}

// Gives the amount the way the library is sent it, with a point for thousands and a comma for
// cents: 1234.5 becomes 1.234,50.
std::string ValorBrasileiro(double Valor) {
    return FormatFloat("#,##0.00", Valor, TFormatSettings::Brazilian());
}

// Halves go to the even cent.
double ArredondaABNT(double Valor) {
    // nearbyint follows the rounding mode of the thread, so the mode is set for this one
    // calculation and then put back. With it, 0.125 gives 12.5 cents and rounds to 0.12, while
    // 0.375 gives 37.5 cents and rounds to 0.38.
    const int modo = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double resultado = std::nearbyint(Valor * 100.0) / 100.0;
    std::fesetround(modo);
    return resultado;
}

// Tells which fields may arrive several times in one transaction and so need a sequence number for
// each arrival. The gap from 608 to 610 matters: 609 and 610 are totals that LerCampo reads once
// for the whole list.
bool Sequenciado(int Tipo) {
    return (Tipo >= 141 && Tipo <= 142) || (Tipo >= 600 && Tipo <= 607) ||
           (Tipo >= 611 && Tipo <= 624);
}

// Drops punctuation and fills with zeros on the left, so that fields can be joined by position.
// For a width of 4, "12-3" becomes "0123", and an empty text becomes four zeros.
std::string SomenteDigitos(const std::string& Texto, int Largura) {
    return PadLeft(OnlyDigits(Trim(Texto)), Largura, '0');
}

// The order must match the array of pointers in LoadDLLFunctions, which pairs name and pointer by
// index. Moving a name in one of them alone would bind a pointer to a function with a different
// signature.
const char* const NomesFuncoes[] = {"ConfiguraIntSiTefInterativoEx",
                                    "IniciaFuncaoSiTefInterativo",
                                    "FinalizaTransacaoSiTefInterativo",
                                    "ContinuaFuncaoSiTefInterativo",
                                    "EscreveMensagemPermanentePinPad",
                                    "ObtemQuantidadeTransacoesPendentes",
                                    "EnviaRecebeSiTefDireto",
                                    "ValidaCampoCodigoEmBarras",
                                    "VerificaPresencaPinPad"};

} // namespace

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespCliSiTef

void TIpeTEFDRespCliSiTef::GravaInformacao(std::int32_t Identificacao,
                                           const std::string& Informacao) {
    if (Identificacao <= 0 || Identificacao > 32767) {
        return; // no field of the exchange form
    }
    // The range test above makes this narrowing lossless. Without it 40000 would wrap to -25536
    // and be stored under a field that does not exist.
    const auto id = static_cast<std::int16_t>(Identificacao);
    // Stored in escaped form; LerCampo undoes it with DesescaparTEF when it needs the plain text.
    const std::string valor = EscaparTEF(Informacao);
    if (!Sequenciado(Identificacao)) {
        fpConteudo.GravaInformacao(id, 0, valor);
        return;
    }
    // Takes the first sequence number whose value is still blank, so the first 600 is stored as
    // 600/1 and the second as 600/2. LerCampo relies on this numbering to join the fields of one
    // bill. Once 1 to 998 are taken, a further value is dropped.
    for (std::int16_t seq = 1; seq < 999; ++seq) {
        if (Trim(fpConteudo.ValorCampo(id, seq)).empty()) {
            fpConteudo.GravaInformacao(id, seq, valor);
            return;
        }
    }
}

// Rebuilds the properties from the stored lines and can be repeated on the same content. The total
// has to restart at zero because field 4029 subtracts from it, and the flags because field 100 can
// only turn them on. The installments come last, since they need the total, the installment count
// and the transaction number that the loop has read.
void TIpeTEFDRespCliSiTef::ConteudoToProperty() {
    fpValorTotal = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    fpDebito = fpCredito = fpDigitado = false;
    for (int i = 0; i < fpConteudo.Count(); ++i) {
        TIpeTEFDLinha& linha = fpConteudo.GetLinha(i);
        const std::int16_t id = linha.Identificacao();
        const std::int16_t seq = linha.Sequencia();
        const std::string bruto = linha.Informacao().AsString();
        LerCampo(id, seq, bruto);
    }
    // The longer of the two receipt copies counts. ProcessarResposta prints nothing when this is
    // below one.
    fpQtdLinhasComprovante = static_cast<std::int32_t>(
        std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));
    LerParcelas();
}

// Offers each field in three forms: the stored text, the unescaped text, and a value object that
// converts it to a number or date. Fields without a case of their own go to LerCampoCliente.
void TIpeTEFDRespCliSiTef::LerCampo(std::int16_t Identificacao, std::int16_t Sequencia,
                                    const std::string& Bruto) {
    TIpeInformacao valor;
    valor.SetAsString(Bruto);
    const std::string texto = DesescaparTEF(Bruto);
    switch (Identificacao) {
    // The comparison is exact because ContinuarRequisicao itself writes the word "True" for this
    // field.
    case 29:
        fpDigitado = texto == "True";
        break;
    case 100: {
        fpModalidadePagto = texto;
        // The code is read as two pairs of digits, counted from position 1. "0203" gives c1 = 2, a
        // credit card, and c2 = 3, installments through parcADM. A text of only two digits leaves
        // the second pair empty, which reads as 0 and means opAvista.
        const int c1 = StrToIntDef(Copy(texto, 1, 2), 0);
        const int c2 = StrToIntDef(Copy(texto, 3, 2), 0);
        // The old flag is kept in the test, so a later line with another payment type adds to the
        // flags instead of replacing them.
        fpDebito = fpDebito || c1 == 1;
        fpCredito = fpCredito || c1 == 2;
        if (c2 == 2) {
            fpParceladoPor = parcLoja;
        } else if (c2 == 3) {
            fpParceladoPor = parcADM;
        }
        fpTipoOperacao = c2 == 0              ? opAvista
                         : c2 == 1            ? opPreDatado
                         : c2 == 2 || c2 == 3 ? opParcelado
                                              : opOutras;
        break;
    }
    // A single time is received, so it serves as the receipt, host and local time alike.
    // LerParcelas later counts due dates from the host time.
    case 105:
        fpDataHoraTransacaoComprovante = valor.AsTimeStampSQL();
        fpDataHoraTransacaoHost = fpDataHoraTransacaoComprovante;
        fpDataHoraTransacaoLocal = fpDataHoraTransacaoComprovante;
        break;
    case 123:
        fpTipoTransacao = valor.AsInteger();
        break;
    case 132:
        fpCodigoBandeiraPadrao = texto;
        break;
    case 136:
        fpBin = Bruto;
        break;
    case 139:
        fpValorEntradaCDC = valor.AsFloat();
        break;
    case 140:
        fpDataEntradaCDC = valor.AsDate();
        break;
    case 156:
        fpRede = texto;
        break;
    case 504:
        fpTaxaServico = valor.AsFloat();
        break;
    case 511:
        fpQtdParcelas = valor.AsInteger();
        break;
    case 515:
        fpDataHoraTransacaoCancelada = valor.AsDate();
        break;
    case 516:
        fpNSUTransacaoCancelada = texto;
        break;
    case 589:
        fpCodigoOperadoraCelular = texto;
        break;
    case 590:
        fpNomeOperadoraCelular = texto;
        break;
    case 591:
        fpValorRecargaCelular = valor.AsFloat();
        break;
    case 592:
        fpNumeroRecargaCelular = texto;
        break;
    // This field marks one complete bill, and its value is the bill's number. A value of 2
    // collects 600/2, 601/2, 602/2 and so on straight from the stored content, so those lines need
    // not have been visited by the loop yet. Number 1 starts the list afresh, which prevents
    // duplicates when the content is read again.
    case 607: {
        const int n = valor.AsInteger();
        if (n == 1) {
            fpCorrespBancarios.Clear();
        }
        const auto seq = static_cast<std::int16_t>(n);
        auto ler = [this, seq](std::int16_t Id) {
            TIpeInformacao v;
            v.SetAsString(fpConteudo.ValorCampo(Id, seq));
            return v;
        };
        auto cb = std::make_unique<TIpeTEFDRespCB>();
        cb->DataVencimento = ler(600).AsDate();
        cb->ValorPago = ler(601).AsFloat();
        cb->ValorOriginal = ler(602).AsFloat();
        cb->Acrescimo = ler(603).AsFloat();
        cb->Desconto = ler(604).AsFloat();
        cb->DataPagamento = ler(605).AsDate();
        cb->NSUTransacaoCB = ler(611).AsString();
        cb->TipoDocumento = ler(612).AsInteger();
        cb->NSUCancelamento = ler(623).AsString();
        cb->Documento = ler(624).AsString();
        fpCorrespBancarios.Add(std::move(cb));
        break;
    }
    case 609:
        fpCorrespBancarios.TotalTitulos = valor.AsFloat();
        break;
    case 610:
        fpCorrespBancarios.TotalTitulosNaoPago = valor.AsFloat();
        break;
    // Sequences 500 and 501 hold identifiers for this class; the remaining control sequences are
    // left to the common reader.
    case CampoTEF::Controle:
        if (Sequencia == 500) {
            fpIdPagamento = valor.AsInteger();
        } else if (Sequencia == 501) {
            fpIdRespostaFiscal = valor.AsInteger();
        } else {
            LerCampoCliente(*this, Identificacao, Sequencia, valor, texto);
        }
        break;
    case 950:
        fpNFCeSAT.CNPJCredenciadora = Bruto;
        break;
    case 951:
        fpNFCeSAT.Bandeira = Bruto;
        break;
    case 952:
        fpNFCeSAT.Autorizacao = Bruto;
        break;
    case 953:
        fpNFCeSAT.CodCredenciadora = Bruto;
        break;
    case 1002:
        fpNFCeSAT.DataExpiracao = Bruto;
        break;
    case 1003:
        fpNFCeSAT.DonoCartao = Bruto;
        break;
    case 1190:
        fpNFCeSAT.UltimosQuatroDigitos = Bruto;
        break;
    // The discount is taken off the total itself, so LerParcelas divides the reduced amount.
    case 4029:
        fpDesconto = valor.AsFloat();
        fpValorTotal -= fpDesconto;
        break;
    default:
        LerCampoCliente(*this, Identificacao, Sequencia, valor, texto);
        break;
    }
}

// Builds the installments from the fields received and fills the gaps with calculated dates and
// amounts. A count of zero or less leaves the list empty, which also keeps the division below away
// from zero. The loop stops at 998, the highest sequence that GravaInformacao hands out.
void TIpeTEFDRespCliSiTef::LerParcelas() {
    fpParcelas.Clear();
    if (fpQtdParcelas <= 0) {
        return;
    }
    auto ler = [this](std::int16_t Id, int Seq) {
        TIpeInformacao v;
        v.SetAsString(fpConteudo.ValorCampo(Id, static_cast<std::int16_t>(Seq)));
        return v;
    };
    // The even share, used for installments that came without an amount. For 100.00 in 3
    // installments it is 33.33; the first two take it and the last takes the rest, 100.00 - 66.66
    // = 33.34, so that the sum still meets the total.
    const double parte = ArredondaABNT(fpValorTotal / fpQtdParcelas);
    double acumulado = 0;
    for (int i = 1; i <= fpQtdParcelas && i < 999; ++i) {
        auto parcela = std::make_unique<TIpeTEFDRespParcela>();
        if (i == 1) {
            parcela->Vencimento = ler(140, i).AsDate();
            parcela->Valor = ler(524, i).AsFloat();
        } else {
            // From the second installment on, the due date is a base date plus a number of days,
            // since a TDateTime counts in days. With both fields absent the sum is zero and the
            // fallback below applies.
            parcela->Vencimento = ler(140, i).AsDate() + ler(508, i).AsInteger();
            parcela->Valor = ler(525, i).AsFloat();
        }
        if (Trim(parcela->NSUParcela).empty()) {
            parcela->NSUParcela = fpNSU;
        }
        // Without a usable date, installments fall due every 30 days after the host time: the
        // first after 30 days, the second after 60.
        if (parcela->Vencimento <= 0) {
            parcela->Vencimento = fpDataHoraTransacaoHost + 30.0 * i;
        }
        if (parcela->Valor <= 0) {
            if (i < fpQtdParcelas) {
                parcela->Valor = parte;
                acumulado += parte;
            } else {
                parcela->Valor = ArredondaTEF(fpValorTotal - acumulado);
            }
        }
        fpParcelas.Add(std::move(parcela));
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDCliSiTef

TIpeTEFDCliSiTef::TIpeTEFDCliSiTef(TIpeTEFD* AOwner)
    : TIpeTEFDClass(AOwner), fFuncoes(std::make_unique<TFuncoes>()) {
    SetArqReq("");
    SetArqResp("");
    SetArqSTS("");
    SetArqTemp("");
    SetGPExeName("");
    SetTipo(gpCliSiTef);
    SetName("CliSiTef");
    // Registered before the response is created for the same type just below. ContinuarRequisicao
    // casts the current response to this class without checking it, so a different class
    // registered for gpCliSiTef would break the conversation.
    RegistrarClasseResposta(gpCliSiTef, [] { return std::make_unique<TIpeTEFDRespCliSiTef>(); });
    SubstituirResposta(CriarResposta(gpCliSiTef));
}

TIpeTEFDCliSiTef::~TIpeTEFDCliSiTef() = default;

// Falls back to the time of day when no document was set, so 14:30:05 gives "143005". Two calls
// can therefore return different numbers; a caller must keep the result for as long as it refers
// to the same transaction.
std::string TIpeTEFDCliSiTef::DocumentoFiscal() const {
    return fDocumentoFiscal.empty() ? FormatDateTime("hhnnss", Now()) : fDocumentoFiscal;
}

// A stored date of zero means that none was set, and the current time is used instead.
TDateTime TIpeTEFDCliSiTef::DataHoraFiscal() const {
    return fDataHoraFiscal == 0 ? Now() : fDataHoraFiscal;
}

// Opens the library and binds the functions by name. It may be called again after a failure:
// entries already bound are skipped, and the first one that cannot be found is logged and raises
// an exception.
void TIpeTEFDCliSiTef::LoadDLLFunctions() {
    std::string caminho = NomeDLL;
    if (!PathDLL.empty()) {
        caminho = (fs::path(CaminhoArquivoTEF(PathDLL)) / NomeDLL).string();
    }
    // A library that is already loaded is kept, because pointers bound earlier point into it and
    // the loop below does not bind them a second time.
    if (!fBiblioteca || !fBiblioteca->Loaded()) {
        fBiblioteca = std::make_unique<TDynLib>(caminho);
    }
    void** entradas[] = {reinterpret_cast<void**>(&fFuncoes->xConfiguraIntSiTefInterativoEx),
                         reinterpret_cast<void**>(&fFuncoes->xIniciaFuncaoSiTefInterativo),
                         reinterpret_cast<void**>(&fFuncoes->xFinalizaTransacaoSiTefInterativo),
                         reinterpret_cast<void**>(&fFuncoes->xContinuaFuncaoSiTefInterativo),
                         reinterpret_cast<void**>(&fFuncoes->xEscreveMensagemPermanentePinPad),
                         reinterpret_cast<void**>(&fFuncoes->xObtemQuantidadeTransacoesPendentes),
                         reinterpret_cast<void**>(&fFuncoes->xEnviaRecebeSiTefDireto),
                         reinterpret_cast<void**>(&fFuncoes->xValidaCampoCodigoEmBarras),
                         reinterpret_cast<void**>(&fFuncoes->xVerificaPresencaPinPad)};
    for (size_t i = 0; i < std::size(entradas); ++i) {
        if (*entradas[i] != nullptr) {
            continue;
        }
        *entradas[i] = fBiblioteca->Loaded() ? fBiblioteca->Symbol(NomesFuncoes[i]) : nullptr;
        if (*entradas[i] == nullptr) {
            GravaLog(Name() + " " + fBiblioteca->Error());
            throw EIpeTEFDErro("Erro ao carregar a função:" + std::string(NomesFuncoes[i]) +
                               " de: " + NomeDLL);
        }
    }
}

// The pointers are cleared before the library goes, so none is left pointing into unloaded code.
// Later calls then stop at VerificarFuncao until the library is loaded again.
void TIpeTEFDCliSiTef::UnLoadDLLFunctions() {
    *fFuncoes = TFuncoes();
    fBiblioteca.reset();
}

void TIpeTEFDCliSiTef::VerificarFuncao(const void* Funcao) const {
    if (Funcao == nullptr) {
        throw EIpeTEFDErro("CliSiTEF não inicializado");
    }
}

// Decides in one place whether the Cielo extras apply, so that the configuration text and the
// restrictions of each payment agree. It needs a software house name, a subtotal handler and
// manual settling of payments. The cast is there because Identificacao is called on a non-const
// object.
bool TIpeTEFDCliSiTef::UsaVersaoAutomacaoCielo() const {
    const TIpeTEFD& dono = Owner();
    return !const_cast<TIpeTEFD&>(dono).Identificacao().SoftwareHouse().empty() &&
           static_cast<bool>(dono.OnComandaECFSubtotaliza) && !dono.AutoEfetuarPagamento();
}

namespace {

// The value of a "name=value" line of the list, and where it is.
int IndiceParametro(const std::vector<std::string>& Lista, const std::string& Nome) {
    // The first match wins. Names are compared without regard to case or surrounding blanks, and
    // lines without an equals sign are passed over.
    for (size_t i = 0; i < Lista.size(); ++i) {
        const size_t igual = Lista[i].find('=');
        if (igual != std::string::npos && SameText(Trim(Lista[i].substr(0, igual)), Nome)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A missing name and a name with nothing after the sign both give an empty text. The cut is at the
// first equals sign, so "A=b=c" has the value "b=c".
std::string ValorParametro(const std::vector<std::string>& Lista, const std::string& Nome) {
    const int i = IndiceParametro(Lista, Nome);
    return i < 0
               ? std::string()
               : Lista[static_cast<size_t>(i)].substr(Lista[static_cast<size_t>(i)].find('=') + 1);
}

} // namespace

// Works on the stored list itself, so what is added here is still there the next time. A port set
// in PortaPinPad replaces a value already given in the list; with the port at zero or below, the
// list is left as the host program wrote it.
std::string TIpeTEFDCliSiTef::TextoParametrosAdicionais() {
    if (PortaPinPad > 0) {
        const int i = IndiceParametro(fParametrosAdicionais, "PortaPinPad");
        if (i >= 0 && !ValorParametro(fParametrosAdicionais, "PortaPinPad").empty()) {
            fParametrosAdicionais[static_cast<size_t>(i)] = "PortaPinPad=" + IntToStr(PortaPinPad);
        } else {
            fParametrosAdicionais.push_back("PortaPinPad=" + IntToStr(PortaPinPad));
        }
    }
    // An entry given by the host program takes precedence. The name is filled with blanks to 8
    // characters before the "10", so "ABC" gives "ABC", five blanks and "10".
    if (ValorParametro(fParametrosAdicionais, "VersaoAutomacaoCielo").empty() &&
        UsaVersaoAutomacaoCielo()) {
        fParametrosAdicionais.push_back(
            "VersaoAutomacaoCielo=" + PadRight(Owner().Identificacao().SoftwareHouse(), 8, ' ') +
            "10");
    }
    // The library receives one bracketed text, such as "[PortaPinPad=3;X=1]". An empty list still
    // gives the pair of brackets.
    return "[" + Trim(JoinStrings(fParametrosAdicionais, ";")) + "]";
}

// Does nothing once it has succeeded. Both callbacks are required up front because
// ContinuarRequisicao calls them without a test, in the middle of a transaction where a failure
// would cost more.
void TIpeTEFDCliSiTef::Inicializar() {
    if (fpInicializado) {
        return;
    }
    if (!OnExibeMenu) {
        throw EIpeTEFDErro("Evento \"OnExibeMenu\" não programado");
    }
    if (!OnObtemCampo) {
        throw EIpeTEFDErro("Evento \"OnObtemCampo\" não programado");
    }
    LoadDLLFunctions();
    const std::string parametros = TextoParametrosAdicionais();
    GravaLog("*** ConfiguraIntSiTefInterativoEx. EnderecoIP: " + EnderecoIP +
             " CodigoLoja: " + CodigoLoja + " NumeroTerminal: " + NumeroTerminal + " Resultado: 0" +
             " ParametrosAdicionais: " + parametros);
    const std::int32_t sts = fFuncoes->xConfiguraIntSiTefInterativoEx(
        W(EnderecoIP).c_str(), W(CodigoLoja).c_str(), W(NumeroTerminal).c_str(), 0,
        W(parametros).c_str());
    std::string erro;
    switch (sts) {
    case 1:
        erro = "Endereço IP inválido ou não resolvido";
        break;
    case 2:
        erro = "Código da loja inválido";
        break;
    case 3:
        erro = "Código de terminal inválido";
        break;
    case 6:
        erro = "Erro na inicialização do TCP/IP";
        break;
    case 7:
        erro = "Falta de memória";
        break;
    case 8:
        erro = "Não encontrou a CliSiTef ou ela está com problemas";
        break;
    case 10:
        erro = "Erro de acesso na pasta CliSiTef (possível falta de permissão para escrita) "
               "\r\nou o PinPad não está devidamente configurado no arquivo CliSiTef.ini \r\nou "
               "parâmetros IdLoja e IdTerminal inválidos";
        break;
    case 11:
        erro = "Dados inválidos passados pela automação.";
        break;
    case 12:
        erro = "Modo seguro não ativo (possível falta de configuração no servidor SiTef do "
               "arquivo .cha).";
        break;
    case 13:
        erro = "Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande).";
        break;
    default:
        break;
    }
    if (!erro.empty()) {
        throw EIpeTEFDErro(erro);
    }
    GravaLog(Name() + " Inicializado CliSiTEF");
    // Runs after the configuration call, since dealing with earlier transactions may need the
    // library, and before the flag is set. If it throws, the object remains uninitialized and the
    // next call goes through all the steps again.
    VerificarTransacoesPendentesClass(true);
    fpInicializado = true;
}

void TIpeTEFDCliSiTef::DesInicializar() {
    UnLoadDLLFunctions();
    TIpeTEFDClass::DesInicializar();
}

void TIpeTEFDCliSiTef::AtivarGP() {
    throw EIpeTEFDErro("CliSiTef não pode ser ativado localmente");
}

// The flag is raised by FazerRequisicao and ContinuarRequisicao and lowered by FinalizarTransacao,
// so this passes from the start of a request until it is confirmed or undone.
void TIpeTEFDCliSiTef::VerificarIniciouRequisicao() {
    if (!fIniciouRequisicao) {
        throw EIpeTEFDErro("Nenhuma Requisição Iniciada");
    }
}

// Removes the previous backup before the common code makes the next, so that one conversation does
// not leave several files behind for the same transaction. The two fields that trigger a backup
// can both arrive in one conversation.
void TIpeTEFDCliSiTef::CopiarResposta(std::string& ArqBackup) {
    if (!Trim(fArqBackUp).empty()) {
        if (ArquivoTEFExiste(fArqBackUp)) {
            // The error code keeps the removal from throwing. What decides is whether the file is
            // still there afterwards, and that case is raised as a file error of this program.
            std::error_code ec;
            fs::remove(CaminhoArquivoTEF(fArqBackUp), ec);
            if (ArquivoTEFExiste(fArqBackUp)) {
                throw EIpeTEFDArquivo("Não foi possivel apagar o arquivo \"" + fArqBackUp +
                                      "\" de backup!");
            }
        }
        fArqBackUp.clear();
    }
    TIpeTEFDClass::CopiarResposta(ArqBackup);
}

// Prints the result of a function that is not a payment, such as ADM or CNC. A response without
// receipt lines ends here with just the state changed.
void TIpeTEFDCliSiTef::ProcessarResposta() {
    GravaLog(Name() + " ProcessarResposta: " + fpReq->Header());
    TIpeTEFD& dono = Owner();
    dono.SetEstadoResp(respProcessando);
    if (fpResp->QtdLinhasComprovante() < 1) {
        return;
    }
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    // Payments still waiting are set aside so that the list holds this response alone while the
    // report is printed and the event is raised. Otherwise the handler would receive payments that
    // have not been settled yet.
    auto anteriores = pendentes.Retirar();
    try {
        // The list owns what it holds, and the current response is reused by the next request, so
        // a copy is added.
        auto copia = std::make_unique<TIpeTEFDRespCliSiTef>();
        copia->Assign(*fpResp);
        pendentes.Add(std::move(copia));
        ImprimirRelatorio();
        if (dono.OnDepoisConfirmarTransacoes) {
            dono.OnDepoisConfirmarTransacoes(pendentes);
        }
        pendentes.Clear();
    } catch (...) {
        // The earlier payments must return to the list on failure too, or their later confirmation
        // would be lost. They go to the front, which keeps them in their original order.
        pendentes.DevolverNoInicio(std::move(anteriores));
        throw;
    }
    pendentes.DevolverNoInicio(std::move(anteriores));
}

bool TIpeTEFDCliSiTef::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    return RegistrarPagamentoPendente(*this, std::make_unique<TIpeTEFDRespCliSiTef>(),
                                      IndiceFPG_ECF, Valor, MsgErroImpressaoTEF);
}

// Prepares the request, starts the function in the library and opens a fresh response for it. The
// returned status is not yet the outcome: 10000 means that the conversation has to be carried on
// by ContinuarRequisicao, and Operacao makes that choice.
int TIpeTEFDCliSiTef::FazerRequisicao(int Funcao, const std::string& Mensagem, double Valor,
                                      const std::string& Documento, std::string ListaRestricoes) {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xIniciaFuncaoSiTefInterativo));
    std::string documento = Documento.empty() ? DocumentoFiscal() : Documento;
    fpReq->Clear();
    fpReq->SetHeader(Mensagem);
    fpReq->SetDocumentoVinculado(documento);
    fpReq->SetValorTotal(Valor);
    // The flag is lowered when a conversation closes, so this stops a request made from inside a
    // callback of the one still running.
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    // Added for card and cheque payments alone, and not when the caller already put it in. "[10]"
    // becomes "[10]{TipoTratamento=4}".
    if (ListaRestricoes.find("{TipoTratamento=4}") == std::string::npos &&
        ItemNaLista(Mensagem, "CRT,CHQ", ',') && UsaVersaoAutomacaoCielo()) {
        ListaRestricoes += "{TipoTratamento=4}";
    }
    fIniciouRequisicao = true;
    // Read once, so that the date and the time below belong to the same instant even when the
    // clock supplies them.
    const TDateTime fiscal = DataHoraFiscal();
    const std::string data = FormatDateTime("yyyymmdd", fiscal);
    const std::string hora = FormatDateTime("hhnnss", fiscal);
    const std::string valor = ValorBrasileiro(Valor);
    // FinalizarTransacao ignores documents named in this list. Emptying it lets a new request
    // reuse a document number and still be confirmed or undone.
    fDocumentosProcessados.clear();
    GravaLog("*** IniciaFuncaoSiTefInterativo. Modalidade: " + IntToStr(Funcao) +
             " Valor: " + valor + " Documento: " + documento + " Data: " + data + " Hora: " + hora +
             " Operador: " + Operador + " Restricoes: " + ListaRestricoes);
    const std::int32_t sts = fFuncoes->xIniciaFuncaoSiTefInterativo(
        Funcao, W(valor).c_str(), W(documento).c_str(), data.c_str(), hora.c_str(),
        W(Operador).c_str(), W(ListaRestricoes).c_str());
    fpResp->Clear();
    fpIDSeq = fpIDSeq + 1;
    if (documento.empty()) {
        documento = IntToStr(fpIDSeq);
    }
    TIpeTEFDArquivo& conteudo = fpResp->Conteudo();
    // These lines describe the request inside the response, next to the fields that the library
    // will send, so that a stored response can be traced back to its document and amount without
    // the request object.
    conteudo.GravaInformacao(899, 100, Mensagem);
    conteudo.GravaInformacao(899, 101, IntToStr(fpIDSeq));
    conteudo.GravaInformacao(899, 102, documento);
    // The amount is kept in whole cents. It is rounded because 19.99 * 100 comes out just below
    // 1999 in binary and plain truncation would store 1998.
    conteudo.GravaInformacao(899, 103, IntToStr(static_cast<long long>(std::llround(Valor * 100))));
    // Kept for ConfirmacaoPendenteNoCliente, which has to give the library the same fiscal date
    // when it asks about this document later.
    conteudo.GravaInformacao(CampoTEF::Controle, CampoTEF::ControleDataFiscal, data);
    fpResp->SetTipoGP(fpTipo);
    fpReq->SetID(fpIDSeq);
    return sts;
}

// Each turn sends the previous answer in the buffer and receives the next command, its field
// number and the permitted lengths. Status 10000 asks for another turn; any other value ends the
// conversation and is returned. Commands store a field, show or remove a message, or ask the
// operator for something. However it ends, the closing step unlocks the input, converts the fields
// and lowers the waiting flag.
int TIpeTEFDCliSiTef::ContinuarRequisicao() {
    TIpeTEFD& dono = Owner();
    auto& resp = static_cast<TIpeTEFDRespCliSiTef&>(*fpResp);
    std::int16_t proximoComando = 0;
    std::int32_t tipoCampo = 0;
    std::int16_t tamanhoMinimo = 0;
    std::int16_t tamanhoMaximo = 0;
    // Tells the library how to proceed: 0 goes on, 1 goes back to the previous menu, and -1
    // abandons the function.
    std::int32_t continua = 0;
    std::vector<char> buffer(TamanhoBuffer, '\0');
    std::string resposta;
    std::string msgOperador, msgCliente, titulo;
    bool interromper = false;
    bool respostaDigitada = false;
    std::set<int> camposDigitados;
    std::int32_t sts = 0;
    const TDateTime inicio = Now();
    // The wait is in seconds and dates count in days, hence the division by 86400: a wait of 60
    // adds one minute.
    TDateTime limite = inicio + dono.EsperaResposta / 86400.0;
    // Stays at -1 until the function is abandoned and from then on counts the further turns the
    // library asks for.
    int chamadasAposAbandono = -1;

    fIniciouRequisicao = true;
    // These flags describe the conversation about to run and are read afterwards by
    // FinalizarTransacao, so values from an earlier transaction must not survive.
    fCancelamento = false;
    fReimpressao = false;
    fArqBackUp.clear();
    fpAguardandoResposta = true;

    auto exibir = [&](TIpeTEFDOperacaoMensagem Operacao, const std::string& Texto) {
        dono.DoExibeMsg(Operacao, Texto, tipoCampo == 5005);
    };
    // The library marks line breaks inside a message with "@" or "/n", so "A@B" is shown on two
    // lines.
    auto converter = [](const std::string& Texto) {
        return StringReplaceAll(StringReplaceAll(Texto, "@", "\r\n"), "/n", "\r\n");
    };
    // Input is locked for the whole conversation and released just while the operator has to type.
    // The answer goes in already filled with any preset value and comes back in the same variable.
    // The mark set at the end makes the next log line show asterisks.
    auto lerCampo = [&](TIpeTEFDCliSiTefOperacaoCampo Operacao, bool& Digitado, bool& VoltarMenu,
                        const std::string& Mensagem) {
        dono.BloquearMouseTeclado(false);
        OnObtemCampo(Mensagem, tamanhoMinimo, tamanhoMaximo, tipoCampo, Operacao, resposta,
                     Digitado, VoltarMenu);
        dono.BloquearMouseTeclado(true);
        respostaDigitada = true;
    };

    // Runs on the normal exit and on an exception alike. Errors from deleting the backup are
    // swallowed, because they would otherwise replace the original exception and skip the steps
    // that follow.
    auto fechar = [&]() {
        try {
            if (!fArqBackUp.empty() && ArquivoTEFExiste(fArqBackUp)) {
                ApagarArquivo(fArqBackUp);
            }
        } catch (...) {
        }
        dono.BloquearMouseTeclado(false);
        if (LogDebug) {
            std::string conteudo;
            for (int i = 0; i < resp.Conteudo().Count(); ++i) {
                const TIpeTEFDLinha& linha = resp.Conteudo().GetLinha(i);
                // What the operator typed stays out of the log.
                conteudo += camposDigitados.count(linha.Identificacao()) > 0
                                ? linha.Chave() + " = ***\r\n"
                                : linha.Linha() + "\r\n";
            }
            GravaLog(conteudo);
        }
        resp.ConteudoToProperty();
        // Without this, FazerRequisicao would refuse the next request as still unfinished.
        fpAguardandoResposta = false;
    };

    try {
        dono.BloquearMouseTeclado(true);
        do {
            GravaLog("ContinuaFuncaoSiTefInterativo, Chamando: Continua = " + IntToStr(continua) +
                     " Buffer = " + (respostaDigitada ? std::string("***") : resposta));
            sts = fFuncoes->xContinuaFuncaoSiTefInterativo(&proximoComando, &tipoCampo,
                                                           &tamanhoMinimo, &tamanhoMaximo,
                                                           buffer.data(), TamanhoBuffer, continua);
            // Cleared after every call, so that a step back or an abandonment is sent once unless
            // this turn decides on it again.
            continua = 0;
            // The library may fill the whole buffer without a terminating zero.
            const std::string mensagem = TrimRight(
                Win1252ToUtf8(std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()))));
            resposta.clear();
            respostaDigitada = false;
            bool voltarMenu = false;
            bool digitado = true;
            GravaLog("ContinuaFuncaoSiTefInterativo, Retornos: STS = " + IntToStr(sts) +
                     " ProximoComando = " + IntToStr(proximoComando) +
                     " TipoCampo = " + IntToStr(tipoCampo) + " Buffer = " + mensagem +
                     " Tam.Min = " + IntToStr(tamanhoMinimo) +
                     " Tam.Max = " + IntToStr(tamanhoMaximo));

            if (sts == 10000) {
                // An abandoned function may still need some turns to close itself, and these are
                // answered normally. Past the limit the loop gives up with an exception, so a
                // library that keeps asking cannot hold the program forever.
                if (chamadasAposAbandono >= 0 && ++chamadasAposAbandono > ChamadasAposAbandono) {
                    throw EIpeTEFDGPNaoResponde("O Gerenciador Padrão " + Name() +
                                                " não encerrou a função");
                }
                // An answer prepared with DefinirResposta is placed here before the command is
                // looked at. It goes back as it is unless the command replaces it, and input
                // commands hand it to the callback as the starting value. This is how the cheque
                // and cancellation data reach the library.
                if (tipoCampo > 0) {
                    resposta = ValorResposta(tipoCampo);
                }
                switch (proximoComando) {
                case 0:
                    resp.GravaInformacao(tipoCampo, mensagem);
                    // For these fields the arrival itself is the information, so a fixed word is
                    // stored for them after the message.
                    if (tipoCampo == 15 || tipoCampo == 25 || tipoCampo == 29) {
                        resp.GravaInformacao(tipoCampo, "True");
                    } else if (tipoCampo >= 56 && tipoCampo <= 58) {
                        fReimpressao = true;
                    } else if (tipoCampo == 110) {
                        fCancelamento = true;
                    } else if (tipoCampo == 133 || tipoCampo == 952) {
                        // A local variable receives the name, because CopiarResposta first deletes
                        // the file named in fArqBackUp and clears that member.
                        std::string backup;
                        CopiarResposta(backup);
                        fArqBackUp = backup;
                    }
                    break;
                case 1:
                    msgOperador = converter(mensagem);
                    exibir(opmExibirMsgOperador, msgOperador);
                    break;
                case 2:
                    msgCliente = converter(mensagem);
                    exibir(opmExibirMsgCliente, msgCliente);
                    break;
                case 3:
                    msgOperador = converter(mensagem);
                    msgCliente = msgOperador;
                    exibir(opmExibirMsgOperador, msgOperador);
                    exibir(opmExibirMsgCliente, msgCliente);
                    break;
                // Kept for the menu that a later command 21 shows, until command 14 clears it.
                case 4:
                    titulo = mensagem;
                    break;
                case 11:
                    msgOperador.clear();
                    dono.DoExibeMsg(opmRemoverMsgOperador, "");
                    break;
                case 12:
                    msgCliente.clear();
                    dono.DoExibeMsg(opmRemoverMsgCliente, "");
                    break;
                case 13:
                    dono.DoExibeMsg(opmRemoverMsgOperador, "");
                    dono.DoExibeMsg(opmRemoverMsgCliente, "");
                    break;
                case 14:
                    titulo.clear();
                    break;
                case 20: {
                    const std::string pergunta = mensagem.empty() ? "CONFIRMA ?" : mensagem;
                    // The library expects 0 for yes and 1 for no.
                    resposta = dono.DoExibeMsg(opmYesNo, pergunta) == mrYes ? "0" : "1";
                    // Answering no to this question withdraws an interruption asked for earlier,
                    // so that the test after the switch does not send -1 again.
                    if (tipoCampo == 5013 && resposta == "1") {
                        interromper = false;
                    }
                    break;
                }
                // The options come in one text, with the answer code before each colon. From
                // "1:Cheque;4:Debito" the item at index 1 answers "4", not its position. An index
                // outside the list, including the initial -1 that a handler left alone, counts as
                // giving up, whereas going back sends no new choice.
                case 21: {
                    const std::vector<std::string> opcoes = SplitString(mensagem, ';');
                    int item = -1;
                    dono.BloquearMouseTeclado(false);
                    OnExibeMenu(titulo, opcoes, item, voltarMenu);
                    dono.BloquearMouseTeclado(true);
                    if (!voltarMenu) {
                        if (item >= 0 && item < static_cast<int>(opcoes.size())) {
                            const std::string& opcao = opcoes[static_cast<size_t>(item)];
                            const size_t doisPontos = opcao.find(':');
                            resposta = doisPontos == std::string::npos
                                           ? std::string()
                                           : opcao.substr(0, doisPontos);
                        } else {
                            digitado = false;
                        }
                    }
                    break;
                }
                case 22:
                    dono.DoExibeMsg(opmOK, mensagem.empty() ? "PRESSIONE <ENTER>" : mensagem);
                    break;
                // Arrives while the library is waiting for something and gives the host program a
                // chance to stop. The variable outlives the turn, so a stop requested here is
                // repeated on later commands until it is reset; without a handler the wait just
                // goes on.
                case 23:
                    interromper = false;
                    if (dono.OnAguardaResp) {
                        dono.OnAguardaResp("23", 0, interromper);
                    }
                    break;
                // The typed text is also saved in the response under its field number. That number
                // is noted so that the closing log hides its value.
                case 30:
                    lerCampo(tcString, digitado, voltarMenu, mensagem);
                    camposDigitados.insert(tipoCampo);
                    resp.GravaInformacao(tipoCampo, resposta);
                    break;
                case 31:
                    lerCampo(tcCMC7, digitado, voltarMenu, mensagem);
                    break;
                // Whatever was typed is rewritten in the format the library expects: 12.5 becomes
                // "12,50", and text that is not a number becomes "0,00".
                case 34: {
                    lerCampo(tcDouble, digitado, voltarMenu, mensagem);
                    double numero = 0;
                    if (!TryStrToFloat(resposta, numero)) {
                        numero = 0;
                    }
                    resposta = ValorBrasileiro(numero);
                    break;
                }
                case 35:
                    lerCampo(tcBarCode, digitado, voltarMenu, mensagem);
                    break;
                default:
                    break;
                }
            } else {
                GravaLog("*** ContinuaFuncaoSiTefInterativo, Finalizando: STS = " + IntToStr(sts));
            }

            // Going back is tested first and wins over giving up, since a callback may report
            // both.
            if (voltarMenu) {
                continua = 1;
            } else if (!digitado || interromper) {
                continua = -1;
            }
            // A function that goes on past the response wait is offered to be abandoned.
            if (sts == 10000 && continua == 0 && chamadasAposAbandono < 0 &&
                dono.EsperaResposta > 0 && Now() > limite) {
                const std::string pergunta = "O Gerenciador Padrão " + Name() +
                                             " não respondeu em " +
                                             IntToStr(SegundosEntreTEF(Now(), inicio)) +
                                             " segundos.\r\nDeseja continuar aguardando ?";
                // Waiting on grants another full period from this moment, while the seconds shown
                // to the operator are counted from the start of the conversation. Refusing
                // abandons the function in the same way as an interruption.
                if (dono.DoExibeMsg(opmYesNo, pergunta) == mrYes) {
                    limite = Now() + dono.EsperaResposta / 86400.0;
                } else {
                    continua = -1;
                }
            }
            // Counting starts with the first abandonment. Later ones do not restart it, or
            // repeated interruptions would keep the limit from being reached.
            if (continua == -1 && chamadasAposAbandono < 0) {
                chamadasAposAbandono = 0;
            }
            // A step back or a given-up input leaves the current screen, so its messages are
            // removed before the next one is shown.
            if ((voltarMenu && sts == 10000) || !digitado) {
                dono.DoExibeMsg(opmRemoverMsgOperador, "");
                dono.DoExibeMsg(opmRemoverMsgCliente, "");
            }
            // The answer, cut to what the buffer holds with its terminating zero.
            const std::string bytes = W(resposta).substr(0, TamanhoBuffer - 1);
            // Cleared in full before the copy, because the answer is usually shorter than the text
            // it replaces. The zeros end the answer and remove what was left of the library's own
            // message.
            std::fill(buffer.begin(), buffer.end(), '\0');
            std::memcpy(buffer.data(), bytes.data(), bytes.size());
        } while (sts == 10000);
    } catch (...) {
        fechar();
        throw;
    }
    fechar();
    return sts;
}

// Tells the operator why a function ended without success, if messages are enabled. Status -5 is
// left unreported. Codes without a text are split by sign: -7 reads as an internal error and 51 as
// a refusal by the authorizer, with the number shown in both cases.
void TIpeTEFDCliSiTef::AvaliaErro(int Sts) {
    if (!ExibirErroRetorno || Sts == -5) {
        return;
    }
    std::string mensagem;
    switch (Sts) {
    case -1:
        mensagem = "Módulo não inicializado";
        break;
    case -2:
        mensagem = "Operação cancelada pelo operador";
        break;
    case -3:
        mensagem = "Fornecido um código de função inválido";
        break;
    case -4:
        mensagem = "Falta de memória para rodar a função";
        break;
    case -6:
        mensagem = "Operação cancelada pelo usuário";
        break;
    case -40:
        mensagem = "Transação negada pelo SiTef";
        break;
    case -43:
        mensagem = "Falha no pinpad";
        break;
    case -50:
        mensagem = "Transação não segura";
        break;
    case -100:
        mensagem = "Erro interno do módulo";
        break;
    default:
        mensagem = Sts < 0 ? "Erros detectados internamente pela rotina (" + IntToStr(Sts) + ")"
                           : "Negada pelo autorizador (" + IntToStr(Sts) + ")";
        break;
    }
    Owner().DoExibeMsg(opmOK, mensagem);
}

// Takes the status of the starting call and reduces it to success or failure. A start that already
// failed skips the conversation; zero is the single value that counts as success.
bool TIpeTEFDCliSiTef::Operacao(int Sts) {
    if (Sts == 10000) {
        Sts = ContinuarRequisicao();
    }
    if (Sts != 0) {
        AvaliaErro(Sts);
        return false;
    }
    return true;
}

void TIpeTEFDCliSiTef::ATV() {
    if (Operacao(FazerRequisicao(OperacaoATV, "ATV", 0, "", ""))) {
        ProcessarResposta();
    }
}

bool TIpeTEFDCliSiTef::ADM() {
    if (!Operacao(FazerRequisicao(OperacaoADM, "ADM", 0, "", Restricoes))) {
        return false;
    }
    ProcessarResposta();
    return true;
}

bool TIpeTEFDCliSiTef::CRT(double Valor, const std::string& IndiceFPG_ECF,
                           const std::string& DocumentoVinculado, int /*Moeda*/) {
    // A zero amount skips the check against the sale, since there is no amount to compare.
    if (Valor != 0) {
        VerificarTransacaoPagamento(Valor);
    }
    if (!Operacao(
            FazerRequisicao(OperacaoCRT, "CRT", Valor,
                            DocumentoVinculado.empty() ? DocumentoFiscal() : DocumentoVinculado,
                            Restricoes.empty() ? "[10]" : Restricoes))) {
        return false;
    }
    // Unlike ADM, a payment is not printed and closed here: it is registered as pending and waits
    // for CNF or NCN.
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

// Prepares the cheque data as answers keyed by field number, which ContinuarRequisicao hands over
// when the library asks for them. Items that were not supplied get no answer, so the operator is
// asked for them in the usual way.
void TIpeTEFDCliSiTef::PrepararRespostasCheque(
    const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
    TDateTime DataCheque, const std::string& Compensacao, const std::string& Banco,
    const std::string& Agencia, const std::string& AgenciaDC, const std::string& Conta,
    const std::string& ContaDC, const std::string& Cheque, const std::string& ChequeDC) {
    // Any type other than 'J' is sent as "0", including the blank used when the caller gives none.
    DefinirResposta(501, TipoPessoa == 'J' ? "1" : "0");
    if (!DocumentoPessoa.empty()) {
        DefinirResposta(502, OnlyDigits(Trim(DocumentoPessoa)));
    }
    if (DataCheque != 0) {
        DefinirResposta(506, FormatDateTime("ddmmyyyy", DataCheque));
    }
    if (!CMC7.empty()) {
        DefinirResposta(517, "1:" + CMC7);
    } else {
        // The prefix tells a typed cheque, "0:", from a line read by a device, "1:". The parts
        // have fixed widths of 3, 3, 4, 1, 10, 1, 6 and 1, which makes 29 digits. Bank "1" thus
        // becomes "001", and a clearing code left empty becomes "000". Changing a width would
        // shift everything after it.
        DefinirResposta(517, "0:" + SomenteDigitos(Compensacao, 3) + SomenteDigitos(Banco, 3) +
                                 SomenteDigitos(Agencia, 4) + SomenteDigitos(AgenciaDC, 1) +
                                 SomenteDigitos(Conta, 10) + SomenteDigitos(ContaDC, 1) +
                                 SomenteDigitos(Cheque, 6) + SomenteDigitos(ChequeDC, 1));
    }
}

bool TIpeTEFDCliSiTef::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                           const std::string& DocumentoVinculado, const std::string& CMC7,
                           char TipoPessoa, const std::string& DocumentoPessoa,
                           TDateTime DataCheque, const std::string& Banco,
                           const std::string& Agencia, const std::string& AgenciaDC,
                           const std::string& Conta, const std::string& ContaDC,
                           const std::string& Cheque, const std::string& ChequeDC) {
    if (!DocumentoVinculado.empty() && Valor != 0) {
        VerificarTransacaoPagamento(Valor);
    }
    PrepararRespostasCheque(CMC7, TipoPessoa, DocumentoPessoa, DataCheque, "", Banco, Agencia,
                            AgenciaDC, Conta, ContaDC, Cheque, ChequeDC);
    if (!Operacao(
            FazerRequisicao(OperacaoCHQ, "CHQ", Valor,
                            DocumentoVinculado.empty() ? DocumentoFiscal() : DocumentoVinculado,
                            Restricoes.empty() ? "[15;25]" : Restricoes))) {
        return false;
    }
    return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

// Cancels the transaction held in the current response, which therefore must not have been
// replaced by another request in between.
bool TIpeTEFDCliSiTef::CNC() {
    return CNC(fpResp->Rede(), fpResp->NSU(), fpResp->DataHoraTransacaoComprovante(),
               fpResp->ValorTotal());
}

bool TIpeTEFDCliSiTef::CNC(const std::string& /*Rede*/, const std::string& NSU,
                           TDateTime DataHoraTransacao, double Valor) {
    // The answers are stored before the request starts, because FazerRequisicao clears the
    // response from which these arguments may come. Two field numbers receive the same amount, so
    // either question of the library is answered. The request itself carries zero.
    const std::string valor = FormatFloat("0.00", Valor);
    DefinirResposta(146, valor);
    DefinirResposta(147, valor);
    DefinirResposta(515, FormatDateTime("ddmmyyyy", DataHoraTransacao));
    DefinirResposta(516, NSU);
    if (!Operacao(FazerRequisicao(OperacaoCNC, "CNC", 0, "", ""))) {
        return false;
    }
    ProcessarResposta();
    return true;
}

bool TIpeTEFDCliSiTef::PRE(double Valor, const std::string& /*DocumentoVinculado*/, int /*Moeda*/) {
    if (!Operacao(FazerRequisicao(OperacaoPRE, "PRE", Valor, "", Restricoes))) {
        return false;
    }
    ProcessarResposta();
    return true;
}

// The library finds the transaction by document, date and time, so the network and the transaction
// number are not used. Confirming and undoing share FinalizarTransacao.
void TIpeTEFDCliSiTef::CNF(const std::string&, const std::string&, const std::string&,
                           const std::string& DocumentoVinculado) {
    FinalizarTransacao(true, DocumentoVinculado);
}

void TIpeTEFDCliSiTef::NCN(const std::string&, const std::string&, const std::string&, double,
                           const std::string& DocumentoVinculado) {
    FinalizarTransacao(false, DocumentoVinculado);
}

// Closes a transaction in the library, confirmed or undone, and tells the operator when it was
// undone. The prepared answers are dropped first, so that data of one cheque or cancellation does
// not answer questions in the next transaction.
void TIpeTEFDCliSiTef::FinalizarTransacao(bool Confirma, const std::string& DocumentoVinculado) {
    fRespostas.clear();
    fIniciouRequisicao = false;
    // A document is finalized once per request: the list grows as "123|124|", and a repeated call
    // for one of them returns without reaching the library or showing a message again.
    if (fReimpressao || ItemNaLista(DocumentoVinculado, fDocumentosProcessados, '|')) {
        return;
    }
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xFinalizaTransacaoSiTefInterativo));
    fDocumentosProcessados += DocumentoVinculado + "|";
    const std::string data = FormatDateTime("yyyymmdd", Now());
    const std::string hora = FormatDateTime("hhnnss", Now());
    // A cancellation already carried out is confirmed even if its receipt failed. The operator is
    // then told below to reprint the receipt, instead of being told that nothing happened.
    const bool confirmar = Confirma || fCancelamento;
    GravaLog("*** FinalizaTransacaoSiTefInterativo. Confirma: " +
             std::string(confirmar ? "SIM" : "NAO") + " Documento: " + DocumentoVinculado +
             " Data: " + data + " Hora: " + hora);
    fFuncoes->xFinalizaTransacaoSiTefInterativo(confirmar ? 1 : 0, W(DocumentoVinculado).c_str(),
                                                data.c_str(), hora.c_str());
    if (Confirma) {
        return;
    }
    if (fCancelamento) {
        Owner().DoExibeMsg(opmOK, "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n" +
                                      fpResp->NSU() +
                                      "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
        return;
    }
    // The printer state merely chooses the wording. If it cannot be read, 'O' is assumed, so a
    // printer fault does not hide the notice that the transaction was undone; other states add the
    // advice to retain the receipt.
    char estado = 'O';
    try {
        estado = Owner().EstadoECF();
    } catch (const std::exception&) {
        estado = 'O';
    }
    Owner().DoExibeMsg(opmOK, estado == 'O' ? "Transação não efetuada."
                                            : "Transação não efetuada.\r\nFavor reter o Cupom");
}

// Sets or replaces the prepared answer for a field, so each number has one line at most as long as
// entries are added here. The equals sign is part of the prefix: without it, field 50 would match
// the line of field 502.
void TIpeTEFDCliSiTef::DefinirResposta(int TipoCampo, const std::string& Valor) {
    const std::string prefixo = IntToStr(TipoCampo) + "=";
    for (auto& linha : fRespostas) {
        if (linha.compare(0, prefixo.size(), prefixo) == 0) {
            linha = prefixo + Valor;
            return;
        }
    }
    fRespostas.push_back(prefixo + Valor);
}

// An empty result stands for both a missing answer and an empty one, and ContinuarRequisicao
// treats the two alike.
std::string TIpeTEFDCliSiTef::ValorResposta(int TipoCampo) const {
    const std::string prefixo = IntToStr(TipoCampo) + "=";
    for (const auto& linha : fRespostas) {
        if (linha.compare(0, prefixo.size(), prefixo) == 0) {
            return linha.substr(prefixo.size());
        }
    }
    return "";
}

int TIpeTEFDCliSiTef::DefineMensagemPermanentePinPad(const std::string& Mensagem) {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xEscreveMensagemPermanentePinPad));
    return fFuncoes->xEscreveMensagemPermanentePinPad(W(Mensagem).c_str());
}

int TIpeTEFDCliSiTef::ObtemQuantidadeTransacoesPendentes(TDateTime Data,
                                                         const std::string& CupomFiscal) {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xObtemQuantidadeTransacoesPendentes));
    return fFuncoes->xObtemQuantidadeTransacoesPendentes(FormatDateTime("yyyymmdd", Data).c_str(),
                                                         W(CupomFiscal).c_str());
}

// Decides during recovery whether a stored response still needs confirming. If the library cannot
// be asked, because the fiscal date is not 8 characters long or the function is not bound, the
// answer is yes. The pointer is tested directly since VerificarFuncao would throw and stop the
// recovery.
bool TIpeTEFDCliSiTef::ConfirmacaoPendenteNoCliente(TIpeTEFDResp& Resposta) {
    const std::string data =
        Resposta.Conteudo().ValorCampo(CampoTEF::Controle, CampoTEF::ControleDataFiscal);
    if (data.size() != 8 || fFuncoes->xObtemQuantidadeTransacoesPendentes == nullptr) {
        return true;
    }
    const int pendentes = fFuncoes->xObtemQuantidadeTransacoesPendentes(
        data.c_str(), W(Resposta.DocumentoVinculado()).c_str());
    GravaLog(Name() + " Transacoes pendentes do documento " + Resposta.DocumentoVinculado() + ": " +
             IntToStr(pendentes));
    return pendentes != 0; // a negative answer is an error of the library: confirmed again
}

// Exchanges one message directly with the server, outside the conversation loop. The caller gets
// the library's result unchanged, the received text in DadosRx and the response code in
// CodigoResposta.
int TIpeTEFDCliSiTef::EnviaRecebeSiTefDireto(std::int16_t RedeDestino, std::int16_t FuncaoSiTef,
                                             std::int16_t OffsetCartao, const std::string& DadosTx,
                                             std::string& DadosRx, std::int16_t& CodigoResposta,
                                             std::int16_t TempoEsperaRx,
                                             const std::string& CuponFiscal, bool Confirmar) {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xEnviaRecebeSiTefDireto));
    GravaLog("EnviaRecebeSiTefDireto -> Rede:" + IntToStr(RedeDestino) +
                 ", Funcao:" + IntToStr(FuncaoSiTef) + ", OffSetCartao:" + IntToStr(OffsetCartao) +
                 ", DadosTX:" + DadosTx + ", TimeOut" + IntToStr(TempoEsperaRx) +
                 " Cupom:" + CuponFiscal + ", " + (Confirmar ? "Confirmar" : "NAO Confirmar"),
             true);
    std::vector<char> recebido(TamanhoBuffer, '\0');
    const std::string tx = W(DadosTx);
    const std::string data = FormatDateTime("yyyymmdd", Now());
    const std::string hora = FormatDateTime("hhnnss", Now());
    const std::int32_t resultado = fFuncoes->xEnviaRecebeSiTefDireto(
        RedeDestino, FuncaoSiTef, OffsetCartao, tx.c_str(),
        static_cast<std::int32_t>(tx.size() + 1), recebido.data(), TamanhoBuffer, &CodigoResposta,
        TempoEsperaRx, W(CuponFiscal).c_str(), data.c_str(), hora.c_str(), W(Operador).c_str(),
        Confirmar ? 1 : 0);
    // The result doubles as the number of bytes received. It is held between zero and the buffer
    // size, so a negative error gives an empty text and a larger count cannot read past the end.
    // Using the length instead of a terminating zero also keeps zeros inside the data.
    const size_t tamanho =
        std::min<size_t>(static_cast<size_t>(std::max(resultado, 0)), recebido.size());
    DadosRx = TrimRight(Win1252ToUtf8(std::string(recebido.data(), tamanho)));
    return resultado;
}

int TIpeTEFDCliSiTef::ValidaCampoCodigoEmBarras(const std::string& Dados, std::int16_t& Tipo) {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xValidaCampoCodigoEmBarras));
    GravaLog("ValidaCodigoEmBarras -> Dados:" + Dados, true);
    return fFuncoes->xValidaCampoCodigoEmBarras(W(Dados).c_str(), &Tipo);
}

// Only a result of 1 means that the device is there; errors of the library and an absent device
// both come back as false.
bool TIpeTEFDCliSiTef::VerificaPresencaPinPad() {
    VerificarFuncao(reinterpret_cast<const void*>(fFuncoes->xVerificaPresencaPinPad));
    GravaLog("VerificaPresencaPinpad", true);
    return fFuncoes->xVerificaPresencaPinPad() == 1;
}
