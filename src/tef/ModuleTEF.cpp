#include "ModuleTEF.h"

#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

// The providers that ask the operator through events of their own join the build in their
// own units; each one present gets its events tied to the handler.
#if __has_include("IpeTEFDCliSiTef.h")
#include "IpeTEFDCliSiTef.h"
#define CORVID_TEF_CLISITEF 1
#endif
#if __has_include("IpeTEFDVeSPague.h")
#include "IpeTEFDVeSPague.h"
#define CORVID_TEF_VESPAGUE 1
#endif
#if __has_include("IpeTEFDCliDTEF.h")
#include "IpeTEFDCliDTEF.h"
#define CORVID_TEF_CLIDTEF 1
#endif

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace {

std::map<TIpeTEFDTipo, THandleTEF::TLigacaoEventos>& LigacoesRegistradas() {
    static std::map<TIpeTEFDTipo, THandleTEF::TLigacaoEventos> ligacoes;
    return ligacoes;
}

// Providers whose client is not started from here: activating them raises, and their own
// initialisation starts or reaches the client where they need one.
bool RecusaAtivacao(TIpeTEFDTipo Tipo) {
    switch (Tipo) {
    case gpCliSiTef:
    case gpVeSPague:
    case gpBanese:
    case gpCliDTEF:
    case gpTicketCar:
        return true;
    default:
        return false;
    }
}

// The subtotal as the simulated printer reports it: two decimals, ties to even.
double ArredondarSubTotal(double Valor) {
    const long double escalado = std::nearbyint(static_cast<long double>(Valor) * 100.0L);
    return static_cast<double>(escalado / 100.0L);
}

// Runs the scope as one operation of the handler: the screen takes no input from its start,
// and gets it back at its end, whichever way it ends.
class TOperacao {
public:
    explicit TOperacao(std::function<void(bool)> Ocupar) : fOcupar(std::move(Ocupar)) {
        fOcupar(true);
    }
    ~TOperacao() {
        try {
            fOcupar(false);
        } catch (...) {
        }
    }
    TOperacao(const TOperacao&) = delete;
    TOperacao& operator=(const TOperacao&) = delete;

private:
    std::function<void(bool)> fOcupar;
};

THandleTEF* HandlerEmUso = nullptr;

// The card kinds the DPOS client asks for, as its function numbers.
struct TTipoCartaoDPOS {
    const char* Nome;
    int Funcao;
};
constexpr TTipoCartaoDPOS TiposCartaoDPOS[] = {
    {"Crédito", 1}, {"Débito", 2}, {"Voucher", 3}, {"Frota", 10}};

// Ties the menu and field events of the providers that have them to the handler.
void LigarEventosDosProvedores(TIpeTEFDClass& Provedor, THandleTEF& Handler) {
    (void)Provedor;
    (void)Handler;
#ifdef CORVID_TEF_CLISITEF
    if (auto* sitef = dynamic_cast<TIpeTEFDCliSiTef*>(&Provedor)) {
        sitef->OnExibeMenu =
            [&Handler](const std::string& Titulo, const std::vector<std::string>& Opcoes, int& Item,
                       bool& /*VoltarMenu*/) { Handler.HandleExibeMenu(Titulo, Opcoes, Item); };
        sitef->OnObtemCampo = [&Handler](const std::string& Titulo, int Minimo, int Maximo,
                                         int /*TipoCampo*/, TIpeTEFDCliSiTefOperacaoCampo,
                                         std::string& Resposta, bool& Digitado,
                                         bool& /*VoltarMenu*/) {
            Handler.HandleObtemCampo(Titulo, Minimo, Maximo, Resposta, Digitado);
        };
    }
#endif
#ifdef CORVID_TEF_VESPAGUE
    if (auto* vs = dynamic_cast<TIpeTEFDVeSPague*>(&Provedor)) {
        vs->OnExibeMenu = [&Handler](const std::string& Titulo,
                                     const std::vector<std::string>& Opcoes,
                                     const std::vector<std::string>& Memo, int& Item) {
            std::string titulo = Titulo;
            for (const auto& linha : Memo) {
                titulo += "\n" + linha;
            }
            Handler.HandleExibeMenu(titulo, Opcoes, Item);
        };
        vs->OnObtemCampo = [&Handler](const std::string& Titulo, const std::string& /*Mascara*/,
                                      char /*Tipo*/, std::string& Resposta, bool& Digitado) {
            Handler.HandleObtemCampo(Titulo, 0, 0, Resposta, Digitado);
        };
    }
#endif
#ifdef CORVID_TEF_CLIDTEF
    if (auto* dtef = dynamic_cast<TIpeTEFDCliDTEF*>(&Provedor)) {
        dtef->OnExibeMenu =
            [&Handler](const std::string& Titulo, const std::vector<std::string>& Opcoes, int& Item,
                       bool& /*VoltarMenu*/) { Handler.HandleExibeMenu(Titulo, Opcoes, Item); };
        // Asked with -1 before a payment (the operator picks the card kind) and with 0 when
        // it is confirmed (the kind picked for it is given again; none known confirms
        // whatever the kind).
        auto escolhido = std::make_shared<int>(-1);
        dtef->OnObtemInformacao = [&Handler, escolhido](int& Item) {
            if (Item == 0) {
                if (*escolhido > 0) {
                    Item = *escolhido;
                }
                return;
            }
            std::vector<std::string> nomes;
            for (const auto& tipo : TiposCartaoDPOS) {
                nomes.emplace_back(tipo.Nome);
            }
            int escolha = -1;
            Handler.HandleExibeMenu("Tipo de cartão", nomes, escolha);
            Item = escolha >= 0 ? TiposCartaoDPOS[escolha].Funcao : -1;
            *escolhido = Item;
        };
    }
#endif
}

} // namespace

void THandleTEF::RegistrarLigacaoEventos(TIpeTEFDTipo Tipo, TLigacaoEventos Ligacao) {
    LigacoesRegistradas()[Tipo] = std::move(Ligacao);
}

THandleTEF::THandleTEF() : FInterface(std::make_shared<THandleTEFInterface>()) {
    DataModuleCreate();
}

THandleTEF::~THandleTEF() {
    DataModuleDestroy();
}

void THandleTEF::DataModuleCreate() {
    FCompTEF = std::make_unique<TIpeTEFD>();
    FCompTEF->SetAmbiente(FInterface);
}

void THandleTEF::DataModuleDestroy() {
    FCompTEF.reset();
}

void THandleTEF::SetInterface(std::shared_ptr<THandleTEFInterface> Interface) {
    FInterface = Interface ? std::move(Interface) : std::make_shared<THandleTEFInterface>();
    FCompTEF->SetAmbiente(FInterface);
}

// ---------------------------------------------------------------------------------------
// Configuration

std::unique_ptr<TJobs> THandleTEF::GetTEFConfig() {
    TJobRequest request;
    request.Host = ServiceHost;
    request.Port = ServicePort;
    request.Module->Name = "tef";
    request.Module->Proc = "Config";
    std::string resposta;
    try {
        resposta = request.Execute();
    } catch (const std::exception& e) {
        throw EIpeTEFDErro("Não foi possível obter a configuração TEF do serviço DFe em " +
                           ServiceHost + ":" + IntToStr(ServicePort) + ": " + e.what() +
                           "\r\nVerifique se o serviço está no ar e o endereço e a porta do "
                           "serviço DFe nas configurações.");
    }
    try {
        return JsonToObject<TJobs>(resposta);
    } catch (const std::exception&) {
        throw EIpeTEFDErro("O serviço DFe em " + ServiceHost + ":" + IntToStr(ServicePort) +
                           " respondeu à configuração TEF com um texto que não é uma "
                           "configuração. Verifique a versão do serviço.");
    }
}

TIpeTEFDTipo THandleTEF::GP(const std::string& Enterprise) {
    const int tipo = TipoPorIdentificador(FJobs ? FJobs->GetTEF(Enterprise).GP : std::string());
    return tipo < 0 ? FCompTEF->GPAtual() : static_cast<TIpeTEFDTipo>(tipo);
}

void THandleTEF::LigarEventos() {
    TIpeTEFD& tef = *FCompTEF;
    tef.OnComandaECF = [this](TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp& Resp, int& Retorno) {
        HandleComandaECF(Operacao, Resp, Retorno);
    };
    tef.OnComandaECFAbreVinculado = [this](const std::string& COO, const std::string& Indice,
                                           double Valor, int& Retorno) {
        HandleComandaECFAbreVinculado(COO, Indice, Valor, Retorno);
    };
    tef.OnComandaECFImprimeVia = [this](TIpeTEFDTipoRelatorio Tipo, int Via,
                                        const std::vector<std::string>& Imagem, int& Retorno) {
        HandleComandaECFImprimeVia(Tipo, Via, Imagem, Retorno);
    };
    tef.OnComandaECFSubtotaliza = [this](double DescAcre, int& Retorno) {
        HandleComandaECFSubtotaliza(DescAcre, Retorno);
    };
    tef.OnExibeMsg = [this](TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                            TModalResult& Resultado) {
        HandleExibeMsg(Operacao, Mensagem, Resultado);
    };
    tef.OnInfoECF = [this](TIpeTEFDInfoECF Operacao, std::string& Retorno) {
        HandleInfoECF(Operacao, Retorno);
    };
    tef.OnAguardaResp = [this](const std::string& Arquivo, int Segundos, bool& Interromper) {
        HandleAguardaResp(Arquivo, Segundos, Interromper);
    };
    for (const auto& provedor : tef.TEFList()) {
        LigarEventosDosProvedores(*provedor, *this);
        const auto ligacao = LigacoesRegistradas().find(provedor->Tipo());
        if (ligacao != LigacoesRegistradas().end()) {
            ligacao->second(*provedor, *this);
        }
    }
}

void THandleTEF::InitializeTEF(const std::string& Enterprise) {
    FCompTEF->Inicializar(GP(Enterprise));
    Responder("Inicializar");
    FCompTEF->Tag = 1;
}

void THandleTEF::PrepareTEFConp(const std::string& Enterprise) {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    FIndiceTransacaoTef = -1;
    FJobs = GetTEFConfig();
    LigarEventos();

    const TTEF& tef = FJobs->GetTEF(Enterprise);
    // A store without an entry has no waits to apply and no provider to name: it is not
    // prepared with settings nobody gave.
    if (tef.Enterprise.empty()) {
        throw EIpeTEFDErro("A loja \"" + Enterprise +
                           "\" não tem configuração TEF no serviço DFe. Cadastre a loja na "
                           "configuração TEF do serviço DFe ou mude o TEF do PDV para \"NÃO "
                           "INTEGRADO\".");
    }
    FCompTEF->SetAutoFinalizarCupom(false);
    FCompTEF->CHQEmGerencial = true;
    FCompTEF->AutoAtivarGP = tef.GPAuto;
    FCompTEF->SetMultiplosCartoes(tef.MultiCards);
    FCompTEF->SetEsperaSleep(tef.WaitSleep);
    FCompTEF->SetEsperaSTS(tef.STS);

    if (TipoPorIdentificador(tef.GP) < 0) {
        FInterface->MessageBox("O gerenciador TEF \"" + tef.GP + "\" da loja \"" + Enterprise +
                               "\" não é conhecido; o gerenciador " + FCompTEF->TEF().Name() +
                               " continua em uso. Corrija o nome do gerenciador na "
                               "configuração TEF do serviço DFe.");
    }

    InitializeTEF(Enterprise);
    const TIpeTEFDTipo gp = GP(Enterprise);
    if (!RecusaAtivacao(gp)) {
        FCompTEF->AtivarGP(gp);
    }
    Responder("Gerenciador Padrão Ativado");
}

// ---------------------------------------------------------------------------------------
// Operations

TAutorization THandleTEF::Payment(double Value, const std::string& Enterprise,
                                  const std::string& Band, const std::string& Cupom) {
    FValue = Value;
    const TIpeTEFDTipo gp = GP(Enterprise);
    if (!FCompTEF->Inicializado(gp)) {
        throw Exception("TEF não inicializado.");
    }
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    sEStadoECF = "P";
    estadoSimuladoEcf = tpsPagamento;
    const bool aprovada = FCompTEF->CRT(Value, Band, Cupom, 0);

    TAutorization autorizacao;
    if (aprovada) {
        ++FIndiceTransacaoTef;
        // The approved response joins the pending list last; a response the component
        // recovered or kept before it would otherwise take its place.
        TIpeTEFDRespostasPendentes& pendentes = FCompTEF->RespostasPendentes();
        TIpeTEFDResp& resp = pendentes[pendentes.Count() - 1];
        autorizacao.Code = resp.NSU();
        autorizacao.Rede = resp.Rede();
        autorizacao.Parcela = resp.Parcelas().Count();
        FTransacoesDaVenda.push_back(
            {resp.TipoGP(), resp.Rede(), resp.NSU(), resp.Finalizacao(), resp.DocumentoVinculado(),
             resp.DataHoraTransacaoComprovante(), resp.ValorTotal(), false});
        Responder("Pagamento [Cartao:" + FormatFloat("###,###,##0.00", Value) +
                  "][NSU:" + resp.NSU() + "][Rede:" + resp.Rede() + "]");
        autorizacao.Success = true;
    } else {
        Responder("Transação Negada");
    }
    if (autorizacao.Success) {
        ConfirmTransation();
    }
    return autorizacao;
}

void THandleTEF::ConfirmTransation() {
    // The pending list is emptied by the confirmation: which of the sale's cards it
    // confirmed is read just before.
    std::vector<std::pair<std::string, std::string>> confirmadas;
    auto anterior = FCompTEF->OnDepoisConfirmarTransacoes;
    FCompTEF->OnDepoisConfirmarTransacoes = [&](TIpeTEFDRespostasPendentes& Pendentes) {
        for (const auto& resp : Pendentes) {
            if (resp->CNFEnviado()) {
                confirmadas.emplace_back(resp->Rede(), resp->NSU());
            }
        }
        if (anterior) {
            anterior(Pendentes);
        }
    };
    try {
        FCompTEF->ConfirmarTransacoesPendentes(true);
    } catch (...) {
        FCompTEF->OnDepoisConfirmarTransacoes = std::move(anterior);
        throw;
    }
    FCompTEF->OnDepoisConfirmarTransacoes = std::move(anterior);
    for (auto& transacao : FTransacoesDaVenda) {
        for (const auto& [rede, nsu] : confirmadas) {
            if (transacao.Rede == rede && transacao.NSU == nsu) {
                transacao.Confirmada = true;
            }
        }
    }
    FIndiceTransacaoTef = -1;
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
}

int THandleTEF::UndoSalePayments() {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    int desfeitas = 0;
    std::exception_ptr erro;
    std::vector<TTransacaoDaVenda> restantes;
    for (const auto& transacao : FTransacoesDaVenda) {
        try {
            if (transacao.Confirmada) {
                FCompTEF->SetGPAtual(transacao.GP);
                if (!FCompTEF->CNC(transacao.Rede, transacao.NSU, transacao.DataHora,
                                   transacao.Valor)) {
                    throw EIpeTEFDErro("O cancelamento do cartão NSU " + transacao.NSU + " (" +
                                       transacao.Rede + ") foi negado.");
                }
                // The cancellation's own response is confirmed like any other.
                ConfirmTransation();
            } else {
                FCompTEF->SetGPAtual(transacao.GP);
                FCompTEF->NCN(transacao.Rede, transacao.NSU, transacao.Finalizacao, transacao.Valor,
                              transacao.DocumentoVinculado);
            }
            ++desfeitas;
        } catch (...) {
            restantes.push_back(transacao);
            if (!erro) {
                erro = std::current_exception();
            }
        }
    }
    FTransacoesDaVenda = std::move(restantes);
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
    if (erro) {
        std::rethrow_exception(erro);
    }
    return desfeitas;
}

void THandleTEF::KeepSalePayments() {
    FTransacoesDaVenda.clear();
}

void THandleTEF::Administration(const std::string& Enterprise) {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    PrepareTEFConp(Enterprise);
    FCompTEF->ADM(GP(Enterprise));
    Responder("Administrativo TEF");
}

void THandleTEF::PrintTransation() {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    FCompTEF->ImprimirTransacoesPendentes();
}

void THandleTEF::EndTEF(const std::string& Enterprise) {
    if (FCompTEF->Tag != 1) {
        return;
    }
    FCompTEF->DesInicializar(GP(Enterprise));
    Responder("Finalizado");
    FCompTEF->Tag = 0;
}

// ---------------------------------------------------------------------------------------
// Texts for the screen

void THandleTEF::Responder(const std::string& Message) {
    if (OnResponse) {
        OnResponse(*this, Message);
    }
}

void THandleTEF::MensagemOp(const std::string& Message) {
    if (OnMessageOp) {
        OnMessageOp(*this, Message);
    }
}

void THandleTEF::MensagemCli(const std::string& Message) {
    if (OnMessageCli) {
        OnMessageCli(*this, Message);
    }
}

void THandleTEF::Ocupar(bool Inicio) {
    if (Inicio) {
        if (FOperacoes++ == 0) {
            FInterface->Busy(true);
        }
        return;
    }
    if (--FOperacoes > 0) {
        return;
    }
    LiberarEntrada();
    FInterface->Busy(false);
}

void THandleTEF::LiberarEntrada() {
    if (FCompTEF && FCompTEF->TecladoBloqueado()) {
        FCompTEF->BloquearMouseTeclado(false);
    }
}

// ---------------------------------------------------------------------------------------
// The simulated fiscal printer

void THandleTEF::HandleComandaECF(TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp& /*Resp*/,
                                  int& RetornoECF) {
    try {
        switch (Operacao) {
        case opeAbreGerencial:
            Responder("Abre Gerencial");
            sEStadoECF = "G";
            estadoSimuladoEcf = tpsRelatorio;
            break;
        case opePulaLinhas:
            Responder("PulaLinhas");
            FInterface->Sleep(200);
            break;
        case opeSubTotalizaCupom:
            Responder("Sub Totaliza");
            break;
        case opeImprimePagamentos:
            Responder("ImprimePagamentos");
            break;
        case opeFechaGerencial:
        case opeFechaVinculado:
        case opeFechaCupom:
        case opeCancelaCupom:
            sEStadoECF = "L";
            estadoSimuladoEcf = tpsLivre;
            break;
        }
        RetornoECF = 1;
    } catch (...) {
        RetornoECF = 0;
    }
}

void THandleTEF::HandleComandaECFAbreVinculado(const std::string& /*COO*/,
                                               const std::string& /*IndiceECF*/, double /*Valor*/,
                                               int& RetornoECF) {
    sEStadoECF = "C";
    estadoSimuladoEcf = tpsRelatorio;
    RetornoECF = 1;
}

void THandleTEF::HandleComandaECFImprimeVia(TIpeTEFDTipoRelatorio TipoRelatorio, int /*Via*/,
                                            const std::vector<std::string>& ImagemComprovante,
                                            int& RetornoECF) {
    std::string texto;
    for (const auto& linha : ImagemComprovante) {
        texto += linha + "\r\n";
    }
    Responder((TipoRelatorio == trGerencial ? "GERENCIAL:" : "VINCULADO:") + texto);
    RetornoECF = 1;
}

void THandleTEF::HandleComandaECFSubtotaliza(double /*DescAcre*/, int& RetornoECF) {
    RetornoECF = 1;
}

void THandleTEF::HandleInfoECF(TIpeTEFDInfoECF Operacao, std::string& RetornoECF) {
    switch (Operacao) {
    case ineSubTotal:
        RetornoECF = FloatToStr(ArredondarSubTotal(FValue));
        break;
    case ineEstadoECF:
        RetornoECF = sEStadoECF;
        break;
    case ineTotalAPagar:
        RetornoECF = "0";
        break;
    }
}

void THandleTEF::HandleAguardaResp(const std::string& /*Arquivo*/, int /*SegundosTimeOut*/,
                                   bool& /*Interromper*/) {
    Responder("Aguardar Resposta");
}

// ---------------------------------------------------------------------------------------
// The operator

void THandleTEF::HandleExibeMsg(TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                                int& AModalResult) {
    switch (Operacao) {
    case opmOK:
        FInterface->MessageBox(Mensagem);
        AModalResult = mrOk;
        break;
    case opmYesNo:
        AModalResult = FInterface->Question(Mensagem) ? mrYes : mrNo;
        break;
    case opmExibirMsgOperador:
    case opmRemoverMsgOperador:
        MensagemOp(Mensagem);
        break;
    case opmExibirMsgCliente:
    case opmRemoverMsgCliente:
        MensagemCli(Mensagem);
        break;
    case opmDestaqueVia: {
        MensagemOp(Mensagem);
        const TDateTime fim = Now() + 3000.0 / 86400000.0;
        try {
            do {
                FInterface->Sleep(200);
                const long long restante = std::llround((fim - Now()) * 86400000.0);
                MensagemOp(Mensagem + " " + IntToStr(restante > 0 ? restante / 1000 : 0));
                FInterface->ProcessarMensagens();
            } while (Now() <= fim);
        } catch (...) {
            MensagemOp(Mensagem);
            throw;
        }
        MensagemOp(Mensagem);
        break;
    }
    }
    FInterface->ProcessarMensagens();
}

void THandleTEF::HandleExibeMenu(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                                 int& ItemSelecionado) {
    const int escolha = FInterface->Menu(Titulo, Opcoes);
    ItemSelecionado = escolha >= 0 && escolha < static_cast<int>(Opcoes.size()) ? escolha : -1;
}

void THandleTEF::HandleObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                                  std::string& Resposta, bool& Digitado) {
    std::string texto = Resposta;
    Digitado = FInterface->Field(Titulo, TamanhoMinimo, TamanhoMaximo, texto);
    if (Digitado) {
        Resposta = texto;
    }
}

// ---------------------------------------------------------------------------------------

THandleTEF& HandleTEF() {
    if (HandlerEmUso != nullptr) {
        return *HandlerEmUso;
    }
    static THandleTEF handler;
    return handler;
}

void SetHandleTEF(THandleTEF* Handler) {
    HandlerEmUso = Handler;
}
