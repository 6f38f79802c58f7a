#pragma once

#include "app/IssueJournal.h"
#include "models/ClassesDFe.h"
#include "platform/Currency.h"
#include "platform/MemTable.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TDBGrid;

// ---------------------------------------------------------------- sale state
// One sale screen exists at a time; its sale lives here and is read by the issuing, the
// printing and the TEF roads.

extern bool SaleIdle;   // no sale under way
extern bool NFCeIssued; // the sale's NFC-e was issued
// The pauses before the TEF receipts print (5000 and 3000 ms); tests replace them.
extern std::function<void(int Milliseconds)> PrintNFCeWait;
extern std::vector<TDFeProduct> Products;
extern std::unique_ptr<TDFeProduct> CurrentProduct; // the product being entered
extern std::unique_ptr<TDFeCustomer> SaleCustomer;
extern int CustomerId; // back-end id of the customer; 1 when none was identified
extern std::string CustomerEMail;
extern int SellerId; // 0 none, 1 the default seller
extern std::vector<std::string> PreSaleIds;
extern Currency SaleTotal; // sum of quantity times price of the items
extern Currency Remaining; // amount still to pay
extern int ItemCount;      // coupon lines written
extern int NFCeNumber;     // number to issue under; 0 = not fetched
extern int NumberingRecordId;
extern std::string Observations;
extern std::string AccessKey;      // of the last issue answer
extern std::string CardIssuerCNPJ; // of the first enabled card issuer
// The enabled card issuers of the back-end, loaded with the card brands.
extern std::vector<TCreditCardIssuer> CardIssuers;
extern TDFeIssuer CurrentIssuer; // set by the main window
// A number the sale was sent under whose answer never came (0: none): the document may have
// been issued under it.
extern int UnansweredNumber;

// Consecutive "number taken" answers after which an issue stops and reports the last one.
inline constexpr int MaxNumberRetries = 50;

// The job service's answer statuses the windows act on (the NF-e standard's result codes).
namespace JobAnswer {
inline constexpr int Issued = 100;          // authorised use
inline constexpr int EventRegistered = 135; // a cancellation was registered
inline constexpr int NumberTaken = 204;     // duplicated number
} // namespace JobAnswer

// The payment-form texts of the payment panel and the payments table.
inline constexpr const char* PaymentCash = "DINHEIRO";
inline constexpr const char* PaymentCredit = "CARTÃO DE CRÉDITO";
inline constexpr const char* PaymentDebit = "CARTÃO DE DÉBITO";

// ---------------------------------------------------------------- unit operations

// Two decimals: times 100, rounded half to even in extended precision, divided back.
double RoundTo2(double value);
Currency RoundTo2(Currency value);
// The digits and commas of the text read with the regional decimal separator.
// EConvertError when nothing readable is left.
double ParseMoney(const std::string& Text);
double ItemTotal(int Quantity, double Price);
// A product of the back-end by code; Id 0 when not found. Price 0 takes the back-end's.
std::unique_ptr<TDFeProduct> GetProduct(int Code, int Amount, double Price);
// The coupon line of one item: number (at least three digits), id, name, quantity, price, total.
std::string CouponLine(int ItemNumber, const TDFeProduct& Product);
// The CNPJ sent with a card payment of the network (the payments table's "Rede": the issuer's
// CNPJ from the card dialog, or the network name the TEF client reported): the card issuer
// whose CNPJ, code or name it is (letter case aside); CardIssuerCNPJ when no issuer matches.
std::string CardIssuerCNPJOf(const std::string& Network);
// The TEF setting, upper-cased, is "INTEGRADO": card payments go through the TEF handler.
bool IsTEFIntegrated();
// Next number of the current issuer's numbering record (1 when it has none). Raises, naming
// the back-end, when the record cannot be read.
int GetNFCeNumber();
void UpdatePreSale(int PreSaleId, int IssuedNumber, int Seller);
using TCardFlags = std::vector<std::unique_ptr<TCreditCardFlag>>;
// The issue parameter of the current sale, its payments read from the payments table and
// their card brands looked up in the brand list.
std::unique_ptr<TDFeParam> BuildIssueParam(TMemTable& Payments, const TCardFlags& Flags);

// The sale state as a new sale starts: idle, nothing issued, no items, payments, customer
// or seller, the default customer id 1.
void ClearSale(TMemTable& Payments);

// What an issue is doing, for the status line: sending under a number, or that number taken.
enum class TIssueStep { Sending, NumberTaken };
using TIssueStatus = std::function<void(TIssueStep Step, const std::string& Text)>;
struct TIssueAttempt {
    std::string SaleKey;
    TSaleRecordContext Sale;          // the sale as the last attempt carried it
    std::unique_ptr<TDFeParam> Param; // the parameter of the last attempt
    std::unique_ptr<TDFeBasicResponse> Answer;
    std::vector<int> PassedOver; // numbers the service said were taken by other documents
};
// Sends the sale to the job service under NFCeNumber, each attempt written to the issue
// journal first; while the number is taken, moves on to the next one (at most
// MaxNumberRetries times) and sends again. The earlier attempts of the sale must have been
// settled first (ResolvePendingAttempts). A request that got no answer (or that Waiting
// stopped waiting for) raises
// EServiceUnreachable (its number stays in the journal and in UnansweredNumber); the other
// failures of the request propagate.
// Asked while an attempt waits for its answer, with the seconds waited; false stops waiting.
using TIssueWaiting = std::function<bool(long ElapsedSeconds)>;
TIssueAttempt IssueSale(const std::string& SaleKey, TMemTable& Payments, const TCardFlags& Flags,
                        const TIssueStatus& Status, const TIssueWaiting& Waiting = {});
// Seconds an issue waits before the operator is offered to stop waiting (Escape).
inline int StopWaitingAfterSeconds = 10;
// Records an answer with status 100 in the back-end: the issuer's new last number, the
// document record and, for an issued document, the imported pre-sales. Each write is kept as
// pending first (PendingWrites.h). True when the back-end took them all.
bool RecordIssuedSale(const TIssueAttempt& Attempt, bool Issued);

// ---------------------------------------------------------------- sale screen

class TformPDV : public QDialog {
public:
    // The screen's stages, each with its panel in front: item entry, payment, outcome.
    enum class Stage { Entry, Payment, Outcome };

    explicit TformPDV(QWidget* parent = nullptr);
    ~TformPDV() override;

    QLabel* eDisplay;
    QPlainTextEdit* eCupom;
    QLabel* eItens;
    QLabel* eMsn;
    QLabel* eTEF;
    QLabel* lVendedor;
    QLabel* lCliente;
    // Item entry.
    QWidget* pVenda;
    QLineEdit* eCodigo;
    QLineEdit* eQuantidade;
    QLineEdit* ePreco;
    QLineEdit* eTotalItem;
    QLineEdit* eTotalCupom;
    // Payment stage.
    QWidget* pPagamento;
    QComboBox* ePagamento;
    QComboBox* eBandeira;
    QLineEdit* eValor;
    TDBGrid* ePagamentos;
    QPushButton* SpeedButton1;
    // Outcome of the issue.
    QWidget* pMensagem;
    QPlainTextEdit* eMemo;
    QPushButton* btMail;
    QPushButton* btPrint;
    QPushButton* btClose;
    // Key legend.
    QLabel* Label14;
    QLabel* Label15;
    QLabel* Label16;
    QLabel* Label17;
    QLabel* Label18;
    QLabel* Label19;
    QLabel* Label20;
    // Context menu.
    QMenu* PopupMenu1;
    QAction* StatusdoServico1;
    QAction* FunesAdministrativasTEF1;
    QAction* IdentificarVendedor1;
    QAction* IdentificarCliente1;
    QAction* Sair1;

    TMemTable tbPagamentos;
    // The key of the sale under way, new with every sale (IssueJournal.h).
    std::string SaleKey = NewSaleKey();

    // Window events.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormKeyDown(int Key);
    // Item entry. Key press handlers take a character code (Key::Enter, Key::Backspace)
    // and set it to 0 to drop the character.
    void eCodigoKeyPress(int& Key);
    void eCodigoExit();
    void eQuantidadeKeyDown(int Key);
    void eQuantidadeExit();
    void ePrecoKeyPress(int& Key);
    void ePrecoExit();
    void eTotalItemKeyPress(int& Key);
    void Label14Click();
    void Label15Click();
    void Label16Click();
    void Label17Click();
    void Label18Click();
    void Label19Click();
    void Label20Click();
    void Sair1Click();

    void ResetSale();
    void CancelSale();
    void StartPayment();
    void FillCoupon(const TDFeProduct& Product);
    void SetupTEF();
    void ShowTEFResponse(const std::string& Message);
    void ShowTEFMessageOp(const std::string& Message);
    void ShowTEFMessageCli(const std::string& Message);

    // Payments.
    void LoadCardFlags();
    void AddPayment(const std::string& Authorization, const std::string& Network, double Value,
                    int Instalments);
    bool CardPayment(double Value);
    void pPagamentoEnter();
    void ePagamentoEnter();
    void ePagamentoExit();
    void ePagamentoKeyDown(int Key);
    void eBandeiraKeyDown(int Key);
    void eValorExit();
    void eValorKeyPress(int& Key);
    void SpeedButton1Click();
    // The brand object of the selected brand list item; nullptr when none is selected.
    const TCreditCardFlag* SelectedCardFlag() const;
    // One line per card payment of the sale, each after a line break: form, brand, network,
    // NSU (TEF) or authorization (card dialog) and value. Empty without card payments.
    std::string CardPaymentLines();

    // Issuing and its outcome.
    int IssueNFCe();
    void btMailClick();
    void btPrintClick();
    void btCloseClick();
    void PrintNFCe(const std::string& Key);

    // Pre-sales, identification and service functions.
    void ImportPreSale();
    void IdentifySeller();
    void IdentifyCustomer();
    void ServiceStatus();
    void FunesAdministrativasTEF1Click();

    // Sets the status line.
    void SetDisplay(const std::string& Text);
    // Puts the sale's state back on the status line ("CAIXA LIVRE" or empty) when it shows the
    // refusal of a code: called when the code box is emptied.
    void ShowSaleState();
    // Brings the stage's panel to the front, enabled and shown, and hides the others.
    void ShowStage(Stage Shown);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The TEF road: preparing, paying, ending.
    bool TEFCardPayment(double Value);
    void EndTEF();
    // A card payment with the data keyed into the card dialog.
    bool KeyedCardPayment(double Value);
    // The payments grid after a value of the payment stage: shown while part of the sale is
    // paid, hidden when one value pays it all.
    void ShowPaymentsGrid(Currency Value);
    // The TEF cards of the sale once it is over (given up, or the screen left), settled by
    // what the issue journal knows of its NFC-e: confirmed when issued, undone when not, kept
    // for the next start when not known yet; the operator told card by card.
    void SettleTEFPayments();
    // The sale's NFC-e was issued: its TEF cards are confirmed under its number, then the
    // journal forgets the sale. The operator is told of any card left unconfirmed.
    void ConfirmTEFPayments();
    void BuildTable();
    void BuildWindow();
    void UseBoxStyle();
    void ConnectHandlers();
    bool HandleKey(QObject* watched, QKeyEvent* event);
    bool IsCardFormSelected() const;
    bool HasProductLoaded() const;
    void RefuseItemEntry(const std::string& Text);
    void ShowPanel(QWidget* panel, bool visible);
    // Gives the box the focus with its text selected, again once the focus change under way
    // is over: a box losing the focus drops its selection after its leave handler ran.
    void SelectAfterFocusChange(QLineEdit* box);
    void ShowIssueStatus(TIssueStep Step, const std::string& Text);
    void FinishIssuedSale(const TDFeParam& Param, const TDFeBasicResponse& Answer);
    void ShowOutcome(const std::string& Title, const std::string& Detail);
    // The texts of the attempts the journal could not settle, shown to the operator.
    void ShowUnsettled(const std::vector<std::string>& Texts);
    // The sale's NFC-e found issued by the journal's resolution.
    int ShowIssuedByJournal(const TSaleOutcome& Outcome);
    void AskAndSendMail(const std::string& Key);

    TCardFlags cardFlags_;
    Stage stage_ = Stage::Entry;
    std::string outcomeTitle_;
    std::string outcomeDetail_;
    bool closed_ = false;
    bool issuing_ = false; // an issue is waiting for the job service
};
