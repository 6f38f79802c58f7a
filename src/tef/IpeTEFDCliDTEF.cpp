/*
 * Runs card, cheque and administrative transactions through functions bound at run time from a
 * shared library. A request calls one library function, then reads the receipt file and the
 * library's log, and turns them into numbered fields from which the response fills its properties.
 * Administrative operations are printed and closed within the request, while payments are
 * registered as pending and settled later by a confirmation or an undo. Initialization must come
 * first, because it binds the function pointers that the other calls use. The list of processed
 * documents links settlement to the recovery of backup files, so that a document already finalized
 * is not confirmed again.
 */
#include "IpeTEFDCliDTEF.h"

#include "IpeTEFDUtil.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <cmath>
#include <cstring>

// The 21 exported functions of the library, in the order they are bound.
struct TIpeTEFDCliDTEF::TFuncoes {
    using TTexto3 = std::int32_t(const char*, const char*, const char*);
    using TTexto2 = std::int32_t(const char*, const char*);
    using TTexto1 = std::int32_t(const char*);
    using TCheque = std::int32_t(const char*, const char*, const char*, const char*, const char*,
                                 const char*, const char*);
    using TBuffer = std::int32_t(char*);
    using TSemArgumentos = std::int32_t();

    // A null pointer means "not bound". LoadDLLFunctions fills these, DesInicializar sets them
    // back to null, and the settlement methods test xFinalizaTransacao for null before using it.
    TTexto3* xIdentificacaoAutomacaoComercial = nullptr;
    TTexto2* xTransacaoResgatePremio = nullptr;
    TCheque* xTransacaoCheque = nullptr;
    TTexto3* xTransacaoCartaoCredito = nullptr;
    TTexto1* xConfirmaCartaoCredito = nullptr;
    TTexto3* xTransacaoCartaoDebito = nullptr;
    TTexto1* xConfirmaCartaoDebito = nullptr;
    TTexto3* xTransacaoCartaoVoucher = nullptr;
    TTexto1* xConfirmaCartaoVoucher = nullptr;
    TTexto3* xTransacaoCartaoFrota = nullptr;
    TTexto1* xConfirmaCartaoFrota = nullptr;
    TBuffer* xTransacaoCancelamentoPagamento = nullptr;
    // Kept untyped because nothing here calls it. It is still bound like the others, so a library
    // that lacks this export fails to load.
    void* xTransacaoPreAutorizacaoCartaoCredito = nullptr;
    TTexto1* xTransacaoConsultaParcelas = nullptr;
    TTexto1* xTransacaoResumoVendas = nullptr;
    TSemArgumentos* xTransacaoReimpressaoCupom = nullptr;
    TTexto1* xConfirmaCartao = nullptr;
    TSemArgumentos* xFinalizaTransacao = nullptr;
    TBuffer* xObtemLogUltimaTransacao = nullptr;
    TSemArgumentos* xInicializaDPOS = nullptr;
    TSemArgumentos* xFinalizaDPOS = nullptr;
};

namespace {

// Paired by index with the entradas table in LoadDLLFunctions. Inserting or moving a name in only
// one of them would bind a pointer to a function with another signature.
const char* const NomesFuncoes[] = {"IdentificacaoAutomacaoComercial",
                                    "TransacaoResgatePremio",
                                    "TransacaoCheque",
                                    "TransacaoCartaoCredito",
                                    "ConfirmaCartaoCredito",
                                    "TransacaoCartaoDebito",
                                    "ConfirmaCartaoDebito",
                                    "TransacaoCartaoVoucher",
                                    "ConfirmaCartaoVoucher",
                                    "TransacaoCartaoFrota",
                                    "ConfirmaCartaoFrota",
                                    "TransacaoCancelamentoPagamento",
                                    "TransacaoPreAutorizacaoCartaoCredito",
                                    "TransacaoConsultaParcelas",
                                    "TransacaoResumoVendas",
                                    "TransacaoReimpressaoCupom",
                                    "ConfirmaCartao",
                                    "FinalizaTransacao",
                                    "ObtemLogUltimaTransacao",
                                    "InicializaDPOS",
                                    "FinalizaDPOS"};

// Text goes to the library in Windows-1252, while the program holds it as UTF-8.
std::string W(const std::string& Texto) {
    return Utf8ToWin1252(Texto);
}

// A 1-based piece of the log; empty past its end.
std::string Trecho(const std::string& Log, size_t Inicio, size_t Tamanho) {
    // A piece that starts inside the log but runs past its end is cut short: asking for 3
    // characters at 11 in a 12-character log gives 2.
    return Log.size() >= Inicio ? Log.substr(Inicio - 1, Tamanho) : std::string();
}

// An amount of the log: blank is none, anything else must be a number.
double NumeroDoLog(const std::string& Texto) {
    const std::string t = Trim(Texto);
    if (t.empty()) {
        return 0;
    }
    double valor = 0;
    if (!TryStrToFloat(t, valor)) {
        // During a payment this exception surfaces inside FazerRequisicaoDPOS, which then undoes
        // the transaction.
        throw EConvertError("'" + t + "' is not a valid floating point value");
    }
    return valor;
}

std::string Numero(double Valor) {
    return FloatToStr(Valor, TFormatSettings::Brazilian());
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespCliDTEF

void TIpeTEFDRespCliDTEF::GravaInformacao(std::int32_t Identificacao,
                                          const std::string& Informacao) {
    // Identifiers outside 1 to 32767 are dropped silently, since the cast to 16 bits would turn
    // them into some other field. The text is escaped here and unescaped in ConteudoToProperty.
    if (Identificacao > 0 && Identificacao <= 32767) {
        fpConteudo.GravaInformacao(static_cast<std::int16_t>(Identificacao), 0,
                                   EscaparTEF(Informacao));
    }
}

void TIpeTEFDRespCliDTEF::ConteudoToProperty() {
    // The total must restart at zero because field 135 is subtracted from it; otherwise a second
    // call would deduct the discount twice.
    fpValorTotal = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    // Splits a receipt on either line ending and drops the empty item left by a final break:
    // "A\r\nB\r\n" gives A and B, not a third blank line.
    auto linhas = [](const std::string& Texto) {
        std::vector<std::string> l = SplitString(StringReplaceAll(Texto, "\r\n", "\n"), '\n');
        if (!l.empty() && l.back().empty()) {
            l.pop_back();
        }
        return l;
    };
    for (int i = 0; i < fpConteudo.Count(); ++i) {
        TIpeTEFDLinha& linha = fpConteudo.GetLinha(i);
        const std::int16_t id = linha.Identificacao();
        const std::int16_t seq = linha.Sequencia();
        const std::string bruto = linha.Informacao().AsString();
        TIpeInformacao valor;
        valor.SetAsString(bruto);
        const std::string texto = DesescaparTEF(bruto);
        switch (id) {
        case 121:
            fpImagemComprovante1aVia = linhas(texto);
            break;
        case 122:
            fpImagemComprovante2aVia = linhas(texto);
            break;
        case 134:
            fpNSU = bruto;
            break;
        case 135:
            fpDesconto = valor.AsFloat();
            fpValorTotal -= fpDesconto;
            break;
        case CampoTEF::Controle:
            // Sequences 104 and 130 are the ones FazerRequisicaoDPOS writes with the function
            // number and the operator text. The remaining sequences go to the shared reader.
            if (seq == 104) {
                fpRede = bruto;
            } else if (seq == 130) {
                fpTextoEspecialOperador = bruto;
            } else {
                LerCampoCliente(*this, id, seq, valor, texto);
            }
            break;
        default:
            LerCampoCliente(*this, id, seq, valor, texto);
            break;
        }
    }
    // The longer of the two copies counts, so a receipt with only one copy still reports its
    // lines.
    fpQtdLinhasComprovante = static_cast<std::int32_t>(
        std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));
    fpParcelas.Clear();
    // Instalments are read by sequence, due date from field 141 and amount from 142. The bound
    // stops at 998 whatever quantity the response carries, and the list is cleared first so that a
    // repeated call does not duplicate entries.
    for (int i = 1; i <= fpQtdParcelas && i < 999; ++i) {
        TIpeInformacao vencimento, valor;
        vencimento.SetAsString(fpConteudo.ValorCampo(141, static_cast<std::int16_t>(i)));
        valor.SetAsString(fpConteudo.ValorCampo(142, static_cast<std::int16_t>(i)));
        auto parcela = std::make_unique<TIpeTEFDRespParcela>();
        parcela->Vencimento = vencimento.AsDate();
        parcela->Valor = valor.AsFloat();
        fpParcelas.Add(std::move(parcela));
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDCliDTEF

TIpeTEFDCliDTEF::TIpeTEFDCliDTEF(TIpeTEFD* AOwner)
    : TIpeTEFDClass(AOwner), fFuncoes(std::make_unique<TFuncoes>()) {
    SetArqReq("");
    SetArqResp("");
    SetArqSTS("");
    SetArqTemp("");
    SetGPExeName("");
    SetTipo(gpCliDTEF);
    SetName("CliDTEF");
    // The registration has to precede CriarResposta on the next line, which creates the response
    // object for this type.
    RegistrarClasseResposta(gpCliDTEF, [] { return std::make_unique<TIpeTEFDRespCliDTEF>(); });
    SubstituirResposta(CriarResposta(gpCliDTEF));
}

// Defined here rather than in the header because the unique_ptr needs the complete TFuncoes to
// destroy it.
TIpeTEFDCliDTEF::~TIpeTEFDCliDTEF() = default;

// Gives the amount in cents, zero-padded to 12 digits: 12.34 becomes "000000001234". Rounding
// instead of truncating keeps a product such as 114.99999 from losing a cent.
std::string TIpeTEFDCliDTEF::TextoValor(double Valor) {
    return PadLeft(IntToStr(static_cast<long long>(std::llround(ArredondaTEF(Valor) * 100))), 12,
                   '0');
}

// Brings the document to exactly six characters: "42" becomes "000042", "12345678" keeps its first
// six as "123456", and an empty one becomes "000000".
std::string TIpeTEFDCliDTEF::TextoDocumento(const std::string& Documento) {
    return Documento.size() > 6 ? Documento.substr(0, 6) : PadLeft(Documento, 6, '0');
}

// Binds the whole table or throws at the first name that cannot be found. Pointers bound before
// the failure stay set, and a later call skips them and carries on with the rest.
void TIpeTEFDCliDTEF::LoadDLLFunctions() {
    if (!fBiblioteca || !fBiblioteca->Loaded()) {
        fBiblioteca = std::make_unique<TDynLib>(NomeDLL);
    }
    // The order must match NomesFuncoes entry by entry. The casts let a single loop fill pointers
    // of different function types.
    void** entradas[] = {reinterpret_cast<void**>(&fFuncoes->xIdentificacaoAutomacaoComercial),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoResgatePremio),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCheque),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCartaoCredito),
                         reinterpret_cast<void**>(&fFuncoes->xConfirmaCartaoCredito),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCartaoDebito),
                         reinterpret_cast<void**>(&fFuncoes->xConfirmaCartaoDebito),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCartaoVoucher),
                         reinterpret_cast<void**>(&fFuncoes->xConfirmaCartaoVoucher),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCartaoFrota),
                         reinterpret_cast<void**>(&fFuncoes->xConfirmaCartaoFrota),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoCancelamentoPagamento),
                         &fFuncoes->xTransacaoPreAutorizacaoCartaoCredito,
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoConsultaParcelas),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoResumoVendas),
                         reinterpret_cast<void**>(&fFuncoes->xTransacaoReimpressaoCupom),
                         reinterpret_cast<void**>(&fFuncoes->xConfirmaCartao),
                         reinterpret_cast<void**>(&fFuncoes->xFinalizaTransacao),
                         reinterpret_cast<void**>(&fFuncoes->xObtemLogUltimaTransacao),
                         reinterpret_cast<void**>(&fFuncoes->xInicializaDPOS),
                         reinterpret_cast<void**>(&fFuncoes->xFinalizaDPOS)};
    for (size_t i = 0; i < std::size(entradas); ++i) {
        if (*entradas[i] != nullptr) {
            continue;
        }
        *entradas[i] = fBiblioteca->Loaded() ? fBiblioteca->Symbol(NomesFuncoes[i]) : nullptr;
        // A library that did not load ends here as well, reported under the first function still
        // unbound.
        if (*entradas[i] == nullptr) {
            GravaLog(Name() + " " + fBiblioteca->Error());
            throw EIpeTEFDErro("Erro ao carregar a função:" + std::string(NomesFuncoes[i]) +
                               " de: " + NomeDLL);
        }
    }
}

// Does nothing when already initialized. Both events are required before the library is touched,
// because FazerRequisicaoDPOS calls them without testing them.
void TIpeTEFDCliDTEF::Inicializar() {
    if (fpInicializado) {
        return;
    }
    if (!OnExibeMenu) {
        throw EIpeTEFDErro("Evento \"OnExibeMenu\" não programado");
    }
    if (!OnObtemInformacao) {
        throw EIpeTEFDErro("Evento \"OnObtemInformacao\" não programado");
    }
    LoadDLLFunctions();
    // The session is opened before the application identifies itself, and both calls need the
    // pointers bound just above.
    fFuncoes->xInicializaDPOS();
    TIpeTEFDIdentificacao& ident = Owner().Identificacao();
    fFuncoes->xIdentificacaoAutomacaoComercial(W(ident.NomeAplicacao()).c_str(),
                                               W(ident.VersaoAplicacao()).c_str(), "10");
    // Set before the check of pending transactions, so that the check already finds the class
    // initialized.
    fpInicializado = true;
    GravaLog(Name() + " Inicializado CliDTEF");
    VerificarTransacoesPendentesClass(true);
}

// The order matters: the library ends its session while still loaded, then the pointers are
// cleared, and only then is it released, so none is left pointing into unloaded code. The null
// test allows a call without a prior initialization.
void TIpeTEFDCliDTEF::DesInicializar() {
    if (fFuncoes->xFinalizaDPOS != nullptr) {
        fFuncoes->xFinalizaDPOS();
    }
    fpInicializado = false;
    GravaLog(Name() + " DesInicializado");
    *fFuncoes = TFuncoes();
    fBiblioteca.reset();
}

void TIpeTEFDCliDTEF::AtivarGP() {
    throw EIpeTEFDErro("CliDTEF não pode ser ativado localmente");
}

// Hands a new response object of this class to the shared pending-payment routine. The result is
// fixed at true, so a failure can show only as an exception.
bool TIpeTEFDCliDTEF::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    RegistrarPagamentoPendente(*this, std::make_unique<TIpeTEFDRespCliDTEF>(), IndiceFPG_ECF, Valor,
                               MsgImpressoraNaoResponde);
    return true;
}

// The buffer serves both ways: the library reads the word placed in it to choose the extended log,
// then writes the log over it. The extra byte holds a terminating zero beyond TamanhoLog.
std::string TIpeTEFDCliDTEF::ObterLog(bool Estendido) {
    std::vector<char> buffer(TamanhoLog + 1, '\0');
    if (Estendido) {
        std::strcpy(buffer.data(), "LOGESTENDIDO");
    }
    fFuncoes->xObtemLogUltimaTransacao(buffer.data());
    // The library may fill the whole buffer without a terminating zero.
    return TrimRight(
        Win1252ToUtf8(std::string(buffer.data(), ::strnlen(buffer.data(), TamanhoLog))));
}

// Builds lines in the "field-sequence = value" form that the response content accepts. Everything
// except the receipt and the control number is cut from fixed 1-based positions of the two logs.
std::vector<std::string>
TIpeTEFDCliDTEF::LinhasResposta(const std::string& NumeroControle,
                                const std::vector<std::string>& Comprovante, const std::string& Log,
                                const std::string& LogEstendido) {
    // Positions 11 to 13 choose the card type; an unlisted code keeps 99, "Outros Cartões".
    const std::string tipo = Trecho(Log, 11, 3);
    std::string codigo = "99", nome = "Outros Cartões";
    if (tipo == "CHQ") {
        codigo = "00";
        nome = "Cheque";
    } else if (tipo == "CDB") {
        codigo = "01";
        nome = "Cartão de Débito";
    } else if (tipo == "CCR") {
        codigo = "02";
        nome = "Cartão de Crédito";
    } else if (tipo == "CCV") {
        codigo = "03";
        nome = "Cartão tipo Voucher";
    }
    // The plan code is appended to the type code: CCR with PD gives "0201". An unknown or blank
    // plan adds nothing, so CDB alone gives "01".
    const std::string plano = Trecho(Log, 112, 2);
    const std::string codigoPlano = plano == "AV"   ? "00"
                                    : plano == "PD" ? "01"
                                    : plano == "PS" ? "02"
                                    : plano == "PC" ? "03"
                                                    : "";
    // The eight characters are regrouped for field 105 as 5-8, 3-4, 1-2, so "ABCDEFGH" becomes
    // "EFGHCDAB", followed by the six characters at position 22.
    const std::string data = Trecho(Log, 14, 8);
    std::string texto;
    for (const auto& linha : Comprovante) {
        texto += linha + "\r\n";
    }
    std::vector<std::string> linhas{"134-000 = " + NumeroControle,
                                    "100-000 = " + codigo + codigoPlano,
                                    "101-000 = " + nome,
                                    "102-000 = T.E.F.",
                                    "105-000 = " + Copy(data, 5, 4) + Copy(data, 3, 2) +
                                        Copy(data, 1, 2) + Trecho(Log, 22, 6),
                                    "121-000 = " + EscaparTEF(texto)};
    // Only the debit type carries field 130, taken from positions 215 to 226. A blank or short log
    // gives zero here.
    if (codigo == "01") {
        linhas.push_back("130-000 = " + Numero(NumeroDoLog(Trecho(Log, 215, 12))));
    }
    // The discount comes from the extended log alone. Without a positive amount no field 135 is
    // written, and the response total is left undiminished.
    const double desconto = NumeroDoLog(Trecho(LogEstendido, 51, 12));
    if (desconto > 0) {
        linhas.push_back("135-000 = " + Numero(desconto));
    }
    return linhas;
}

// A missing receipt is an error, not an empty list. For a payment it makes FazerRequisicaoDPOS
// undo the approval.
std::vector<std::string> TIpeTEFDCliDTEF::CarregarComprovante(const std::string& Arquivo) {
    if (!ArquivoTEFExiste(Arquivo)) {
        throw EIpeTEFDArquivo("Arquivo: \r\n" + Arquivo + "\r\n" + "não encontrado");
    }
    return LerLinhasTEF(Arquivo);
}

// Chooses the function, calls the library, then handles the receipt. It returns 0 on success and
// -1 when the operator leaves the ADM menu; a non-zero library result is thrown instead of
// returned.
int TIpeTEFDCliDTEF::FazerRequisicaoDPOS(int Funcao, const std::string& Header, double Valor,
                                         std::string Documento) {
    VerificaInicializado();
    // Refuses a second request while a library call is still running, for example one made from an
    // event handler.
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    if (Header == "CRT") {
        int item = -1;
        OnObtemInformacao(item);
        // The card type from the event replaces the Funcao argument. A positive type without a
        // case in the switch below, such as 4, leaves the result at -1 and ends in the "Retorno
        // DTEF" exception.
        if (item < 1) {
            throw EIpeTEFDErro("Tipo de cartão não informado");
        }
        Funcao = item;
    } else if (Header == "ADM") {
        const std::vector<std::string> opcoes{"Cancelamento", "Consulta de Parcelas", "Reimpressão",
                                              "Resumo das Vendas", "Resgate de Prêmios"};
        // Follows the order of opcoes: item 0, "Cancelamento", is function 6 and item 3, "Resumo
        // das Vendas", is function 8.
        static const int funcoes[] = {6, 9, 7, 8, 11};
        for (;;) {
            int item = -1;
            bool voltar = false;
            OnExibeMenu("Selecione a operação desejada", opcoes, item, voltar);
            if (voltar) {
                // Going back leaves the request only when item is 30; otherwise the menu is shown
                // again.
                if (item == 30) {
                    return -1;
                }
                continue;
            }
            // An item outside the list keeps Funcao at the 0 passed by ADM, which matches no case
            // and is later thrown as -1.
            if (item >= 0 && item < static_cast<int>(opcoes.size())) {
                Funcao = funcoes[item];
            }
            break;
        }
    }

    int resultado = -1;
    const std::string data = FormatDateTime("yyyymmdd", Now());
    const std::string hora = FormatDateTime("hhnnss", Now());
    // The six-digit time serves as the control number sent to the library and later as the name of
    // the receipt file.
    std::string controle = hora;
    const std::string valor = TextoValor(Valor);
    const std::string documento = TextoDocumento(Documento);
    // The list covers only what was finalized since the latest request, which is the span the
    // recovery of backups looks at.
    fDocumentosProcessados.clear();
    GravaLog("*** IniciaFuncaoDPOS. Modalidade: " + Header + " Valor: " + valor +
             " Documento: " + Documento + " Data: " + data + " Hora: " + hora);
    fpReq->Clear();
    fpReq->SetHeader(Header);
    fpReq->SetDocumentoVinculado(Documento);
    fpReq->SetValorTotal(Valor);
    fpAguardandoResposta = true;
    try {
        switch (Funcao) {
        case 1:
            resultado = fFuncoes->xTransacaoCartaoCredito(valor.c_str(), documento.c_str(),
                                                          controle.c_str());
            break;
        case 2:
            resultado = fFuncoes->xTransacaoCartaoDebito(valor.c_str(), documento.c_str(),
                                                         controle.c_str());
            break;
        case 3:
            resultado = fFuncoes->xTransacaoCartaoVoucher(valor.c_str(), documento.c_str(),
                                                          controle.c_str());
            break;
        case 10:
            resultado =
                fFuncoes->xTransacaoCartaoFrota(valor.c_str(), documento.c_str(), controle.c_str());
            break;
        case 5:
            resultado = fFuncoes->xTransacaoCheque(
                valor.c_str(), documento.c_str(), controle.c_str(), "00", "000", "00000000", "000");
            break;
        case 6: {
            std::vector<char> buffer(256, '\0');
            resultado = fFuncoes->xTransacaoCancelamentoPagamento(buffer.data());
            // The cancellation receives its control number from the library, at most six
            // characters, and the receipt file is then looked up under it.
            controle = TrimRight(std::string(buffer.data(), ::strnlen(buffer.data(), 6)));
            break;
        }
        case 7:
            resultado = fFuncoes->xTransacaoReimpressaoCupom();
            break;
        case 8:
            resultado = fFuncoes->xTransacaoResumoVendas(controle.c_str());
            break;
        case 9:
            resultado = fFuncoes->xTransacaoConsultaParcelas(controle.c_str());
            break;
        case 11:
            resultado = fFuncoes->xTransacaoResgatePremio(documento.c_str(), controle.c_str());
            break;
        default:
            break;
        }
    } catch (...) {
        fpAguardandoResposta = false;
        throw;
    }
    // Cleared before the result is judged, and also on an exception, so a refused operation does
    // not block the next request.
    fpAguardandoResposta = false;
    if (resultado != 0) {
        throw EIpeTEFDErro("Retorno DTEF -> " + IntToStr(resultado));
    }
    // This function has no receipt to handle, so it ends before the response is cleared or an ID
    // is used up.
    if (Funcao == 11) {
        return resultado;
    }

    fpResp->Clear();
    fpIDSeq = fpIDSeq + 1;
    // An empty document takes the new sequence number: after 41 it becomes "42". The request
    // object keeps the original value, as it was filled earlier.
    if (Documento.empty()) {
        Documento = IntToStr(fpIDSeq);
    }
    fpReq->SetID(fpIDSeq);
    const bool administrativa = Funcao >= 6 && Funcao <= 9;
    // Functions 6 to 9 are confirmed and finalized here, whether or not their receipt could be
    // handled. For payments it does nothing, leaving them open until CNF or NCN.
    auto fechar = [&]() {
        if (administrativa) {
            fFuncoes->xConfirmaCartaoCredito(controle.c_str());
            fFuncoes->xFinalizaTransacao();
        }
    };
    try {
        // These two take their receipt from a fixed file name and accept its absence; the other
        // functions need a file named after the control number.
        if (Funcao == 7 || Funcao == 9) {
            const std::string ultimo = fArqResp + "ULTIMO.PRN";
            if (ArquivoTEFExiste(ultimo)) {
                const std::vector<std::string> linhas = CarregarComprovante(ultimo);
                // The lines are already in memory, so the file can go before printing and a retry
                // still has its text.
                ApagarArquivo(ultimo);
                ImprimirComprovanteDPOS(linhas);
                ApagarArquivo(fpResp->ArqBackup());
            }
        } else {
            const std::string arquivo = fArqResp + controle + "." + NumeroTerminal;
            const std::vector<std::string> linhas = CarregarComprovante(arquivo);
            if (Funcao == 6 || Funcao == 8) {
                ImprimirComprovanteDPOS(linhas);
                ApagarArquivo(arquivo);
                ApagarArquivo(fpResp->ArqBackup());
            } else {
                TIpeTEFDArquivo& conteudo = fpResp->Conteudo();
                for (const auto& linha :
                     LinhasResposta(controle, linhas, ObterLog(false), ObterLog(true))) {
                    conteudo.AdicionarLinha(linha);
                }
                // These fields record the request itself beside the library's answer. They must be
                // in place before ConteudoToProperty reads the content; sequence 103 holds the
                // amount in cents, 1234 for 12.34.
                conteudo.GravaInformacao(899, 100, Header);
                conteudo.GravaInformacao(899, 101, IntToStr(fpIDSeq));
                conteudo.GravaInformacao(899, 102, Documento);
                conteudo.GravaInformacao(
                    899, 103, IntToStr(static_cast<long long>(std::llround(Valor * 100))));
                conteudo.GravaInformacao(899, 104, IntToStr(Funcao));
                conteudo.GravaInformacao(899, 130, "IMPRIMINDO...");
                fpResp->SetTipoGP(gpCliDTEF);
                fpResp->ConteudoToProperty();
            }
        }
    } catch (...) {
        fechar();
        if (!administrativa) {
            // An approval without its record is undone.
            try {
                // Errors of the undo are swallowed so that the exception passed on is the one that
                // caused it.
                NCN();
            } catch (...) {
            }
        }
        throw;
    }
    fechar();
    return resultado;
}

// Prints one copy as a managerial report, repeating after a printer failure for as long as the
// operator agrees. Declining returns normally, so the caller continues with its cleanup.
void TIpeTEFDCliDTEF::ImprimirComprovanteDPOS(const std::vector<std::string>& Linhas) {
    TIpeTEFD& dono = Owner();
    std::string backup;
    CopiarResposta(backup);
    dono.BloquearMouseTeclado(true);
    try {
        bool impresso = false;
        bool novaTentativa = false;
        while (!impresso) {
            TDateTime inicio = Now();
            bool mensagem = false;
            try {
                // The first attempt uses the printer as it stands; only a retry first releases
                // what the failed one may have left open.
                if (novaTentativa) {
                    dono.LiberarECF(TIpeTEFDCupomAberto::Cancelar);
                }
                inicio = Now();
                dono.DoExibeMsg(opmExibirMsgOperador, "IMPRIMINDO...");
                mensagem = true;
                if (!Linhas.empty()) {
                    dono.ComandarECF(opeAbreGerencial);
                    dono.ECFImprimeVia(trGerencial, 1, Linhas);
                    // Set before the report is closed, so a failure in closing is not answered by
                    // printing the receipt again.
                    impresso = true;
                    dono.ComandarECF(opeFechaGerencial);
                }
            } catch (const EIpeTEFDECF&) {
            }
            if (impresso) {
                // Keeps the message visible for at least 5 seconds, printing included. A failed
                // attempt skips the wait and goes straight to the question.
                while (SegundosEntreTEF(Now(), inicio) < 5) {
                    dono.Ambiente().Sleep(dono.EsperaSleep());
                    dono.Ambiente().ProcessarMensagens();
                }
            }
            if (mensagem) {
                dono.DoExibeMsg(opmRemoverMsgOperador, "");
            }
            if (!impresso && dono.DoExibeMsg(opmYesNo, MsgImpressoraNaoResponde) != mrYes) {
                break;
            }
            novaTentativa = true;
        }
    } catch (...) {
        dono.BloquearMouseTeclado(false);
        throw;
    }
    dono.BloquearMouseTeclado(false);
}

// Settles one transaction with the confirmation function that matches the card type given by the
// event, then finalizes it when Confirma is set.
void TIpeTEFDCliDTEF::FinalizarTransacaoDPOS(const std::string& Rede, bool Confirma,
                                             const std::string& NSU,
                                             const std::string& DocumentoVinculado) {
    fRespostas.clear();
    int tipo = 0;
    if (OnObtemInformacao) {
        OnObtemInformacao(tipo);
    }
    // Without an event the type stays 0 and the generic xConfirmaCartao is used. Any negative type
    // becomes -1, which finalizes with no confirmation by NSU.
    const int cartao = tipo >= 0 ? tipo : -1;
    // Recorded before the early exit below, so the document counts as processed even when the
    // library is not called.
    fDocumentosProcessados += DocumentoVinculado + "|";
    GravaLog("*** FinalizaTransacaoDPOS. Confirma: " + std::string(Confirma ? "SIM" : "NAO") +
             " Documento: " + DocumentoVinculado + " Data: " + FormatDateTime("yyyymmdd", Now()) +
             " Hora: " + FormatDateTime("hhnnss", Now()));
    // ADM passes "0" because its request has already closed the transaction; only the event, the
    // list entry and the log remain to be done.
    if (Rede == "0") {
        return;
    }
    if (fFuncoes->xFinalizaTransacao == nullptr) {
        throw EIpeTEFDErro("CliDTEF não inicializado");
    }
    const std::string nsu = W(NSU);
    int resultado = -1;
    switch (cartao) {
    case -1:
        resultado = fFuncoes->xFinalizaTransacao();
        break;
    case 0:
        resultado = fFuncoes->xConfirmaCartao(nsu.c_str());
        break;
    case 1:
        resultado = fFuncoes->xConfirmaCartaoCredito(nsu.c_str());
        break;
    case 2:
        resultado = fFuncoes->xConfirmaCartaoDebito(nsu.c_str());
        break;
    case 3:
        resultado = fFuncoes->xConfirmaCartaoVoucher(nsu.c_str());
        break;
    case 10:
        resultado = fFuncoes->xConfirmaCartaoFrota(nsu.c_str());
        break;
    default:
        break;
    }
    // Confirming and finalizing are separate steps. With Confirma false an accepted confirmation
    // is left unfinalized, so a later call can complete it.
    if (resultado == 0 && Confirma) {
        fFuncoes->xFinalizaTransacao();
    } else if (resultado == 11) {
        Owner().DoExibeMsg(opmOK, "Transação não efetuada.");
        NCN(Rede, NSU, "", 0, "");
    }
}

// False means that the operator left the menu; failures arrive as exceptions.
bool TIpeTEFDCliDTEF::ADM() {
    if (FazerRequisicaoDPOS(0, "ADM", 0, "0") != 0) {
        return false;
    }
    FinalizarTransacaoDPOS("0", true, "", "");
    return true;
}

// The amount is checked before the library is called, and the payment is registered only after the
// request succeeded, since a failed request throws.
bool TIpeTEFDCliDTEF::CRT(double Valor, const std::string& IndiceFPG_ECF,
                          const std::string& DocumentoVinculado, int /*Moeda*/) {
    VerificarTransacaoPagamento(Valor);
    const int resultado = FazerRequisicaoDPOS(0, "CRT", Valor, DocumentoVinculado);
    ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
    return resultado == 0;
}

// The function number is passed in directly, so no card type is asked for. Of the arguments, only
// the amount, the payment index and the document are used.
bool TIpeTEFDCliDTEF::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                          const std::string& DocumentoVinculado, const std::string&, char,
                          const std::string&, TDateTime, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&) {
    VerificarTransacaoPagamento(Valor);
    // The library's cheque function.
    const int resultado = FazerRequisicaoDPOS(5, "CHQ", Valor, DocumentoVinculado);
    ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
    return resultado == 0;
}

// Finalizes only with the last open payment. With three unconfirmed responses, the calls that find
// 3 and 2 of them only confirm; the one that finds 1 also finalizes.
void TIpeTEFDCliDTEF::CNF(const std::string& Rede, const std::string& NSU,
                          const std::string& /*Finalizacao*/,
                          const std::string& DocumentoVinculado) {
    int naoConfirmadas = 0;
    for (const auto& resposta : Owner().RespostasPendentes()) {
        naoConfirmadas += resposta->CNFEnviado() ? 0 : 1;
    }
    FinalizarTransacaoDPOS(Rede, naoConfirmadas < 2, NSU, DocumentoVinculado);
}

void TIpeTEFDCliDTEF::NCN() {
    NCN("", "", "", 0, "");
}

// The arguments are ignored because the library call takes none. With the library unbound this
// does nothing, so it can be called after DesInicializar.
void TIpeTEFDCliDTEF::NCN(const std::string&, const std::string&, const std::string&, double,
                          const std::string&) {
    if (fFuncoes->xFinalizaTransacao != nullptr) {
        fFuncoes->xFinalizaTransacao();
    }
}

bool TIpeTEFDCliDTEF::CNC() {
    return CNC(fpResp->Rede(), fpResp->NSU(), fpResp->DataHoraTransacaoComprovante(),
               fpResp->ValorTotal());
}

// A cancellation goes through the same settlement as a confirmation, with finalization requested
// and no document. The result is fixed at true.
bool TIpeTEFDCliDTEF::CNC(const std::string& Rede, const std::string& NSU, TDateTime, double) {
    FinalizarTransacaoDPOS(Rede, true, NSU, "");
    return true;
}

// Goes through the backup files left behind, confirms those not yet finalized and asks the
// operator to reprint. The file list is taken once at the start, as the loop deletes files while
// it runs.
void TIpeTEFDCliDTEF::ConfirmarEReimprimirTransacoesPendentesDPOS() {
    const std::vector<std::string> arquivos = ArquivosBackup();
    std::string nsus;
    bool algum = false;
    for (size_t i = 0; i < arquivos.size(); ++i) {
        if (!ArquivoTEFExiste(arquivos[i])) {
            continue;
        }
        algum = true;
        auto resposta = CriarResposta(Tipo());
        resposta->LeArquivo(arquivos[i]);
        // A document finalized since the latest request is not confirmed a second time, but its
        // NSU is still listed and its file still removed.
        if (!ItemNaLista(resposta->DocumentoVinculado(), fDocumentosProcessados, '|')) {
            CNF(resposta->Rede(), resposta->NSU(), i + 1 < arquivos.size() ? "I" : "", "");
        }
        if (!resposta->NSU().empty()) {
            nsus += "\r\nNSU: " + resposta->NSU();
        }
        // Deleted only after CNF has returned, so an exception there keeps this file and those
        // after it for another run.
        ApagarArquivo(arquivos[i]);
    }
    // A single message covers all the files, and none is shown if no backup was found.
    if (algum) {
        Owner().DoExibeMsg(opmOK,
                           "Transação TEF efetuada.\r\nFavor Re-Imprimir Ultimo Cupom " + nsus);
    }
}
