// The TEF road of the sale screen: preparing the TEF handler when the screen opens (the cards
// an earlier run left settled by the issue journal), card payments and administrative
// functions through it, confirming a sale's cards once its NFC-e is issued and settling them
// when the sale is given up, ending it when the screen closes, and the texts it shows.

#include "app/UPDV.h"

#include "app/IssueJournal.h"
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

#include <algorithm>
#include <exception>
#include <vector>

namespace {

bool AllConfirmed(const std::vector<TCardResult>& Results) {
    return std::all_of(Results.begin(), Results.end(), [](const TCardResult& result) {
        return result.Outcome == TCardOutcome::Confirmed;
    });
}

bool HasCardsOf(const THandleTEF& Handler, const std::string& Sale) {
    const auto& cards = Handler.SalePayments();
    return std::any_of(cards.begin(), cards.end(), [&](const THandleTEF::TTransacaoDaVenda& card) {
        return card.SaleKey == Sale;
    });
}

// The fate of a sale as the journal tells; a journal that cannot be read tells nothing yet,
// so the sale's cards are kept.
TSaleOutcome JournalOutcome(const std::string& Sale) {
    try {
        return SaleOutcomeOf(Sale);
    } catch (const std::exception&) {
        return {TSaleFate::Unsettled, 0, ""};
    }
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
    tef.SaleFate = [](const std::string& Sale, int& Number) {
        const TSaleOutcome outcome = JournalOutcome(Sale);
        if (outcome.Fate == TSaleFate::Issued)
            Number = outcome.Number;
        return outcome.Fate;
    };
    // The cards a previous run left are settled by their sales' fates: what the journal can
    // settle is settled first.
    Guarded([this] { ShowUnsettled(ResolvePendingAttempts()); });
    tef.PrepareTEFConp(Enterprise);
    for (const TCardResult& card : tef.RecoveredCards())
        if (card.Outcome == TCardOutcome::Confirmed && !card.SaleKey.empty())
            Guarded([&] { ForgetSale(card.SaleKey); });
}

bool TformPDV::TEFCardPayment(double Value) {
    const TCreditCardFlag* flag = SelectedCardFlag();
    const TAutorization answer = HandleTEF().Payment(
        Value, Enterprise, flag ? flag->Code : std::string(), IntToStr(NFCeNumber), SaleKey);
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
    // The card's NSU and network stay on the status line while the next payment is picked.
    SetDisplay("Pagamento [Cartao:" + FormatFloat("###,###,##0.00", Value) +
               "][NSU:" + answer.Code + "][Rede:" + answer.Rede + "]");
    return true;
}

void TformPDV::ConfirmTEFPayments() {
    THandleTEF& tef = HandleTEF();
    if (HasCardsOf(tef, SaleKey)) {
        const std::vector<TCardResult> results = tef.ConfirmSalePayments(SaleKey, NFCeNumber);
        if (!AllConfirmed(results))
            Dialogs().ShowMessage(CardResultsMessage(results));
    }
    // Each card's backup holds the number now: the journal's entry is no longer needed.
    ForgetSale(SaleKey);
}

void TformPDV::SettleTEFPayments() {
    THandleTEF& tef = HandleTEF();
    if (!HasCardsOf(tef, SaleKey))
        return;
    TSaleOutcome outcome = JournalOutcome(SaleKey);
    if (outcome.Fate == TSaleFate::Unsettled) {
        Guarded([this] { ShowUnsettled(ResolvePendingAttempts()); });
        outcome = JournalOutcome(SaleKey);
    }
    switch (outcome.Fate) {
    case TSaleFate::Issued: {
        const std::vector<TCardResult> results = tef.ConfirmSalePayments(SaleKey, outcome.Number);
        Guarded([this] { ForgetSale(SaleKey); });
        Dialogs().ShowMessage("A NFC-e Nº " + IntToStr(outcome.Number) +
                              " desta venda foi emitida.\n\n" + CardResultsMessage(results));
        return;
    }
    case TSaleFate::Unsettled: {
        const std::vector<TCardResult> results = tef.SetAsideSalePayments(SaleKey);
        // Without a number the journal could not be read.
        const std::string nfce =
            outcome.Number > 0 ? "a NFC-e Nº " + IntToStr(outcome.Number) : "a NFC-e";
        Dialogs().ShowMessage(
            "Não se sabe ainda se " + nfce +
            " desta venda foi emitida: confira-a no serviço DFe. Os cartões ficam pendentes "
            "no TEF e serão confirmados (NFC-e emitida) ou desfeitos (não emitida) na próxima "
            "abertura da tela de venda.\n\n" +
            CardResultsMessage(results));
        return;
    }
    case TSaleFate::NotIssued:
        break;
    }
    Dialogs().ShowMessage("A NFC-e desta venda não foi emitida.\n\n" +
                          CardResultsMessage(tef.UndoSalePayments()));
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
