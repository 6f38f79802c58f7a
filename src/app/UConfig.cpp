/*
 * Builds the settings dialog in its constructor and checks one entry, the port, before it lets the
 * dialog close with mrOk. Nothing is loaded or stored here: whoever opens the dialog exchanges the
 * values through the public boxes. Cancel closes through the same CloseModal with mrCancel and
 * skips the check.
 */
#include "app/UConfig.h"

#include "app/OperatorMessages.h"
#include "platform/FormatSettings.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormConfig::TFormConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("FormConfig");
    MarkOwnWindow(*this);
    setWindowTitle("Configurações");
    eHost = Named(new QLineEdit(this), "eHost");
    eHostDFe = Named(new QLineEdit(this), "eHostDFe");
    ePort = Named(new QLineEdit(this), "ePort");
    ePrinter = Named(new QLineEdit(this), "ePrinter");
    eClientePadrao = Named(new QLineEdit(this), "eClientePadrao");
    eTEF = Named(new QComboBox(this), "eTEF");
    // The first entry is the same word that IsTEFIntegrated compares TEFMode with.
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
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancelar);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, guard(this, &TFormConfig::btOKClick));
    connect(btCancelar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrCancel); });

    // Each call continues from the box where the one before ended, so Tab follows the rows of the
    // form from top to bottom.
    setTabOrder(eHost, eHostDFe);
    setTabOrder(eHostDFe, ePort);
    setTabOrder(ePort, ePrinter);
    setTabOrder(ePrinter, eClientePadrao);
    setTabOrder(eClientePadrao, eTEF);
}

void TFormConfig::btOKClick() {
    int port = 0;
    const std::string text = Text(ePort->text());
    // Only whether the text converts matters: the number in port is not used further, and ePort
    // keeps the text for the reader of the dialog. A refusal returns before CloseModal, so the
    // dialog stays open.
    if (!TryStrToInt(text, port)) {
        RefuseEntry(*ePort,
                    "Porta inválida: \"" + text +
                        "\" não é um número. Digite em \"Porta\" o número da porta do serviço "
                        "DFe, por exemplo 8090.",
                    "EConvertError", "'" + text + "' is not a valid integer value");
        return;
    }
    CloseModal(*this, TModalResult::mrOk);
}
