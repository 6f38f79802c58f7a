/*
 * Shows the pre-sales of a date range on one tab and the items of the opened pre-sale on a second
 * tab that stays hidden until needed. Picking a date reloads tbPrevenda; a double click or Enter
 * on a row copies its header to the second tab and loads tbPrevendaItens. Both loaders are static,
 * take the table to fill and read through the ResultSet shared with the other forms, so GetConfig
 * has to run first. Changes to seller and items are made in the memory tables here, without a
 * write to the back-end.
 */
#include "app/UPrevendas.h"

#include "app/UPrincipal.h"
#include "app/UVendedores.h"
#include "models/Routes.h"
#include "platform/FormatSettings.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shared by the grid columns and by eValor, so that a total looks the same in the list and on the
// item tab.
const char* const Money = "###,###,##0.00";

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    return edit;
}

// Appends one row, dropping it again when a member of the answer is missing.
template <typename Fill> void AppendRow(TMemTable& table, Fill fill) {
    // The row is posted only after fill has set every field. On an exception it is cancelled and
    // the same exception goes on to the caller, while rows posted earlier stay in the table.
    table.Append();
    try {
        fill();
    } catch (...) {
        table.Cancel();
        throw;
    }
    table.Post();
}

} // namespace

TFormPrevenda::TFormPrevenda(QWidget* parent) : QDialog(parent) {
    setObjectName("FormPrevenda");
    MarkOwnWindow(*this);
    setWindowTitle("Lista de Prevendas");

    // These names are the contract with GetPreSale and the grid, which find the fields by text; a
    // renamed field has to be changed in each of those places.
    tbPrevenda.AddField("ID", TFieldType::ftInteger);
    tbPrevenda.AddField("Data", TFieldType::ftDate);
    tbPrevenda.AddField("CodVendedor", TFieldType::ftInteger);
    tbPrevenda.AddField("Vendedor", TFieldType::ftString, 60);
    tbPrevenda.AddField("Valor", TFieldType::ftFloat).DisplayFormat = Money;
    tbPrevenda.AddField("clienteCodigo", TFieldType::ftInteger);
    tbPrevenda.AddField("clienteCPFCNPJ", TFieldType::ftString, 18);
    tbPrevenda.AddField("ClienteNome", TFieldType::ftString, 100);

    tbPrevendaItens.AddField("Id", TFieldType::ftInteger);
    tbPrevendaItens.AddField("ProductId", TFieldType::ftInteger);
    tbPrevendaItens.AddField("Description", TFieldType::ftString, 100);
    tbPrevendaItens.AddField("Unity", TFieldType::ftString, 10);
    tbPrevendaItens.AddField("Amount", TFieldType::ftInteger);
    tbPrevendaItens.AddField("Price", TFieldType::ftFloat).DisplayFormat = Money;
    tbPrevendaItens.AddField("Total", TFieldType::ftFloat).DisplayFormat = Money;

    eDate1 = Named(new QDateEdit(this), "eDate1");
    eDate2 = Named(new QDateEdit(this), "eDate2");
    for (QDateEdit* picker : {eDate1, eDate2}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat("dd/MM/yyyy");
    }
    btAdicionar = Named(new QPushButton("Adicionar", this), "btAdicionar");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    PageControl1->setDocumentMode(true);
    TabSheet1 = Named(new QWidget(PageControl1), "TabSheet1");
    TabSheet2 = Named(new QWidget(PageControl1), "TabSheet2");
    PageControl1->addTab(TabSheet1, "Prevendas");
    PageControl1->addTab(TabSheet2, "");

    DBGrid1 = Named(new TDBGrid(TabSheet1), "DBGrid1");
    // The columns are a subset: CodVendedor and clienteCodigo are kept in the table without being
    // displayed.
    DBGrid1->SetDataSet(tbPrevenda, {{"ID", "ID"},
                                     {"Data", "Data"},
                                     {"Vendedor", "Vendedor"},
                                     {"Valor", "Valor"},
                                     {"clienteCPFCNPJ", "CPF/CNPJ"},
                                     {"ClienteNome", "Cliente"}});
    auto* page1 = new QVBoxLayout(TabSheet1);
    page1->addWidget(DBGrid1);

    ePreVenda = ReadOnlyEdit(TabSheet2, "ePreVenda");
    eVendedor = ReadOnlyEdit(TabSheet2, "eVendedor");
    eValor = ReadOnlyEdit(TabSheet2, "eValor");
    btVendedor = Named(new QPushButton("Vendedor", TabSheet2), "btVendedor");
    // Enabled by DBGrid1DblClick, and only for a pre-sale that has no seller name.
    btVendedor->setEnabled(false);
    eItens = Named(new TDBGrid(TabSheet2), "eItens");
    eItens->SetDataSet(tbPrevendaItens, {{"ProductId", "Código"},
                                         {"Description", "Descrição"},
                                         {"Unity", "Unid."},
                                         {"Amount", "Quantidade"},
                                         {"Price", "Preço"},
                                         {"Total", "Total"}});
    ExcluirItem1 = new QAction("Excluir Item", eItens);
    ExcluirItem1->setObjectName("ExcluirItem1");
    eItens->addAction(ExcluirItem1);
    // With this policy Qt builds the context menu from the actions added to the widget, so
    // ExcluirItem1 needs no menu of its own.
    eItens->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* fields = new QHBoxLayout;
    fields->addWidget(new QLabel("Pre-Venda", TabSheet2));
    fields->addWidget(ePreVenda);
    fields->addWidget(new QLabel("Vendedor", TabSheet2));
    fields->addWidget(eVendedor);
    fields->addWidget(btVendedor);
    fields->addWidget(new QLabel("Valor Total", TabSheet2));
    fields->addWidget(eValor);
    auto* page2 = new QVBoxLayout(TabSheet2);
    page2->addLayout(fields);
    page2->addWidget(eItens, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("De:", this));
    top->addWidget(eDate1);
    top->addWidget(new QLabel("Até:", this));
    top->addWidget(eDate2);
    top->addStretch();
    top->addWidget(btAdicionar);
    top->addWidget(btCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1, 1);
    resize(760, 480);

    connect(btAdicionar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrOk); });
    connect(btCancelar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrCancel); });
    // dateChanged also fires when code sets a date, not only when the operator picks one, which is
    // why SetDates blocks the signals of both pickers.
    connect(eDate1, &QDateEdit::dateChanged, this, guard(this, &TFormPrevenda::eDate1Change));
    connect(eDate2, &QDateEdit::dateChanged, this, guard(this, &TFormPrevenda::eDate2Change));
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
            guard(this, &TFormPrevenda::DBGrid1DblClick));
    connect(DBGrid1, &TDBGrid::keyDown, this, guard(this, &TFormPrevenda::DBGrid1KeyDown));
    connect(PageControl1, &QTabWidget::currentChanged, this,
            guard(this, &TFormPrevenda::PageControl1Change));
    connect(btVendedor, &QPushButton::clicked, this, guard(this, &TFormPrevenda::btVendedorClick));
    connect(ExcluirItem1, &QAction::triggered, this,
            guard(this, &TFormPrevenda::ExcluirItem1Click));

    FormCreate();
}

void TFormPrevenda::FormCreate() {
    PageControl1->setCurrentIndex(0);
    PageControl1->setTabVisible(1, false);
}

// Without the blockers the first setDate would run DateChanged with a new start and an old end,
// querying or refusing a range that nobody asked for. The blockers lift themselves when the method
// returns.
void TFormPrevenda::SetDates(TDateTime from, TDateTime to) {
    const QSignalBlocker block1(eDate1);
    const QSignalBlocker block2(eDate2);
    eDate1->setDate(ToQDate(from));
    eDate2->setDate(ToQDate(to));
}

TDateTime TFormPrevenda::Date1() const {
    return FromQDate(eDate1->date());
}

TDateTime TFormPrevenda::Date2() const {
    return FromQDate(eDate2->date());
}

void TFormPrevenda::GetPreSale(TMemTable& FDataSet, TDateTime FDate1, TDateTime FDate2) {
    // The dates travel in year-month-day form, so 5 March 2024 is sent as 2024-03-05 whatever the
    // pickers display. The table is emptied after this statement, so an exception here leaves the
    // earlier list in place.
    ResultSet->LoadData(
        DB->Get(FormatRoute(Routes::PreSale, {Enterprise, FormatDateTime("yyyy-mm-dd", FDate1),
                                              FormatDateTime("yyyy-mm-dd", FDate2)})));
    FDataSet.EmptyDataSet();
    // ResultSet is shared, so nothing inside the loop may run another query; it would replace the
    // rows being walked.
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next())
        AppendRow(FDataSet, [&] {
            FDataSet.FieldByName("ID").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            FDataSet.FieldByName("Data").SetAsDateTime(ResultSet->FieldByName("date").AsDate());
            FDataSet.FieldByName("CodVendedor")
                .SetAsInteger(ResultSet->FieldByName("salerCode").AsInteger());
            FDataSet.FieldByName("Vendedor")
                .SetAsString(ResultSet->FieldByName("saler").AsString());
            FDataSet.FieldByName("clienteCodigo")
                .SetAsInteger(ResultSet->FieldByName("customerCode").AsInteger());
            FDataSet.FieldByName("clienteCPFCNPJ")
                .SetAsString(ResultSet->FieldByName("customerCpfCnpj").AsString());
            FDataSet.FieldByName("ClienteNome")
                .SetAsString(ResultSet->FieldByName("customerName").AsString());
            FDataSet.FieldByName("Valor").SetAsFloat(ResultSet->FieldByName("value").AsFloat());
        });
    // Appending leaves the cursor on the last row; this puts it back on the first, which becomes
    // the current pre-sale.
    FDataSet.First();
}

// FID is the pre-sale's ID from tbPrevenda. As in GetPreSale, the old rows go only after the
// answer has been loaded.
void TFormPrevenda::GetPreSaleItens(TMemTable& FDataSet, int FID) {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::PreSaleItens, {Enterprise, FID})));
    FDataSet.EmptyDataSet();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next())
        AppendRow(FDataSet, [&] {
            FDataSet.FieldByName("Id").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            FDataSet.FieldByName("ProductId")
                .SetAsInteger(ResultSet->FieldByName("productId").AsInteger());
            FDataSet.FieldByName("Description")
                .SetAsString(ResultSet->FieldByName("description").AsString());
            FDataSet.FieldByName("Unity").SetAsString(ResultSet->FieldByName("unity").AsString());
            // Amount is an integer column while the answer is read as text, so DotComma turns the
            // decimal point into a comma and cuts the fraction: "3.000" is stored as 3.
            FDataSet.FieldByName("Amount").SetAsInteger(
                DotComma(ResultSet->FieldByName("amount").AsString()));
            FDataSet.FieldByName("Price").SetAsFloat(ResultSet->FieldByName("price").AsFloat());
            FDataSet.FieldByName("Total").SetAsFloat(ResultSet->FieldByName("total").AsFloat());
        });
    FDataSet.First();
}

// Equal dates are a valid range of one day. A range that ends before it starts runs no query: the
// list keeps its rows and the picker just changed gets the focus. In both cases the view returns
// to the list, which hides the item tab through PageControl1Change.
void TFormPrevenda::DateChanged(QDateEdit* changed) {
    if (Date2() < Date1())
        changed->setFocus();
    else
        GetPreSale(tbPrevenda, Date1(), Date2());
    PageControl1->setCurrentIndex(0);
}

void TFormPrevenda::eDate1Change() {
    DateChanged(eDate1);
}

void TFormPrevenda::eDate2Change() {
    DateChanged(eDate2);
}

void TFormPrevenda::DBGrid1DblClick() {
    // The tab has to be visible before it is selected, because FormCreate and PageControl1Change
    // keep it hidden.
    PageControl1->setTabVisible(1, true);
    PageControl1->setCurrentIndex(1);
    ePreVenda->setText(QString::fromStdString(tbPrevenda.FieldByName("ID").AsString()));
    eVendedor->setText(QString::fromStdString(tbPrevenda.FieldByName("Vendedor").AsString()));
    eValor->setText(
        QString::fromStdString(FormatFloat(Money, tbPrevenda.FieldByName("Valor").AsFloat())));
    btVendedor->setEnabled(eVendedor->text().isEmpty());
    // Comes last, after the header fields are copied, and replaces whatever items an earlier
    // opened pre-sale had left in the table.
    GetPreSaleItens(tbPrevendaItens, tbPrevenda.FieldByName("ID").AsInteger());
}

void TFormPrevenda::DBGrid1KeyDown(int Key) {
    if (Key == Key::Enter)
        DBGrid1DblClick();
}

// Going back to the list hides the item tab again, so the way to it is always through opening a
// row.
void TFormPrevenda::PageControl1Change(int Index) {
    if (Index == 0)
        PageControl1->setTabVisible(1, false);
}

// Fills in a missing seller. The picker's table is read after the modal call has returned, which
// works because picker lives until the end of the method.
void TFormPrevenda::btVendedorClick() {
    TFormVendedores picker(this);
    if (Dialogs().ShowModal(picker) != TModalResult::mrOk)
        return;
    // Name and code change within one Edit and Post, so the current row never holds the name of
    // one seller with the code of another.
    tbPrevenda.Edit();
    tbPrevenda.FieldByName("Vendedor")
        .SetAsString(picker.tbVendedores.FieldByName("nome").AsString());
    tbPrevenda.FieldByName("CodVendedor")
        .SetAsInteger(picker.tbVendedores.FieldByName("id").AsInteger());
    tbPrevenda.Post();
    eVendedor->setText(QString::fromStdString(tbPrevenda.FieldByName("Vendedor").AsString()));
}

// The last remaining item is not deleted, so a loaded pre-sale keeps at least one.
void TFormPrevenda::ExcluirItem1Click() {
    if (tbPrevendaItens.RecordCount() > 1)
        tbPrevendaItens.Delete();
    // The total is summed afresh from the remaining rows rather than reduced by the deleted one:
    // items of 10.00, 5.50 and 4.50 without the second give 14.50.
    double sum = 0;
    for (tbPrevendaItens.First(); !tbPrevendaItens.Eof(); tbPrevendaItens.Next())
        sum += tbPrevendaItens.FieldByName("Total").AsFloat();
    eValor->setText(QString::fromStdString(FormatFloat(Money, sum)));
}
