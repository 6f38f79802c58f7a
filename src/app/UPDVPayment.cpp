// Payment stage of the sale screen: the payments table, cash and card payments.

#include "app/UPDV.h"

#include "app/UPOS.h"
#include "app/UPrincipal.h"
#include "models/Routes.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Takes the sale from its first payment to the issue of its NFC-e. Brands and issuers are loaded
// from the back-end, the operator picks a form and, for cards, a brand, and Enter in the value box
// drives the rest: it checks the value, gets cash or card data, adds a row to the payments table
// and lowers Remaining. Remaining is the shared state that decides each step: above zero another
// payment is awaited, at zero or below IssueNFCe runs. Card values may not exceed it, while cash
// may, the excess being the change.
const char* const MoneyWide = "###,###,###,##0.00";
const char* const CardAboveRemaining =
    "O valor digitado está superior ao valor do cupom para pagamento com cartão!";

} // namespace

// Brand list items and cardFlags_ are filled in the same order, so a list index is also an index
// into cardFlags_; SelectedCardFlag relies on this. Reloading destroys the old brand objects, so
// pointers obtained from it earlier are no longer valid.
void TformPDV::LoadCardFlags() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::CreditCardFlag, {Enterprise})));
    eBandeira->clear();
    cardFlags_.clear();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        auto flag = std::make_unique<TCreditCardFlag>();
        flag->ID = ResultSet->FieldByName("id").AsInteger();
        flag->Code = ResultSet->FieldByName("code").AsString();
        flag->Name = ResultSet->FieldByName("name").AsString();
        eBandeira->addItem(Q(flag->Name));
        cardFlags_.push_back(std::move(flag));
    }
    eBandeira->setCurrentIndex(-1);

    // The same ResultSet is loaded again, so the brands must have been copied out before this
    // point.
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::CreditCardIssuer, {Enterprise})));
    // Without an enabled card issuer the CNPJ stays empty; the keyed card dialog then has
    // no network to offer either.
    CardIssuerCNPJ.clear();
    CardIssuers.clear();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        TCreditCardIssuer issuer;
        issuer.ID = ResultSet->FieldByName("id").AsInteger();
        issuer.Code = ResultSet->FieldByName("code").AsString();
        issuer.Name = ResultSet->FieldByName("name").AsString();
        issuer.SocialCode = ResultSet->FieldByName("corporateCode").AsString();
        CardIssuers.push_back(std::move(issuer));
    }
    if (!CardIssuers.empty())
        CardIssuerCNPJ = CardIssuers.front().SocialCode;
}

// Issuers are tried in load order, each by CNPJ, code and name, so an earlier issuer's name wins
// over a later one's CNPJ. Blank identifiers are skipped, and a blank network goes straight to the
// default.
std::string CardIssuerCNPJOf(const std::string& Network) {
    const std::string network = Trim(Network);
    if (!network.empty())
        for (const TCreditCardIssuer& issuer : CardIssuers)
            for (const std::string* name : {&issuer.SocialCode, &issuer.Code, &issuer.Name})
                if (!name->empty() && AnsiSameText(Trim(*name), network))
                    return issuer.SocialCode;
    return CardIssuerCNPJ;
}

const TCreditCardFlag* TformPDV::SelectedCardFlag() const {
    const int index = eBandeira->currentIndex();
    if (index < 0 || index >= static_cast<int>(cardFlags_.size()))
        return nullptr;
    return cardFlags_[index].get();
}

// Walks the payments table with its own cursor and leaves it at the end, so a caller can't count
// on the current row afterwards.
std::string TformPDV::CardPaymentLines() {
    const bool tef = IsTEFIntegrated();
    std::string lines;
    for (tbPagamentos.First(); !tbPagamentos.Eof(); tbPagamentos.Next()) {
        const std::string form = tbPagamentos.FieldByName("Nome").AsString();
        if (form == PaymentCash)
            continue;
        // The card dialog keeps the network's CNPJ; its name is what the operator picked.
        std::string network = tbPagamentos.FieldByName("Rede").AsString();
        for (const TCreditCardIssuer& issuer : CardIssuers)
            if (!tef && !issuer.SocialCode.empty() && issuer.SocialCode == network)
                network = issuer.Name;
        lines += "\r" + form + " " + tbPagamentos.FieldByName("Bandeira").AsString() +
                 " - Rede: " + network + (tef ? " - NSU: " : " - Autorização: ") +
                 tbPagamentos.FieldByName("Autorizacao").AsString() + " - Valor: " +
                 FormatFloat("###,###,##0.00", tbPagamentos.FieldByName("Valor").AsFloat());
    }
    return lines;
}

// With no form selected the text is empty: the sale is then neither in cash nor by card.
bool TformPDV::IsCardFormSelected() const {
    const QString form = ePagamento->currentText();
    return form == Q(PaymentCredit) || form == Q(PaymentDebit);
}

void TformPDV::pPagamentoEnter() {
    ePagamento->setFocus();
}

void TformPDV::ePagamentoEnter() {
    SetDisplay("EM PAGAMENTO");
}

void TformPDV::ePagamentoExit() {
    if (ePagamento->currentText() == Q(PaymentCash)) {
        eBandeira->setCurrentIndex(-1);
        eBandeira->setEnabled(false);
    } else if (IsCardFormSelected()) {
        eBandeira->setEnabled(true);
    }
}

void TformPDV::ePagamentoKeyDown(int Key) {
    if (Key != Key::Enter)
        return;
    if (ePagamento->currentText() == Q(PaymentCash)) {
        eValor->setFocus();
    } else if (IsCardFormSelected()) {
        // A disabled box can't take the focus, and ePagamentoExit has not run yet while the focus
        // is still here, so the brand list is enabled first.
        eBandeira->setEnabled(true);
        eBandeira->setFocus();
    }
}

void TformPDV::eBandeiraKeyDown(int Key) {
    if (Key == Key::Enter)
        eValor->setFocus();
}

void TformPDV::eValorExit() {
    const double value = ParseMoney(Text(eValor->text()));
    // The text gains thousands separators here; ParseMoney keeps just digits and commas, so
    // 1.234,50 reads back as 1234,50 on Enter.
    eValor->setText(Q(FormatFloat(MoneyWide, value)));
    const Currency typed = Currency::FromDouble(value);
    if (IsCardFormSelected() && typed > Remaining) {
        Dialogs().ShowMessage(CardAboveRemaining);
        eValor->setText(Q(Remaining.Format(MoneyWide)));
        SelectAfterFocusChange(eValor);
        return;
    }
    ShowPaymentsGrid(typed);
}

// For a sale of 100,00, a first payment of 40,00 shows the grid and one of 100,00 hides it. A last
// payment of 60,00 leaves Remaining at zero and meets neither condition, so the grid stays as it
// was.
void TformPDV::ShowPaymentsGrid(Currency Value) {
    if (Value < SaleTotal && Remaining > Currency())
        ePagamentos->show();
    else if (Value >= SaleTotal)
        ePagamentos->hide();
}

void TformPDV::SpeedButton1Click() {
    std::string text = Observations;
    if (Dialogs().InputQuery("Inserir Observações", "Observações", text))
        Observations = text;
    if (Remaining > Currency()) {
        eValor->setFocus();
        eValor->selectAll();
    }
}

void TformPDV::eValorKeyPress(int& Key) {
    if (Key != Key::Backspace && Key != Key::Enter && Key != ',' && (Key < '0' || Key > '9')) {
        // A zeroed key tells the caller to drop the character, which keeps signs, letters and dots
        // out of the box.
        Key = 0;
        return;
    }
    if (Key != Key::Enter)
        return;
    // Parsing comes before the check of Remaining, so a text with nothing readable raises here and
    // neither records nor issues. Rounding also comes first: 0,004 becomes 0,00 and is refused
    // below as a payment of nothing.
    const double value = RoundTo2(ParseMoney(Text(eValor->text())));
    // With nothing left to pay (a sale of 0,00, or an issue to send again) Enter issues
    // without recording a payment; before that, a payment of nothing is no payment.
    if (Remaining <= Currency()) {
        IssueNFCe();
        return;
    }
    if (value <= 0) {
        Dialogs().ShowMessage("Informe o valor do pagamento: um pagamento de 0,00 não é "
                              "registrado.");
        eValor->setText(Q(Remaining.Format(MoneyWide)));
        eValor->setFocus();
        eValor->selectAll();
        return;
    }
    const bool card = IsCardFormSelected();
    if (card && Currency::FromDouble(value) > Remaining) {
        Dialogs().ShowMessage(CardAboveRemaining);
        eValor->setText(Q(Remaining.Format(MoneyWide)));
        eValor->setFocus();
        eValor->selectAll();
        return;
    }
    if (card && !SelectedCardFlag()) {
        Dialogs().ShowMessage("Favor selecionar a bandeira do cartão!");
        eBandeira->setFocus();
        return;
    }
    // False means no payment was recorded, as when the card dialog is cancelled; the sale then
    // stays unchanged and nothing is issued.
    if (card && !CardPayment(value))
        return;
    // With no form selected nothing is recorded, and the value is just selected again below.
    if (ePagamento->currentText() == Q(PaymentCash))
        AddPayment("", "", value, 0);
    // For 50,00 left and 60,00 in cash, Remaining is now -10,00 and the change shown is 10,00. The
    // message is closed before the issue starts.
    if (Remaining <= Currency()) {
        if (Remaining < Currency())
            Dialogs().ShowMessage("Valor do troco: " +
                                  (-Remaining).Format("R$ " + std::string(MoneyWide)));
        IssueNFCe();
    } else {
        // The focus stays where the payment left it: on the payment forms after a recorded
        // payment, for the next one.
        eValor->selectAll();
    }
}

// Form and brand are read from the boxes, so they must still be selected when this is called; the
// selection is cleared once the row is posted.
void TformPDV::AddPayment(const std::string& Authorization, const std::string& Network,
                          double Value, int Instalments) {
    const Currency value = Currency::FromDouble(Value);
    tbPagamentos.Append();
    tbPagamentos.FieldByName("id").SetAsInteger(tbPagamentos.RecordCount() + 1);
    tbPagamentos.FieldByName("Nome").SetAsString(Text(ePagamento->currentText()));
    tbPagamentos.FieldByName("Bandeira").SetAsString(Text(eBandeira->currentText()));
    // The row holds at most what was still owed, so the recorded payments don't exceed the sale:
    // 60,00 given for 50,00 is stored as 50,00. Remaining must therefore be lowered after this
    // line, not before.
    tbPagamentos.FieldByName("Valor").SetAsFloat(value <= Remaining ? Value : Remaining.ToDouble());
    tbPagamentos.FieldByName("Autorizacao").SetAsString(Authorization);
    tbPagamentos.FieldByName("Parcelas").SetAsInteger(Instalments);
    // This is the number known at payment time; the issue may still move on to another if it is
    // taken.
    tbPagamentos.FieldByName("NumeroNFCE").SetAsInteger(NFCeNumber);
    tbPagamentos.FieldByName("Rede").SetAsString(Network);
    tbPagamentos.Post();

    // The full value is subtracted, not the capped one, so a negative result carries the change to
    // eValorKeyPress. The box shows 0,00 in that case.
    Remaining = RoundTo2(Remaining - value);
    eValor->setText(Q((Remaining >= Currency() ? Remaining : Currency()).Format(MoneyWide)));
    ePagamento->setCurrentIndex(-1);
    eBandeira->setCurrentIndex(-1);
    ePagamento->setFocus();
}

bool TformPDV::CardPayment(double Value) {
    if (!IsCardFormSelected())
        return false;
    const bool recorded = IsTEFIntegrated() ? TEFCardPayment(Value) : KeyedCardPayment(Value);
    // The payment is in the grid at once; the value box may never be left for the dialog.
    if (recorded)
        ShowPaymentsGrid(Currency::FromDouble(Value));
    return recorded;
}

bool TformPDV::KeyedCardPayment(double Value) {
    TFormPOS pos(this);
    if (Dialogs().ShowModal(pos) != TModalResult::mrOk)
        return false;
    // This reference comes from the dialog, so it is used while pos is still alive.
    const TCreditCardIssuer& network = pos.SelectedNetwork();
    const int instalments = StrToInt(Text(pos.eParcelas->text()));
    const std::string authorization = Text(pos.eAutorizacao->text());
    // The issue sends the authorization as a whole number; a text that is none would stop
    // every later issue of this sale, so it is refused before the payment is recorded.
    StrToInt(authorization);
    AddPayment(authorization, network.SocialCode, Value, instalments);
    return true;
}
