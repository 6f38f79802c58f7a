// The TEF road of the sale screen: preparing the TEF handler when the screen opens, card
// payments and administrative functions through it, undoing the cards of a sale that is
// lost, ending it when the screen closes, and the texts it shows.

#include "app/UPDV.h"

#include "app/UPrincipal.h"
#include "platform/FormatSettings.h"
#include "tef/ModuleTEF.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/TEFInterface.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>

#include <exception>
#include <vector>

namespace {

// One line per card: NSU, network and amount.
std::string CardLines(const std::vector<THandleTEF::TTransacaoDaVenda>& Cards) {
    std::string lines;
    for (const auto& card : Cards)
        lines += "\nNSU " + card.NSU + " - " + card.Rede + " - " +
                 FormatFloat("###,###,##0.00", card.Valor);
    return lines;
}

} // namespace

void TformPDV::SetupTEF() {
    THandleTEF& tef = HandleTEF();
    tef.ServiceHost = DFeHost;
    tef.ServicePort = DFePort;
    tef.SetInterface(std::make_shared<TQtTEFInterface>());
    tef.OnResponse = [this](THandleTEF&, const std::string& Message) { ShowTEFResponse(Message); };
    tef.OnMessageOp = [this](THandleTEF&, const std::string& Message) {
        ShowTEFMessageOp(Message);
    };
    tef.OnMessageCli = [this](THandleTEF&, const std::string& Message) {
        ShowTEFMessageCli(Message);
    };
    tef.PrepareTEFConp(Enterprise);
}

bool TformPDV::TEFCardPayment(double Value) {
    const TCreditCardFlag* flag = SelectedCardFlag();
    const TAutorization answer = HandleTEF().Payment(
        Value, Enterprise, flag ? flag->Code : std::string(), IntToStr(NFCeNumber));
    if (!answer.Success) {
        // The sale goes on with another payment form, picked anew from the list; the status
        // line keeps the handler's text.
        const QString refused = eDisplay->text();
        ePagamento->setCurrentIndex(-1);
        eBandeira->setCurrentIndex(-1);
        ePagamento->setFocus();
        eDisplay->setText(refused);
        Dialogs().ShowMessage("Cartão não aprovado. Escolha outra forma de pagamento na lista "
                              "\"Forma de Pagamento\" ou tente o cartão novamente.");
        return false;
    }
    AddPayment(answer.Code, answer.Rede, Value, answer.Parcela);
    // The card's NSU and network stay on the status line while the next payment is picked
    // (the handler's own texts went on to the confirmation).
    SetDisplay("Pagamento [Cartao:" + FormatFloat("###,###,##0.00", Value) +
               "][NSU:" + answer.Code + "][Rede:" + answer.Rede + "]");
    return true;
}

void TformPDV::SettleTEFPayments() {
    THandleTEF& tef = HandleTEF();
    if (tef.SalePayments().empty())
        return;
    if (NFCeIssued) {
        tef.KeepSalePayments();
        return;
    }
    const std::string cards = CardLines(tef.SalePayments());
    try {
        tef.UndoSalePayments();
        Dialogs().ShowMessage("A NFC-e desta venda não foi emitida: os pagamentos com cartão "
                              "foram desfeitos no TEF." +
                              cards);
    } catch (...) {
        const std::string left = CardLines(tef.SalePayments());
        tef.KeepSalePayments();
        Dialogs().ShowError("A NFC-e desta venda não foi emitida e não foi possível desfazer no "
                            "TEF os pagamentos com cartão abaixo: " +
                            ExceptionMessage(std::current_exception()) +
                            "\nCancele-os pelas Funções Administrativas TEF." + left);
    }
}

void TformPDV::EndTEF() {
    THandleTEF& tef = HandleTEF();
    const auto release = [&tef] {
        tef.OnResponse = nullptr;
        tef.OnMessageOp = nullptr;
        tef.OnMessageCli = nullptr;
        tef.SetInterface(nullptr);
    };
    try {
        SettleTEFPayments();
        tef.EndTEF(Enterprise);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TformPDV::FunesAdministrativasTEF1Click() {
    if (!FunesAdministrativasTEF1->isEnabled())
        return;
    const QString kept = eDisplay->text();
    HandleTEF().Administration(Enterprise);
    eDisplay->setText(kept);
}

void TformPDV::ShowTEFResponse(const std::string& Message) {
    SetDisplay(Message);
}

void TformPDV::ShowTEFMessageOp(const std::string& Message) {
    eMsn->setText(Q(Message));
}

void TformPDV::ShowTEFMessageCli(const std::string& Message) {
    eMsn->setText(Q(Message));
}
