/*
 * Shows the store's sellers in a dialog that closes with OK or Cancel. The list is loaded once,
 * during construction, through the shared DB and ResultSet, so GetConfig must have run first. Each
 * load replaces the contents of ResultSet.
 */
#include "app/UVendedores.h"

#include "app/UPrincipal.h"
#include "models/Routes.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TFormVendedores::TFormVendedores(QWidget* parent) : QDialog(parent) {
    setObjectName("FormVendedores");
    MarkOwnWindow(*this);
    setWindowTitle("Vendedores");
    tbVendedores.AddField("ID", TFieldType::ftInteger);
    tbVendedores.AddField("Nome", TFieldType::ftString, 200);
    tbVendedores.AddField("CPF", TFieldType::ftString, 18);

    DBGrid1 = Named(new TDBGrid(this), "DBGrid1");
    DBGrid1->SetDataSet(tbVendedores, {{"ID", "Código"}, {"Nome", "Nome"}, {"CPF", "CPF"}});
    btOK = Named(new QPushButton("OK", this), "btOK");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(
        ModalButtons(*this, {{btOK, TModalResult::mrOk}, {btCancelar, TModalResult::mrCancel}}));
    resize(480, 360);

    // The form sees the keys before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // The loop above reaches only the children that exist by then; a control added later needs its
    // own filter.
    installEventFilter(this);

    // Comes after the AddField calls because loading writes to those fields by name.
    Guarded([this] { FormCreate(); });
}

bool TFormVendedores::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = KeyCodeOf(*static_cast<QKeyEvent*>(event));
        // Returning true keeps the key from the focused control: Enter while btCancelar has the
        // focus still clicks btOK.
        if (key == Key::Enter || key == Key::Escape) {
            Guarded([&] { FormKeyDown(key); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormVendedores::FormCreate() {
    GetSalers(tbVendedores);
}

void TFormVendedores::FormKeyDown(int Key) {
    if (Key == Key::Escape)
        CloseModal(*this, TModalResult::mrCancel);
    else if (Key == Key::Enter)
        btOK->click();
}

void TFormVendedores::GetSalers(TMemTable& FDataSet) {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Salers, {Enterprise})));
    // Emptied only after the request, so an exception there leaves the previous rows in place.
    FDataSet.EmptyDataSet();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        FDataSet.Append();
        try {
            FDataSet.FieldByName("ID").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            FDataSet.FieldByName("Nome").SetAsString(ResultSet->FieldByName("name").AsString());
            FDataSet.FieldByName("CPF").SetAsString(
                ResultSet->FieldByName("socialCode").AsString());
        } catch (...) {
            // Drops the half-filled row before passing the error on; rows already posted stay, so
            // a failure on the third seller leaves two.
            FDataSet.Cancel();
            throw;
        }
        FDataSet.Post();
    }
    FDataSet.First();
}
