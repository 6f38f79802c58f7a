#pragma once

// The plug-in's TEF handler: the bridge between the sale screen and the TEF component. The
// plug-in has no fiscal printer, so the handler answers the component's printer commands
// itself as a simulated one, turns receipts and progress into texts for the screen, fetches
// the store's TEF configuration from the job service and picks the provider by its name.

#include "IpeTEFDAmbiente.h"
#include "SaleFate.h"
#include "models/Jobs.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The component's own header stays out of here, so that a window unit can use the handler
// next to the dialogs service, whose modal result type shares the component's name.
class TIpeTEFD;
class TIpeTEFDClass;
class TIpeTEFDResp;
enum TIpeTEFDTipo : std::uint8_t;
enum TIpeTEFDOperacaoMensagem : std::uint8_t;
enum TIpeTEFDOperacaoECF : std::uint8_t;
enum TIpeTEFDTipoRelatorio : std::uint8_t;
enum TIpeTEFDInfoECF : std::uint8_t;

enum tEstadoEcfSimulado : std::uint8_t {
    tpsLivre,
    tpsVenda,
    tpsSubTotal,
    tpsTotalPagar,
    tpsPagamento,
    tpsRelatorio
};

// The outcome of one card payment. Only Success, Code (the NSU), Rede and Parcela are filled.
struct TAutorization {
    bool Success = false;
    std::string CorporateCode;
    std::string Code;
    std::string Rede;
    std::int32_t Parcela = 0;
    std::int32_t Parcela2 = 0;
    std::vector<std::string> Via1;
    std::vector<std::string> Via2;
    std::string ModPagamento;
    std::string DH;
    std::string header;
    std::string Instituicao;
    std::string NomeAdministradora;
    std::string ModalidadeExtenso;
    std::string TipoOperacao;
    std::string ParceladoPor;
    std::string ModalidadePagtoDescrita;
    std::string DebCred;
};

// What became of one card of a sale when it was settled.
enum class TCardOutcome {
    Confirmed,           // confirmed once for its issued NFC-e
    Undone,              // undone before it was confirmed (NCN)
    Cancelled,           // cancelled after it was confirmed (CNC)
    NotReversed,         // could not be undone or cancelled: Reason says why
    Kept,                // kept until its sale's fate is known
    ConfirmationPending, // the client did not take the confirmation; sent again at next start
    UndoPending          // the client did not take the undoing; tried again at next start
};

struct TCardResult {
    std::string SaleKey;
    int NFCeNumber = 0;
    std::string Rede, NSU;
    double Valor = 0;
    TCardOutcome Outcome = TCardOutcome::Undone;
    std::string Reason;
};

// The operator's message about the cards settled (Portuguese); empty for none. Cards really
// undone are called so; every card not reversed is named with its reason and what to do.
std::string CardResultsMessage(const std::vector<TCardResult>& Results);

// What the handler needs from the screen it runs under, beyond the machine services of the
// component: message boxes, questions, menus and typed fields. The defaults have no screen:
// messages go nowhere, questions are answered No and menus and fields are abandoned.
class THandleTEFInterface : public TIpeTEFDAmbiente {
public:
    // The handler is working with the TEF client: the screen takes no input meanwhile.
    virtual void Busy(bool /*Working*/) {}
    virtual void MessageBox(const std::string& /*Text*/) {}
    virtual bool Question(const std::string& /*Text*/) { return false; }
    // The index of the option chosen; -1 when the operator gave up.
    virtual int Menu(const std::string& /*Title*/, const std::vector<std::string>& /*Options*/) {
        return -1;
    }
    // The text typed (MinLength to MaxLength characters, 0 for no limit); false when the
    // operator gave up.
    virtual bool Field(const std::string& /*Prompt*/, int /*MinLength*/, int /*MaxLength*/,
                       std::string& /*Answer*/) {
        return false;
    }
};

class THandleTEF {
public:
    using TOnMessageCli = std::function<void(THandleTEF& Sender, const std::string& Message)>;
    using TOnMessageOp = std::function<void(THandleTEF& Sender, const std::string& Message)>;
    using TOnResponse = std::function<void(THandleTEF& Sender, const std::string& Message)>;
    // Ties the menu and field events of one provider to the handler's interface; providers
    // that ask the operator through events of their own register one.
    using TLigacaoEventos = std::function<void(TIpeTEFDClass& Provedor, THandleTEF& Handler)>;
    static void RegistrarLigacaoEventos(TIpeTEFDTipo Tipo, TLigacaoEventos Ligacao);

    THandleTEF();
    ~THandleTEF();
    THandleTEF(const THandleTEF&) = delete;
    THandleTEF& operator=(const THandleTEF&) = delete;

    void DataModuleCreate();
    void DataModuleDestroy();

    // Fetches the store's configuration, wires the component, initialises the provider and
    // activates it unless its own initialisation starts its client.
    void PrepareTEFConp(const std::string& Enterprise);
    // One card transaction (CRT) of Value for the sale SaleKey. An approved card is not
    // confirmed here: its backup file is tied to the sale (synced) and it waits for
    // ConfirmSalePayments (the NFC-e was issued) or UndoSalePayments (it was not).
    TAutorization Payment(double Value, const std::string& Store, const std::string& Band,
                          const std::string& Cupom, const std::string& SaleKey = "");
    // After the sale's NFC-e was issued: its number written into each card's backup file
    // (synced), then each card confirmed (CNF) once. One result per card.
    std::vector<TCardResult> ConfirmSalePayments(const std::string& SaleKey, int NFCeNumber);
    // The sale was given up or its issue failed: each card undone (NCN while unconfirmed, the
    // provider's cancellation once confirmed). One result per card; never raises for a card.
    std::vector<TCardResult> UndoSalePayments();
    // The sale's fate is not known yet (its issue went out without an answer): its cards leave
    // the sale under way but keep their backup files, which the next preparation settles by
    // SaleFate. One Kept result per card.
    std::vector<TCardResult> SetAsideSalePayments(const std::string& SaleKey);
    // Confirms every pending response (the administrative road).
    void ConfirmTransation();
    void Administration(const std::string& Enterprise);
    void PrintTransation();
    void EndTEF(const std::string& Enterprise);

    // The card transactions approved for the sale under way, until they are confirmed or
    // undone.
    struct TTransacaoDaVenda {
        TIpeTEFDTipo GP{};
        std::string SaleKey;
        std::string Rede, NSU, Finalizacao, DocumentoVinculado;
        TDateTime DataHora = 0;
        double Valor = 0;
        bool Confirmada = false;
    };
    const std::vector<TTransacaoDaVenda>& SalePayments() const { return FTransacoesDaVenda; }
    // Confirms the cards of the sale under way without an NFC-e number (the screen that does
    // not tell the number yet); ConfirmSalePayments is the road that ties the number.
    void KeepSalePayments();

    // At start, every card a previous run left approved is settled by its sale's fate: tied
    // to an NFC-e number or Issued, confirmed once; NotIssued or without a sale key, undone;
    // Unsettled, kept (and reported at every start). NFCeNumber may be given back for an
    // Issued sale. Unassigned: every card without an NFC-e number is undone.
    std::function<TSaleFate(const std::string& SaleKey, int& NFCeNumber)> SaleFate;
    // What the last preparation's recovery did, card by card (also shown to the operator).
    const std::vector<TCardResult>& RecoveredCards() const { return FRecuperados; }

    // The screen's side; nullptr gives the default, screenless one.
    void SetInterface(std::shared_ptr<THandleTEFInterface> Interface);
    THandleTEFInterface& Interface() const { return *FInterface; }

    // Menus and fields asked by a provider, answered through the interface.
    void HandleExibeMenu(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                         int& ItemSelecionado);
    void HandleObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                          std::string& Resposta, bool& Digitado);

    TIpeTEFD& CompTEF() const { return *FCompTEF; }
    // The coupon and the value of the payment under way (the last given to Payment).
    const std::string& CupomEmCurso() const { return FCupom; }
    double ValorEmCurso() const { return FValue; }
    const std::string& EstadoECF() const { return sEStadoECF; }

    std::function<void(TIpeTEFDTipoRelatorio TipoRelatorio, int Via,
                       const std::vector<std::string>& ImagemComprovante, int& RetornoECF)>
        OnComandaECFImprimeVia;
    TOnMessageCli OnMessageCli;
    TOnMessageOp OnMessageOp;
    TOnResponse OnResponse;

    std::string ServiceHost;
    std::int32_t ServicePort = 0;

private:
    std::unique_ptr<TJobs> GetTEFConfig();
    void InitializeTEF(const std::string& Enterprise);
    // The provider of the store's configuration; the one in use when the name is unknown.
    TIpeTEFDTipo GP(const std::string& Enterprise);
    void LigarEventos();
    void Responder(const std::string& Message);
    void MensagemOp(const std::string& Message);
    void MensagemCli(const std::string& Message);
    // The start and the end of an operation with the client; operations inside another one
    // count with it.
    void Ocupar(bool Inicio);
    // Gives the operator's input back when a road of the component left it blocked.
    void LiberarEntrada();

    void HandleComandaECF(TIpeTEFDOperacaoECF Operacao, TIpeTEFDResp& Resp, int& RetornoECF);
    void HandleComandaECFAbreVinculado(const std::string& COO, const std::string& IndiceECF,
                                       double Valor, int& RetornoECF);
    void HandleComandaECFImprimeVia(TIpeTEFDTipoRelatorio TipoRelatorio, int Via,
                                    const std::vector<std::string>& ImagemComprovante,
                                    int& RetornoECF);
    void HandleComandaECFSubtotaliza(double DescAcre, int& RetornoECF);
    void HandleExibeMsg(TIpeTEFDOperacaoMensagem Operacao, const std::string& Mensagem,
                        int& AModalResult);
    void HandleInfoECF(TIpeTEFDInfoECF Operacao, std::string& RetornoECF);
    void HandleAguardaResp(const std::string& Arquivo, int SegundosTimeOut, bool& Interromper);

    std::int32_t FIndiceTransacaoTef = -1;
    tEstadoEcfSimulado estadoSimuladoEcf = tpsLivre;
    std::unique_ptr<TIpeTEFD> FCompTEF;
    double FValue = 0;
    std::unique_ptr<TJobs> FJobs;
    std::string sEStadoECF = "L";
    std::shared_ptr<THandleTEFInterface> FInterface;
    std::vector<TTransacaoDaVenda> FTransacoesDaVenda;
    std::vector<TCardResult> FRecuperados;
    std::string FCupom;
    int FOperacoes = 0;
    // The pending response of a card of the sale; nullptr when it is no longer pending.
    TIpeTEFDResp* RespostaDaVenda(const TTransacaoDaVenda& Transacao) const;
    TCardResult ResultadoDe(const TTransacaoDaVenda& Transacao, TCardOutcome Outcome,
                            const std::string& Reason = "") const;
    TCardResult DesfazerCartao(const TTransacaoDaVenda& Transacao);
    void RetirarDasPendentes(const TIpeTEFDResp* Resposta);
    void LigarRecuperacao();
};

// The library's one handler, made at its first use.
THandleTEF& HandleTEF();
// Puts another handler in its place (tests); nullptr gives the library's own back. The
// caller keeps ownership.
void SetHandleTEF(THandleTEF* Handler);
