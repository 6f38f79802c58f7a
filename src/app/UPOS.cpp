/*
 * Runs a modal dialog in which the operator keys the authorization number, the instalment count
 * and the network of a card payment. The constructor builds the widgets and fills the network list
 * through the shared DB and ResultSet, so GetConfig must have created both beforehand. Enter walks
 * from box to box and ends in btOKClick, which checks the entries before it closes the dialog with
 * mrOk. The typed values stay in the boxes, and SelectedNetwork gives the chosen issuer for as
 * long as the dialog exists.
 */
#include "app/UPOS.h"

#include "app/OperatorMessages.h"
#include "app/UPrincipal.h"
#include "models/Routes.h"
#include "platform/FormatSettings.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormPOS::TFormPOS(QWidget* parent) : QDialog(parent) {
    setObjectName("FormPOS");
    MarkOwnWindow(*this);
    setWindowTitle("Informações do POS");
    eAutorizacao = Named(new QLineEdit(this), "eAutorizacao");
    eParcelas = Named(new QLineEdit(this), "eParcelas");
    eRede = Named(new QComboBox(this), "eRede");
    eRede->setSizeAdjustPolicy(QComboBox::AdjustToContents); // every network name whole
    btOK = Named(new QPushButton("OK", this), "btOK");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");

    auto* fields = new QFormLayout;
    fields->addRow("Autorização", eAutorizacao);
    fields->addRow("Qtd Parcelas", eParcelas);
    fields->addRow("Rede", eRede);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, guard(this, &TFormPOS::btOKClick));
    connect(btCancelar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrCancel); });
    // Must follow the creation of the widgets, because findChildren returns just the children
    // present at that moment; a box added later would miss the Enter and Escape handling of
    // eventFilter.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    Guarded([this] { FormCreate(); });
}

void TFormPOS::FormCreate() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::CreditCardIssuer, {Enterprise})));
    eRede->clear();
    networks_.clear();
    // Items and networks_ grow together, so a position in the list is also the index into
    // networks_. Sorting the combo box or adding an entry to one side alone would make
    // SelectedNetwork return another issuer.
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        auto network = std::make_unique<TCreditCardIssuer>();
        network->ID = ResultSet->FieldByName("id").AsInteger();
        network->Code = ResultSet->FieldByName("code").AsString();
        network->Name = ResultSet->FieldByName("name").AsString();
        network->SocialCode = ResultSet->FieldByName("corporateCode").AsString();
        eRede->addItem(Q(network->Name));
        networks_.push_back(std::move(network));
    }
    // Qt selects the first item added to an empty combo box. Dropping that selection forces a
    // deliberate choice, since btOKClick refuses index -1.
    eRede->setCurrentIndex(-1);
}

void TFormPOS::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormPOS::FormShow() {
    eAutorizacao->setFocus();
}

// Returning true consumes the key, so QDialog does not also act on it by rejecting the dialog on
// Escape or pressing a default button on Enter. Enter on any other widget, such as a button, falls
// through to the standard handling.
bool TFormPOS::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = KeyCodeOf(*static_cast<QKeyEvent*>(event));
    if (key == Key::Escape) {
        Guarded([this] { FormKeyDown(Key::Escape); });
        return true;
    }
    if (key != Key::Enter)
        return QDialog::eventFilter(watched, event);
    if (watched == eAutorizacao)
        Guarded([this] { eAutorizacaoKeyDown(Key::Enter); });
    else if (watched == eParcelas)
        Guarded([this] { eParcelasKeyDown(Key::Enter); });
    else if (watched == eRede)
        Guarded([this] { eRedeKeyDown(Key::Enter); });
    else
        return QDialog::eventFilter(watched, event);
    return true;
}

void TFormPOS::btOKClick() {
    // Serves only as the target TryStrToInt needs; both checks overwrite it and the text in the
    // boxes is what remains.
    int number = 0;
    const std::string authorization = Text(eAutorizacao->text());
    if (!TryStrToInt(authorization, number)) {
        RefuseEntry(*eAutorizacao,
                    "Autorização inválida: digite o número da autorização impresso no "
                    "comprovante do POS, somente com algarismos.",
                    "EConvertError", "'" + authorization + "' is not a valid integer value");
        return;
    }
    const std::string instalments = Text(eParcelas->text());
    if (!TryStrToInt(instalments, number)) {
        RefuseEntry(*eParcelas,
                    "Quantidade de parcelas inválida: digite o número de parcelas do "
                    "pagamento, por exemplo 1.",
                    "EConvertError", "'" + instalments + "' is not a valid integer value");
        return;
    }
    // The checks run from top to bottom and return at the first refusal, so one press of OK
    // reports one box at a time.
    if (eRede->currentIndex() < 0 || eRede->currentIndex() >= static_cast<int>(networks_.size())) {
        RefuseEntry(*eRede,
                    "Nenhuma rede selecionada: escolha na lista \"Rede\" a rede que aprovou o "
                    "cartão.",
                    "EListError",
                    "List index out of bounds (" + IntToStr(eRede->currentIndex()) + ")");
        return;
    }
    CloseModal(*this, TModalResult::mrOk);
}

// The parameter does not get in the way of Key::Escape, because a name before :: is looked up
// among namespaces and types only.
void TFormPOS::FormKeyDown(int Key) {
    if (Key == Key::Escape)
        CloseModal(*this, TModalResult::mrCancel);
}

void TFormPOS::eAutorizacaoKeyDown(int Key) {
    if (Key == Key::Enter)
        eParcelas->setFocus();
}

void TFormPOS::eParcelasKeyDown(int Key) {
    if (Key == Key::Enter)
        eRede->setFocus();
}

void TFormPOS::eRedeKeyDown(int Key) {
    if (Key == Key::Enter)
        btOK->click();
}

// The reference points into networks_, so it ends with the dialog or with the next FormCreate,
// which clears that vector.
const TCreditCardIssuer& TFormPOS::SelectedNetwork() const {
    const int index = eRede->currentIndex();
    if (index < 0 || index >= static_cast<int>(networks_.size()))
        throw Exception("List index out of bounds (" + IntToStr(index) + ")");
    return *networks_[index];
}
