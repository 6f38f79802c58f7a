#include "app/UPOS.h"

#include "app/UPrincipal.h"
#include "models/Routes.h"
#include "platform/FormatSettings.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TFormPOS::TFormPOS(QWidget* parent) : QDialog(parent) {
    setObjectName("FormPOS");
    setWindowTitle("Informações do POS");
    eAutorizacao = new QLineEdit(this);
    eAutorizacao->setObjectName("eAutorizacao");
    eParcelas = new QLineEdit(this);
    eParcelas->setObjectName("eParcelas");
    eRede = new QComboBox(this);
    eRede->setObjectName("eRede");
    btOK = Button(this, "OK", "btOK");
    btCancelar = Button(this, "Cancelar", "btCancelar");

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

    connect(btOK, &QPushButton::clicked, this, [this] { CloseModal(*this, TModalResult::mrOk); });
    connect(btCancelar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrCancel); });
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    Guarded([this] { FormCreate(); });
}

void TFormPOS::FormCreate() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::CreditCardIssuer, {Enterprise})));
    eRede->clear();
    networks_.clear();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        auto network = std::make_unique<TCreditCardIssuer>();
        network->ID = ResultSet->FieldByName("id").AsInteger();
        network->Code = ResultSet->FieldByName("code").AsString();
        network->Name = ResultSet->FieldByName("name").AsString();
        network->SocialCode = ResultSet->FieldByName("corporateCode").AsString();
        eRede->addItem(Q(network->Name));
        networks_.push_back(std::move(network));
    }
    eRede->setCurrentIndex(-1);
}

void TFormPOS::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormPOS::FormShow() {
    eAutorizacao->setFocus();
}

bool TFormPOS::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = KeyCodeOf(*static_cast<QKeyEvent*>(event));
    if (key == 27) {
        Guarded([this] { FormKeyDown(27); });
        return true;
    }
    if (key != 13)
        return QDialog::eventFilter(watched, event);
    if (watched == eAutorizacao)
        Guarded([this] { eAutorizacaoKeyDown(13); });
    else if (watched == eParcelas)
        Guarded([this] { eParcelasKeyDown(13); });
    else if (watched == eRede)
        Guarded([this] { eRedeKeyDown(13); });
    else
        return QDialog::eventFilter(watched, event);
    return true;
}

void TFormPOS::FormKeyDown(int Key) {
    if (Key == 27)
        CloseModal(*this, TModalResult::mrCancel);
}

void TFormPOS::eAutorizacaoKeyDown(int Key) {
    if (Key == 13)
        eParcelas->setFocus();
}

void TFormPOS::eParcelasKeyDown(int Key) {
    if (Key == 13)
        eRede->setFocus();
}

void TFormPOS::eRedeKeyDown(int Key) {
    if (Key == 13)
        btOK->click();
}

const TCreditCardIssuer& TFormPOS::SelectedNetwork() const {
    const int index = eRede->currentIndex();
    if (index < 0 || index >= static_cast<int>(networks_.size()))
        throw Exception("List index out of bounds (" + IntToStr(index) + ")");
    return *networks_[index];
}
