/*
 * Runs the card payments of a point of sale through the TEF component, while playing the fiscal
 * printer and the operator screen that the component expects to talk to. PrepareTEFConp comes
 * first: it loads the configuration, ties the events, settles what an earlier run left and
 * initialises the provider, without which Payment raises. Each approved Payment adds a record to
 * FTransacoesDaVenda, and the sale then ends by confirming, undoing or setting aside those
 * records. The records find their pending response again by its identifying fields, since
 * responses can leave the component's list at any time. The simulated printer state, held in
 * sEStadoECF and estadoSimuladoEcf, changes along the way and both must be set together.
 */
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

#include "IpeTEFDBanese.h"
#include "IpeTEFDTicketCar.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace {

// Built on the first call, so a unit that registers during static initialisation finds the map
// ready whatever the order in which units are initialised.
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
    // PrepareTEFConp activates whatever is not listed above, so a new provider that raises on
    // activation needs its own case.
    default:
        return false;
    }
}

// The subtotal as the simulated printer reports it: two decimals, ties to even.
double ArredondarSubTotal(double Valor) {
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 10.125 becomes 1012.5, then 1012, then 10.12, while 10.375 becomes 1037.5, then
    // 1038, then 10.38.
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
        // An exception that leaves a destructor ends the program, and this one may run while
        // another exception is already unwinding. Dropping a failure here lets the operation's own
        // error reach the caller.
        try {
            fOcupar(false);
        } catch (...) {
        }
    }
    // A copy would give the input back a second time and upset the count kept by Ocupar.
    TOperacao(const TOperacao&) = delete;
    TOperacao& operator=(const TOperacao&) = delete;

private:
    std::function<void(bool)> fOcupar;
};

// Not owned. Null means that HandleTEF() falls back to its own static handler.
THandleTEF* HandlerEmUso = nullptr;

// The card kinds the DPOS client asks for, as its function numbers.
struct TTipoCartaoDPOS {
    const char* Nome;
    int Funcao;
};
// The position in this table is the menu index, and Funcao is what the client receives: the third
// entry is index 2 and gives 3, the fourth is index 3 and gives 10. Names and numbers therefore
// have to move together.
constexpr TTipoCartaoDPOS TiposCartaoDPOS[] = {
    {"Crédito", 1}, {"Débito", 2}, {"Voucher", 3}, {"Frota", 10}};

// Ties the menu and field events of the providers that have them to the handler.
void LigarEventosDosProvedores(TIpeTEFDClass& Provedor, THandleTEF& Handler) {
    (void)Provedor;
    (void)Handler;
#ifdef CORVID_TEF_CLISITEF
    // The cast is null for every other provider, so the function can be called for each one in
    // turn. The lambdas hold a reference to the handler, which owns the component and so outlives
    // these events.
    if (auto* sitef = dynamic_cast<TIpeTEFDCliSiTef*>(&Provedor)) {
        sitef->OnExibeMenu =
            [&Handler](const std::string& Titulo, const std::vector<std::string>& Opcoes, int& Item,
                       bool& /*VoltarMenu*/) { Handler.HandleExibeMenu(Titulo, Opcoes, Item); };
        // The flag for returning to the previous menu is left as it came; an operator who gives up
        // is reported only through Digitado being false.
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
            // The title arrives as a const reference, so the memo lines are joined to a copy; the
            // screen's menu has no separate place for them.
            std::string titulo = Titulo;
            for (const auto& linha : Memo) {
                titulo += "\n" + linha;
            }
            Handler.HandleExibeMenu(titulo, Opcoes, Item);
        };
        vs->OnObtemCampo = [&Handler](const std::string& Titulo, const std::string& /*Mascara*/,
                                      char /*Tipo*/, std::string& Resposta, bool& Digitado) {
            // The callback brings no lengths, so 0 is passed for both the minimum and the maximum.
            Handler.HandleObtemCampo(Titulo, 0, 0, Resposta, Digitado);
        };
    }
#endif
    if (auto* banese = dynamic_cast<TIpeTEFDBanese*>(&Provedor)) {
        // The administrative functions: 1 reprints the last receipt, 2 runs function L, 3
        // prints the movement copy (M); -1 when the operator gives up.
        banese->OnObtemInformacao = [&Handler](int& Item) {
            int escolha = -1;
            Handler.HandleExibeMenu(
                "Funções Administrativas Banese",
                {"Reimprimir último comprovante", "Função L", "Cópia do movimento"}, escolha);
            // Index 0 becomes function 1 and index 2 becomes function 3. The test keeps a refused
            // menu at -1, which adding 1 would turn into 0.
            Item = escolha >= 0 ? escolha + 1 : -1;
        };
    }
    if (auto* ticket = dynamic_cast<TIpeTEFDTicketCar*>(&Provedor)) {
        // The sale's own data: its coupon number and the amount paid as one unit.
        ticket->OnObtemDadosVenda = [&Handler](int&, int& NumCOO, int&, int&, int&, int&, int&,
                                               std::string&, std::string& DescricaoProduto,
                                               double& QuantProduto, double&, double& VlrUnitario) {
            // A coupon text that is not a whole number becomes 0 instead of raising in the middle
            // of the payment.
            NumCOO = StrToIntDef(Handler.CupomEmCurso(), 0);
            DescricaoProduto = "VENDA";
            // With a quantity of 1 the unit price is the whole amount, so the product of both
            // still equals what is being paid.
            QuantProduto = 1;
            VlrUnitario = Handler.ValorEmCurso();
        };
    }
#ifdef CORVID_TEF_CLIDTEF
    if (auto* dtef = dynamic_cast<TIpeTEFDCliDTEF*>(&Provedor)) {
        dtef->OnExibeMenu =
            [&Handler](const std::string& Titulo, const std::vector<std::string>& Opcoes, int& Item,
                       bool& /*VoltarMenu*/) { Handler.HandleExibeMenu(Titulo, Opcoes, Item); };
        // Asked with -1 before a payment (the operator picks the card kind) and with 0 when
        // it is confirmed (the kind picked for it is given again; none known confirms
        // whatever the kind).
        auto escolhido = std::make_shared<int>(-1);
        // The shared pointer is captured by value, so the chosen kind survives the end of this
        // function and passes from the question before the payment to the one at its confirmation.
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
            // HandleExibeMenu gives back -1 or an index within the names, which were copied from
            // this table, so the lookup stays in range. A refusal is stored as -1 too, so that the
            // kind of an earlier card is not given again at the next confirmation.
            Item = escolha >= 0 ? TiposCartaoDPOS[escolha].Funcao : -1;
            *escolhido = Item;
        };
    }
#endif
}

} // namespace

// One binding is kept for each provider type: registering again replaces the earlier one. It takes
// effect when LigarEventos next runs, which is in PrepareTEFConp.
void THandleTEF::RegistrarLigacaoEventos(TIpeTEFDTipo Tipo, TLigacaoEventos Ligacao) {
    LigacoesRegistradas()[Tipo] = std::move(Ligacao);
}

// Starting with a plain interface keeps FInterface from being null before SetInterface is called,
// so the rest of the class uses it without testing.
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
    // A null argument goes back to a plain interface. The component has to be told as well, or it
    // would go on using the previous one.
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
    // Reaching the service and reading its reply are tried separately, so the operator is told
    // either to check the address or to check the service itself.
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

// An identifier that is not recognised gives a negative number, and the provider already in use is
// returned in its place. Callers get no sign of this, which is why PrepareTEFConp tests the name
// itself and warns.
TIpeTEFDTipo THandleTEF::GP(const std::string& Enterprise) {
    const int tipo = TipoPorIdentificador(FJobs ? FJobs->GetTEF(Enterprise).GP : std::string());
    return tipo < 0 ? FCompTEF->GPAtual() : static_cast<TIpeTEFDTipo>(tipo);
}

// Each assignment replaces the handler set before, so running this at every preparation does not
// make an event fire twice.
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
    // Every provider in the list is tied, not only the store's, because the current provider
    // changes with the card being settled.
    for (const auto& provedor : tef.TEFList()) {
        LigarEventosDosProvedores(*provedor, *this);
        const auto ligacao = LigacoesRegistradas().find(provedor->Tipo());
        if (ligacao != LigacoesRegistradas().end()) {
            // Runs after the built-in bindings, so a registered one can replace the events they
            // have just set.
            ligacao->second(*provedor, *this);
        }
    }
}

void THandleTEF::InitializeTEF(const std::string& Enterprise) {
    FCompTEF->Inicializar(GP(Enterprise));
    Responder("Inicializar");
    // Set only once the initialisation has returned; EndTEF does nothing until then.
    FCompTEF->Tag = 1;
}

void THandleTEF::PrepareTEFConp(const std::string& Enterprise) {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    FIndiceTransacaoTef = -1;
    // A failure here leaves the previously loaded configuration in place, since the assignment is
    // not reached.
    FJobs = GetTEFConfig();
    LigarEventos();

    // Refers into FJobs, so it is valid only until the configuration is loaded again.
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

    // GP() would pass over an unknown name in silence, so the operator is told here which provider
    // really stays in use. The preparation then goes on with that one.
    if (TipoPorIdentificador(tef.GP) < 0) {
        FInterface->MessageBox("O gerenciador TEF \"" + tef.GP + "\" da loja \"" + Enterprise +
                               "\" não é conhecido; o gerenciador " + FCompTEF->TEF().Name() +
                               " continua em uso. Corrija o nome do gerenciador na "
                               "configuração TEF do serviço DFe.");
    }

    // The hooks and the empty list have to be ready before InitializeTEF: the results that the
    // component reports while initialising are gathered in FRecuperados and shown right after it.
    LigarRecuperacao();
    FRecuperados.clear();
    InitializeTEF(Enterprise);
    if (!FRecuperados.empty()) {
        FInterface->MessageBox(CardResultsMessage(FRecuperados));
    }
    const TIpeTEFDTipo gp = GP(Enterprise);
    if (!RecusaAtivacao(gp)) {
        FCompTEF->AtivarGP(gp);
    }
    Responder("Gerenciador Padrão Ativado");
}

// ---------------------------------------------------------------------------------------
// Operations

TAutorization THandleTEF::Payment(double Value, const std::string& Enterprise,
                                  const std::string& Band, const std::string& Cupom,
                                  const std::string& SaleKey) {
    // Kept as members because the component asks back during the payment: HandleInfoECF adds
    // FValue to the cards still pending.
    FValue = Value;
    FCupom = Cupom;
    const TIpeTEFDTipo gp = GP(Enterprise);
    if (!FCompTEF->Inicializado(gp)) {
        throw Exception("TEF não inicializado.");
    }
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    // The component learns the printer state by asking HandleInfoECF, so it has to say payment
    // before CRT starts.
    sEStadoECF = "P";
    estadoSimuladoEcf = tpsPagamento;
    // The component holds the sale's key only while CRT runs. Both ways out clear it, so that a
    // later operation is not tied to this sale.
    FCompTEF->ChaveVendaEmCurso = SaleKey;
    bool aprovada = false;
    try {
        aprovada = FCompTEF->CRT(Value, Band, Cupom, 0);
    } catch (...) {
        FCompTEF->ChaveVendaEmCurso.clear();
        throw;
    }
    FCompTEF->ChaveVendaEmCurso.clear();

    TAutorization autorizacao;
    if (aprovada) {
        ++FIndiceTransacaoTef;
        // The approved response joins the pending list last; a response the component
        // recovered or kept before it would otherwise take its place.
        TIpeTEFDRespostasPendentes& pendentes = FCompTEF->RespostasPendentes();
        TIpeTEFDResp& resp = pendentes[pendentes.Count() - 1];
        if (resp.ChaveVenda() != SaleKey) {
            // A provider that writes its backup its own way: tied now, before anything else.
            resp.SetChaveVenda(SaleKey);
            resp.GravarBackup();
        }
        autorizacao.Code = resp.NSU();
        autorizacao.Rede = resp.Rede();
        autorizacao.Parcela = resp.Parcelas().Count();
        // Copies the identifying fields and holds no pointer, because the response may leave the
        // pending list before the sale ends; RespostaDaVenda looks it up again with them.
        FTransacoesDaVenda.push_back({resp.TipoGP(), SaleKey, resp.Rede(), resp.NSU(),
                                      resp.Finalizacao(), resp.DocumentoVinculado(),
                                      resp.DataHoraTransacaoComprovante(), resp.ValorTotal(),
                                      resp.CNFEnviado()});
        // A card before it may have been confirmed so that the client takes this one.
        for (auto& transacao : FTransacoesDaVenda) {
            // Earlier records are refreshed along with the new one; a record whose response is no
            // longer pending gets false.
            const TIpeTEFDResp* pendente = RespostaDaVenda(transacao);
            transacao.Confirmada = pendente != nullptr && pendente->CNFEnviado();
        }
        Responder("Pagamento [Cartao:" + FormatFloat("###,###,##0.00", Value) +
                  "][NSU:" + resp.NSU() + "][Rede:" + resp.Rede() + "]");
        autorizacao.Success = true;
    } else {
        // A refusal is not an exception: the authorization goes back unfilled and the cards
        // approved earlier for the sale stay recorded.
        Responder("Transação Negada");
    }
    return autorizacao;
}

// Confirms everything pending in the component, whatever sale it belongs to, where
// ConfirmSalePayments settles one key only. If the component raises, the records and the printer
// state stay as they were.
void THandleTEF::ConfirmTransation() {
    FCompTEF->ConfirmarTransacoesPendentes(true);
    FTransacoesDaVenda.clear();
    FIndiceTransacaoTef = -1;
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
}

// All the fields must agree, since two providers or two sales could share an NSU. The header test
// leaves out other responses, such as one of a cancellation that carries the same network and
// number. Null means that the transaction is no longer pending.
TIpeTEFDResp* THandleTEF::RespostaDaVenda(const TTransacaoDaVenda& Transacao) const {
    for (const auto& resp : FCompTEF->RespostasPendentes()) {
        if (resp->TipoGP() == Transacao.GP && resp->Rede() == Transacao.Rede &&
            resp->NSU() == Transacao.NSU && resp->ChaveVenda() == Transacao.SaleKey &&
            ItemNaLista(resp->Header(), "CRT,CHQ", ',')) {
            return resp.get();
        }
    }
    return nullptr;
}

// Compares addresses, not contents, so exactly the given response goes; one that is not in the
// list is ignored. Callers must not use the pointer afterwards, as the entry may be gone.
void THandleTEF::RetirarDasPendentes(const TIpeTEFDResp* Resposta) {
    TIpeTEFDRespostasPendentes& pendentes = FCompTEF->RespostasPendentes();
    for (int i = 0; i < pendentes.Count(); ++i) {
        if (&pendentes[i] == Resposta) {
            pendentes.Delete(i);
            return;
        }
    }
}

TCardResult THandleTEF::ResultadoDe(const TTransacaoDaVenda& Transacao, TCardOutcome Outcome,
                                    const std::string& Reason) const {
    // The invoice number starts at 0, and a caller that knows it fills it in, as
    // ConfirmSalePayments does.
    return {Transacao.SaleKey, 0, Transacao.Rede, Transacao.NSU, Transacao.Valor, Outcome, Reason};
}

// Settles the cards of one sale and gives one result for each record. A provider failure on one
// card becomes its outcome and does not stop the next; records of other sales are kept.
std::vector<TCardResult> THandleTEF::ConfirmSalePayments(const std::string& SaleKey,
                                                         int NFCeNumber) {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    std::vector<TTransacaoDaVenda> daVenda, outras;
    for (const auto& transacao : FTransacoesDaVenda) {
        (transacao.SaleKey == SaleKey ? daVenda : outras).push_back(transacao);
    }
    // The number first, on every card: a crash from here on ends in the confirmation.
    for (const auto& transacao : daVenda) {
        if (TIpeTEFDResp* resp = RespostaDaVenda(transacao)) {
            // With a number above 0 the recovery hook answers confirmation at once.
            // KeepSalePayments passes 0, so for its cards the next start still has to consult
            // SaleFate.
            resp->SetNumeroNFCe(NFCeNumber);
            resp->GravarBackup();
        }
    }
    std::vector<TCardResult> resultados;
    for (const auto& transacao : daVenda) {
        TCardResult resultado = ResultadoDe(transacao, TCardOutcome::Confirmed);
        resultado.NFCeNumber = NFCeNumber;
        TIpeTEFDResp* resp = RespostaDaVenda(transacao);
        if (resp == nullptr) {
            resultados.push_back(resultado); // confirmed and settled already
            continue;
        }
        try {
            // TEF() answers with the current provider, and the cards of a sale may come from
            // different ones, so each card selects its own first.
            FCompTEF->SetGPAtual(transacao.GP);
            if (!resp->CNFEnviado()) {
                FCompTEF->TEF().ConfirmarResposta(*resp, true);
            } else {
                // The confirmation has already been sent, so it is only marked as final. Saving
                // that before the deletions means that a stop in between leaves a file that says
                // so.
                resp->SetConfirmacaoFinal(true);
                resp->GravarBackup();
            }
            // Reached only when nothing above raised: a failed confirmation skips both deletions
            // and leaves the files for the next start.
            ApagarArquivo(resp->ArqRespPendente());
            ApagarArquivo(resp->ArqBackup());
            RetirarDasPendentes(resp);
        } catch (const std::exception& e) {
            // Its backup file, tied to the number, has the next start confirm it.
            resultado.Outcome = TCardOutcome::ConfirmationPending;
            resultado.Reason = e.what();
            // Leaves the list even after a failure, otherwise its amount would be added to the
            // subtotal of the next sale.
            RetirarDasPendentes(resp);
        }
        resultados.push_back(resultado);
    }
    // Replaced only after the loop, so an unexpected exception before this point leaves the
    // records untouched.
    FTransacoesDaVenda = std::move(outras);
    FIndiceTransacaoTef = -1;
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
    return resultados;
}

// Reverses one card and turns the provider's failures into an outcome, so that the caller can go
// on to the next card. Whatever that outcome, the response leaves the pending list at the end.
TCardResult THandleTEF::DesfazerCartao(const TTransacaoDaVenda& Transacao) {
    TIpeTEFDResp* resp = RespostaDaVenda(Transacao);
    if (resp == nullptr) {
        return ResultadoDe(Transacao, TCardOutcome::NotReversed,
                           "A transação não está mais pendente no TEF");
    }
    FCompTEF->SetGPAtual(Transacao.GP);
    TIpeTEFDClass& provedor = FCompTEF->TEF();
    // A sent confirmation can no longer be undone, only cancelled. A confirmed card thus goes to
    // CancelarResposta, an unconfirmed one to DesfazerResposta, and a cheque to DesfazerResposta
    // in both cases.
    const bool cancelar = resp->CNFEnviado() && resp->Header() != "CHQ";
    const std::string motivo =
        cancelar ? provedor.MotivoSemCancelar() : provedor.MotivoSemDesfazer();
    TCardResult resultado =
        ResultadoDe(Transacao, cancelar ? TCardOutcome::Cancelled : TCardOutcome::Undone);
    try {
        if (!motivo.empty()) {
            // Raised so that a provider that cannot reverse the card takes the same path as one
            // that tried and failed.
            throw EIpeTEFDNaoRevertida(motivo);
        }
        if (cancelar) {
            provedor.CancelarResposta(*resp);
        } else {
            provedor.DesfazerResposta(*resp);
        }
    } catch (const EIpeTEFDGPNaoResponde& e) {
        // Its backup file says the undoing is under way: the next start does it.
        resultado.Outcome = TCardOutcome::UndoPending;
        resultado.Reason = e.what();
    } catch (const std::exception& e) {
        resultado.Outcome = TCardOutcome::NotReversed;
        resultado.Reason = e.what();
        try {
            provedor.GuardarNaoRevertida(*resp);
        } catch (const std::exception&) {
            // Left where it is: the next start reports it again.
        }
    }
    RetirarDasPendentes(resp);
    return resultado;
}

// Covers every recorded card whatever its sale key, and then forgets the records, including those
// that could not be reversed; the returned results are what tells the caller about them.
std::vector<TCardResult> THandleTEF::UndoSalePayments() {
    const TOperacao operacao([this](bool Inicio) { Ocupar(Inicio); });
    std::vector<TCardResult> resultados;
    for (const auto& transacao : FTransacoesDaVenda) {
        resultados.push_back(DesfazerCartao(transacao));
    }
    FTransacoesDaVenda.clear();
    FIndiceTransacaoTef = -1;
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
    return resultados;
}

// Contacts no provider and touches no file: the cards only leave memory. Their stored state
// remains, so the next start decides their fate through the recovery hook.
std::vector<TCardResult> THandleTEF::SetAsideSalePayments(const std::string& SaleKey) {
    std::vector<TCardResult> resultados;
    std::vector<TTransacaoDaVenda> outras;
    for (const auto& transacao : FTransacoesDaVenda) {
        if (transacao.SaleKey != SaleKey) {
            outras.push_back(transacao);
            continue;
        }
        if (const TIpeTEFDResp* resp = RespostaDaVenda(transacao)) {
            RetirarDasPendentes(resp);
        }
        resultados.push_back(ResultadoDe(transacao, TCardOutcome::Kept));
    }
    FTransacoesDaVenda = std::move(outras);
    FIndiceTransacaoTef = -1;
    sEStadoECF = "L";
    estadoSimuladoEcf = tpsLivre;
    return resultados;
}

void THandleTEF::KeepSalePayments() {
    // The keys are gathered first because ConfirmSalePayments replaces FTransacoesDaVenda, which
    // would break a loop running over it.
    std::vector<std::string> chaves;
    for (const auto& transacao : FTransacoesDaVenda) {
        if (std::find(chaves.begin(), chaves.end(), transacao.SaleKey) == chaves.end()) {
            chaves.push_back(transacao.SaleKey);
        }
    }
    std::vector<TCardResult> pendentes;
    for (const auto& chave : chaves) {
        for (const auto& resultado : ConfirmSalePayments(chave, 0)) {
            // Confirmed cards are left out, so the operator sees a message only when something is
            // still open.
            if (resultado.Outcome != TCardOutcome::Confirmed) {
                pendentes.push_back(resultado);
            }
        }
    }
    if (!pendentes.empty()) {
        FInterface->MessageBox(CardResultsMessage(pendentes));
    }
}

void THandleTEF::LigarRecuperacao() {
    // Decides what happens to a transaction left by an earlier run. A stored invoice number proves
    // the sale, so it confirms without asking; without a sale key or a SaleFate callback nothing
    // can vouch for the sale, and the card is undone.
    FCompTEF->OnDestinoTransacao = [this](TIpeTEFDResp& Resposta) {
        int numero = Resposta.NumeroNFCe();
        if (numero > 0) {
            return dtConfirmar;
        }
        const std::string chave = Resposta.ChaveVenda();
        if (chave.empty() || !SaleFate) {
            return dtDesfazer;
        }
        switch (SaleFate(chave, numero)) {
        case TSaleFate::Issued:
            // The number was not above 0 before the call, so a positive one comes from SaleFate.
            // It is saved before confirming, so that if this start is cut short the next one
            // confirms without asking.
            if (numero > 0) {
                Resposta.SetNumeroNFCe(numero);
                Resposta.GravarBackup();
            }
            return dtConfirmar;
        case TSaleFate::Unsettled:
            // While the fate is unknown neither answer would be right: confirming could charge for
            // a sale without an invoice, and undoing could leave an issued one unpaid.
            return dtManter;
        case TSaleFate::NotIssued:
            break;
        }
        return dtDesfazer;
    };
    FCompTEF->OnTransacaoLiquidada = [this](const TIpeTEFDLiquidacao& L) {
        // Only a starting value: each outcome listed below sets its own.
        TCardOutcome desfecho = TCardOutcome::Undone;
        switch (L.Desfecho) {
        case TIpeTEFDDesfecho::Confirmada:
            desfecho = TCardOutcome::Confirmed;
            break;
        case TIpeTEFDDesfecho::Desfeita:
            desfecho = TCardOutcome::Undone;
            break;
        case TIpeTEFDDesfecho::Cancelada:
            desfecho = TCardOutcome::Cancelled;
            break;
        case TIpeTEFDDesfecho::NaoRevertida:
            desfecho = TCardOutcome::NotReversed;
            break;
        case TIpeTEFDDesfecho::Mantida:
            desfecho = TCardOutcome::Kept;
            break;
        case TIpeTEFDDesfecho::ConfirmacaoPendente:
            desfecho = TCardOutcome::ConfirmationPending;
            break;
        case TIpeTEFDDesfecho::Pendente:
            desfecho = TCardOutcome::UndoPending;
            break;
        }
        FRecuperados.push_back(
            {L.ChaveVenda, L.NumeroNFCe, L.Rede, L.NSU, L.Valor, desfecho, L.Motivo});
    };
}

// Prepares everything again, so the configuration is fetched anew for each call. Both functions
// open an operation; the count in Ocupar goes 1, 2, 1, 0 and the input stays blocked until the
// administrative function ends.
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
    // Makes a second call harmless. Tag goes back to 0 only after DesInicializar returns, so a
    // call that raised can be repeated.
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

// Counts nested operations: only the first start blocks the screen and only the last end frees it,
// so an inner operation cannot give the input back while the outer one is running.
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
    // The component has a lock of its own on keyboard and mouse. It is lifted first, or the screen
    // could be declared free while still taking no input.
    LiberarEntrada();
    FInterface->Busy(false);
}

void THandleTEF::LiberarEntrada() {
    // The component is tested because it is null once DataModuleDestroy has run.
    if (FCompTEF && FCompTEF->TecladoBloqueado()) {
        FCompTEF->BloquearMouseTeclado(false);
    }
}

// ---------------------------------------------------------------------------------------
// The simulated fiscal printer

void THandleTEF::HandleComandaECF(TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp& /*Resp*/,
                                  int& RetornoECF) {
    // Nothing is printed: each command only informs the screen or moves the simulated state, and
    // is answered with 1 for done. An exception, for instance from the response callback, becomes
    // 0, the answer of a printer that failed.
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
        // All four ways of closing or cancelling a document leave the printer free.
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
    // A linked receipt has its own letter, C, where a management report has G; both share the
    // report state.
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
    // The prefix lets whoever receives OnResponse tell a receipt, and its kind, from the short
    // status texts sent through the same event.
    Responder((TipoRelatorio == trGerencial ? "GERENCIAL:" : "VINCULADO:") + texto);
    RetornoECF = 1;
}

void THandleTEF::HandleComandaECFSubtotaliza(double /*DescAcre*/, int& RetornoECF) {
    RetornoECF = 1;
}

void THandleTEF::HandleInfoECF(TIpeTEFDInfoECF Operacao, std::string& RetornoECF) {
    switch (Operacao) {
    // With 30.00 already pending and a card of 50.00 under way the answer is 80.00; reporting only
    // 50.00 would leave 20.00 due once the component takes off the pending amount.
    case ineSubTotal:
        // The payment under way is due on top of the sale's cards still pending, which the
        // component counts as paid.
        RetornoECF =
            FloatToStr(ArredondarSubTotal(FValue + FCompTEF->RespostasPendentes().TotalPago()));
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
    // Interromper is left as it came, so the operator cannot stop the wait from here.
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
    // Showing and removing take the same path: the text that comes with the removal simply
    // replaces the one on the screen.
    case opmRemoverMsgOperador:
        MensagemOp(Mensagem);
        break;
    case opmExibirMsgCliente:
    case opmRemoverMsgCliente:
        MensagemCli(Mensagem);
        break;
    case opmDestaqueVia: {
        MensagemOp(Mensagem);
        // TDateTime counts in days and a day has 86400000 milliseconds, so this is three seconds
        // from now.
        const TDateTime fim = Now() + 3000.0 / 86400000.0;
        try {
            do {
                FInterface->Sleep(200);
                const long long restante = std::llround((fim - Now()) * 86400000.0);
                // Whole seconds by integer division: 2800 ms left shows 2, and 900 ms shows 0.
                // Past the end the difference is negative and is shown as 0.
                MensagemOp(Mensagem + " " + IntToStr(restante > 0 ? restante / 1000 : 0));
                // Lets the screen repaint and react, since this loop holds the calling thread for
                // the three seconds.
                FInterface->ProcessarMensagens();
            } while (Now() <= fim);
        } catch (...) {
            // Takes the counter off the text before passing the exception on, so that no frozen
            // number stays on the screen.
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
    // With three options only 0, 1 and 2 pass; everything else becomes -1. The provider events
    // rely on this when they use the result as an index.
    ItemSelecionado = escolha >= 0 && escolha < static_cast<int>(Opcoes.size()) ? escolha : -1;
}

void THandleTEF::HandleObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                                  std::string& Resposta, bool& Digitado) {
    // The screen edits a copy, so an operator who gives up leaves the provider's text unchanged.
    std::string texto = Resposta;
    Digitado = FInterface->Field(Titulo, TamanhoMinimo, TamanhoMaximo, texto);
    if (Digitado) {
        Resposta = texto;
    }
}

// ---------------------------------------------------------------------------------------

namespace {

std::string LinhaDoCartao(const TCardResult& R) {
    std::string linha = "\nRede: " + R.Rede + "  NSU: " + R.NSU + "  Valor: R$ " +
                        FormatFloat("###,###,##0.00", R.Valor);
    // A number of 0 means that no invoice is known for the card, and the field is left out.
    if (R.NFCeNumber > 0) {
        linha += "  NFC-e: " + IntToStr(R.NFCeNumber);
    }
    return linha;
}

} // namespace

std::string CardResultsMessage(const std::vector<TCardResult>& Results) {
    struct TGrupo {
        TCardOutcome Outcome;
        const char* Titulo;
        const char* Rodape;
    };
    // The order here is the order in the message, whatever the order of the results. An outcome
    // without an entry would not appear at all, so a new one needs its own heading.
    const TGrupo grupos[] = {
        {TCardOutcome::Confirmed, "Cartões confirmados no TEF:", ""},
        {TCardOutcome::Undone, "Cartões desfeitos no TEF:", ""},
        {TCardOutcome::Cancelled, "Cartões cancelados no TEF:", ""},
        {TCardOutcome::NotReversed, "Cartões NÃO desfeitos no TEF (o cliente continua cobrado):",
         "\nEstes cartões devem ser estornados nas Funções Administrativas TEF ou com a "
         "adquirente."},
        {TCardOutcome::ConfirmationPending, "Cartões com confirmação pendente no TEF:",
         "\nA confirmação será concluída na próxima inicialização do TEF."},
        {TCardOutcome::UndoPending, "Cartões ainda não desfeitos no TEF:",
         "\nO desfazimento será repetido na próxima inicialização do TEF."},
        {TCardOutcome::Kept,
         "Cartões mantidos até que se saiba se a NFC-e da venda foi emitida:", ""},
    };
    std::string mensagem;
    for (const auto& grupo : grupos) {
        std::string linhas;
        for (const auto& r : Results) {
            if (r.Outcome != grupo.Outcome) {
                continue;
            }
            linhas += LinhaDoCartao(r);
            // Reasons are shown only for outcomes that leave something open or failed; for the
            // others the text is ignored even when it is filled in.
            if (!r.Reason.empty() && (r.Outcome == TCardOutcome::NotReversed ||
                                      r.Outcome == TCardOutcome::ConfirmationPending ||
                                      r.Outcome == TCardOutcome::UndoPending)) {
                linhas += "\n  Motivo: " + r.Reason;
            }
        }
        // A group without cards adds neither heading nor footer, so an empty list of results gives
        // an empty message.
        if (!linhas.empty()) {
            // The blank line goes between groups only: the first one finds the message still empty
            // and gets no separator.
            mensagem += (mensagem.empty() ? "" : "\n\n") + std::string(grupo.Titulo) + linhas +
                        grupo.Rodape;
        }
    }
    return mensagem;
}

THandleTEF& HandleTEF() {
    if (HandlerEmUso != nullptr) {
        return *HandlerEmUso;
    }
    // Created on the first call that finds no handler set, so a program that sets its own
    // beforehand does not build this one.
    static THandleTEF handler;
    return handler;
}

// The caller keeps ownership and has to pass null before destroying its handler, or HandleTEF()
// would return a reference to a dead object. Null brings back the static one.
void SetHandleTEF(THandleTEF* Handler) {
    HandlerEmUso = Handler;
}
