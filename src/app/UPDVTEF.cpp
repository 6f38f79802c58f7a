// The TEF road of the sale screen: preparing the TEF handler when the screen opens, card
// payments and administrative functions through it, ending it when the screen closes, and
// the texts it shows.
//
// No TEF handler is linked into the plug-in yet: the screen is never prepared, a card
// payment with the setting "INTEGRADO" is refused without recording anything, and the
// administrative functions stay disabled.

#include "app/UPDV.h"

#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QLabel>

void TformPDV::SetupTEF() {
    FunesAdministrativasTEF1->setEnabled(false);
}

bool TformPDV::TEFCardPayment(double Value) {
    (void)Value;
    Dialogs().ShowMessage("Pagamento com cartão pelo TEF ainda não está disponível neste PDV. "
                          "Nenhum pagamento foi registrado.");
    return false;
}

void TformPDV::EndTEF() {}

void TformPDV::FunesAdministrativasTEF1Click() {
    if (!FunesAdministrativasTEF1->isEnabled())
        return;
    const QString kept = eDisplay->text();
    Dialogs().ShowMessage("Funções administrativas do TEF ainda não estão disponíveis neste PDV.");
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
