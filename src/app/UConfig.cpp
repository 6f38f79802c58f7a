#include "app/UConfig.h"

#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormConfig::TFormConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("FormConfig");
    setWindowTitle("Configurações");
    eHost = Named(new QLineEdit(this), "eHost");
    eHostDFe = Named(new QLineEdit(this), "eHostDFe");
    ePort = Named(new QLineEdit(this), "ePort");
    ePrinter = Named(new QLineEdit(this), "ePrinter");
    eClientePadrao = Named(new QLineEdit(this), "eClientePadrao");
    eTEF = Named(new QComboBox(this), "eTEF");
    eTEF->addItems({"INTEGRADO", "NÃO INTEGRADO"});
    btOK = Named(new QPushButton("OK", this), "btOK");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");

    auto* fields = new QFormLayout;
    fields->addRow("Host", eHost);
    fields->addRow("Host DFe", eHostDFe);
    fields->addRow("Porta", ePort);
    fields->addRow("Impressora NFC-e Padrão", ePrinter);
    fields->addRow("Cliente Padrão", eClientePadrao);
    fields->addRow("TEF", eTEF);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(
        ModalButtons(*this, {{btOK, TModalResult::mrOk}, {btCancelar, TModalResult::mrCancel}}));

    setTabOrder(eHost, eHostDFe);
    setTabOrder(eHostDFe, ePort);
    setTabOrder(ePort, ePrinter);
    setTabOrder(ePrinter, eClientePadrao);
    setTabOrder(eClientePadrao, eTEF);
}
