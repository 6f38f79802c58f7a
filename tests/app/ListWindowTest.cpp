/*
 * Drives the list window against the fixture's simulated back-end and job service, and checks both
 * what the operator sees and which requests went out. A typical test starts the services, lets
 * OpenList build the form and load the list, then works the controls or calls their handlers and
 * reads the table, the filter or the dialogs. Modal windows are answered by actions queued before
 * the call that opens them. Tests that need an unreachable service leave it unstarted, stop it or
 * change its address.
 */
#include "AppFixture.h"
#include "WidgetTesting.h"

#include "app/ErrorLog.h"
#include "app/UClientes.h"
#include "app/UConfig.h"
#include "app/UPDV.h"
#include "report/Report.h"
#include "ui/Keys.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace {

class ListWindowTest : public AppFixture {};

TEST_F(ListWindowTest, FillsIssuersSellersAndTheListOfTheDateRange) {
    StartServices();
    auto form = OpenList();

    ASSERT_EQ(form->eEmitente->count(), 2);
    EXPECT_EQ(form->eEmitente->currentIndex(), 0);
    EXPECT_EQ(form->eEmitente->itemText(1).toStdString(), "Filial Centro Ltda");
    ASSERT_NE(form->SelectedIssuer(), nullptr);
    EXPECT_EQ(form->SelectedIssuer()->CorporateCode, "11222333000181");
    EXPECT_EQ(form->SelectedIssuer()->CRT, 1);

    QStringList sellers;
    for (int i = 0; i < form->eVendedor->count(); ++i)
        sellers << form->eVendedor->itemText(i);
    EXPECT_EQ(sellers, (QStringList{"TODOS", "Caixa", "Maria Souza", "D'Ávila"}));
    EXPECT_EQ(form->eVendedor->currentIndex(), 0);

    // The order is that of loading and not of the numbers: 99 comes last and is therefore the
    // current record after a query.
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{101, 102, 103, 99}));
    GoToNumber(form->tbNFCe, 103);
    EXPECT_EQ(form->tbNFCe.FieldByName("Status").AsString(), "AUTORIZADO");
    EXPECT_EQ(form->tbNFCe.FieldByName("Vendedor").AsString(), "D'Ávila");
    EXPECT_EQ(form->tbNFCe.FieldByName("Cliente").AsString(), "Padaria Bom Dia Ltda");
    // A company's CNPJ is kept whole, not cut to the eleven digits of a CPF.
    EXPECT_EQ(form->tbNFCe.FieldByName("CPF").AsString(), "11444777000161");
    EXPECT_EQ(form->tbNFCe.FieldByName("Valor").DisplayText(), "1.234,50");
    EXPECT_EQ(form->tbNFCe.FieldByName("Data").AsString(), "05/03/2019");

    const auto gets = services->Requests("backend", "GET");
    // Opening the window takes three reads, and the third is the list. Its range is the whole
    // month of the fixture's clock, which stands at 20 March 2019.
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[2].path, "/corvid/v1/marlin/index.php//system/1005/loja01/viewnfce/date/"
                            "between/2019-03-01/2019-03-31");

    // A second query replaces the rows. If it added to them, the count would be 8.
    form->btConsultarClick();
    EXPECT_EQ(form->eQtd->text().toStdString(), "4");
}

TEST_F(ListWindowTest, PickersQueryOnlyForAValidRange) {
    StartServices();
    auto form = OpenList();
    // The count is taken after the opening's own requests, so that any new one shows as a
    // difference.
    const size_t before = services->Requests().size();
    // The range starts a day after it ends. Neither picker may query then, and the four rows
    // already loaded stay.
    form->SetDates(EncodeDate(2019, 3, 21), EncodeDate(2019, 3, 20));
    form->eDeCloseUp();
    form->eAteCloseUp();
    EXPECT_EQ(services->Requests().size(), before);
    EXPECT_EQ(form->tbNFCe.RecordCount(), 4);

    // Both ends belong to the range: the 20th to the 20th finds the document of that day.
    form->SetDates(EncodeDate(2019, 3, 20), EncodeDate(2019, 3, 20));
    form->eAteCloseUp();
    EXPECT_EQ(Numbers(form->tbNFCe), std::vector<int>{102});

    // A date picked in the calendar by a click or by Enter queries at once.
    emit form->eDe->calendarWidget()->clicked(QDate(2019, 3, 1));
    EXPECT_EQ(form->DateFrom(), EncodeDate(2019, 3, 1));
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{101, 102, 103, 99}));
    // The range is now 1 to 5 March. Number 103 is dated the 5th, so the last day counts here too.
    emit form->eAte->calendarWidget()->activated(QDate(2019, 3, 5));
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{101, 103}));
    EXPECT_TRUE(dialogs.AllShown().empty());
}

TEST_F(ListWindowTest, FilterTextsFollowTheChoices) {
    StartServices();
    auto form = OpenList();
    // One choice of the four controls with the filter text and the document numbers it must give.
    // Every case sets all four, so none depends on the one before.
    struct Case {
        int seller; // index in the seller list; 0 is "TODOS"
        std::string customer;
        bool autorizadas, canceladas;
        std::string filter;
        std::vector<int> numbers;
    };
    // The conditions are joined by "and", and the two states are bracketed only when something
    // stands before them, as "or" would otherwise bind wrongly. With neither box ticked the filter
    // is that of the cancelled documents. A quote in a name is doubled, so D'Ávila becomes
    // 'D''Ávila'.
    const Case cases[] = {
        {2,
         "12345678909",
         true,
         true,
         "vendedor='Maria Souza' and cpf='12345678909' and (status='AUTORIZADO' or "
         "status='CANCELADO')",
         {101, 99}},
        {0, "", true, false, "status='AUTORIZADO'", {101, 103}},
        {0, "", false, false, "status='CANCELADO'", {102, 99}},
        {0, "", false, true, "status='CANCELADO'", {102, 99}},
        {0, "", true, true, "status='AUTORIZADO' or status='CANCELADO'", {101, 102, 103, 99}},
        {3,
         "",
         true,
         true,
         "vendedor='D''Ávila' and (status='AUTORIZADO' or status='CANCELADO')",
         {103}},
        {0, "98765432100", false, true, "cpf='98765432100' and status='CANCELADO'", {102}},
        {0,
         "11444777000161",
         true,
         true,
         "cpf='11444777000161' and (status='AUTORIZADO' or status='CANCELADO')",
         {103}},
        {1, "", true, false, "vendedor='Caixa' and status='AUTORIZADO'", {}},
    };
    for (const Case& c : cases) {
        form->eVendedor->setCurrentIndex(c.seller);
        form->lCliente->setText(QString::fromStdString(c.customer));
        form->eAutorizadas->setChecked(c.autorizadas);
        form->eCanceladas->setChecked(c.canceladas);
        form->ApplyFilter();
        EXPECT_EQ(form->tbNFCe.Filter(), c.filter);
        EXPECT_EQ(Numbers(form->tbNFCe), c.numbers) << c.filter;
    }
    // The filter in force survives a new query.
    form->GetNFCe();
    EXPECT_EQ(Numbers(form->tbNFCe), std::vector<int>{});
}

TEST_F(ListWindowTest, FilterHandlersRunOnTheirEvents) {
    StartServices();
    auto form = OpenList();
    // setChecked sends no clicked signal, so the handler is called by hand.
    form->eCanceladas->setChecked(false);
    form->eCanceladasClick();
    EXPECT_EQ(form->tbNFCe.Filter(), "status='AUTORIZADO'");
    form->lCliente->setText("12345678909");
    // An ordinary key must leave the filter alone, although the box already holds a new customer;
    // only Enter applies it.
    form->lClienteKeyDown('A');
    EXPECT_EQ(form->tbNFCe.Filter(), "status='AUTORIZADO'");
    form->lClienteKeyDown(Key::Enter);
    EXPECT_EQ(form->tbNFCe.Filter(), "cpf='12345678909' and status='AUTORIZADO'");
    form->eVendedor->setCurrentIndex(2);
    form->eVendedorChange();
    EXPECT_EQ(Numbers(form->tbNFCe), std::vector<int>{101});

    // Enter typed in the customer box reaches its key handler.
    form->lCliente->clear();
    // sendEvent delivers at once, so the event can live on the stack. The box was emptied before,
    // which is why the cpf condition is gone from the filter while the seller stays.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form->lCliente, &enter);
    EXPECT_EQ(form->tbNFCe.Filter(), "vendedor='Maria Souza' and status='AUTORIZADO'");
}

TEST_F(ListWindowTest, FailingHandlerShowsTheErrorAndKeepsTheData) {
    StartServices();
    auto form = OpenList();
    // The address is changed after the list has loaded, so that the rows and issuers checked at
    // the end were there before the failure.
    DFeHost = "127.0.0.1";
    DFePort = 1; // nothing listens there
    form->StatusdoServio1->trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    // The action is triggered and not its handler called, so the exception passes through the
    // application's own error handling and becomes a dialog.
    EXPECT_EQ(dialogs.AllShown().back().kind, TScriptedDialogs::Kind::Error);
    // The operator reads which service at which address, the log gets the library's text.
    EXPECT_EQ(dialogs.Messages()[0],
              "Não foi possível conectar ao serviço DFe em http://127.0.0.1:1. Verifique se o "
              "serviço DFe está em execução e se \"Host DFe\" e \"Porta\" em Configurações "
              "estão corretos.");
    const std::string log = ReadFileText(ErrorLogFileName());
    EXPECT_NE(log.find("EHTTPClientError"), std::string::npos);
    EXPECT_NE(log.find("http://127.0.0.1:1/: "), std::string::npos) << log;
    EXPECT_EQ(form->tbNFCe.RecordCount(), 4);
    EXPECT_EQ(form->eEmitente->count(), 2);
}

TEST_F(ListWindowTest, JobAnswerThatIsNoJsonIsExplainedAndLogged) {
    nlohmann::json seed = Seed();
    // The reply is HTTP 200, so the request itself succeeds and only its body cannot be read.
    seed["jobs"]["script"]["Status"] = {{{"httpStatus", 200}, {"body", "<html>proxy</html>"}}};
    StartServices(seed);
    auto form = OpenList();
    form->StatusdoServio1->trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].rfind("O serviço DFe em " + DFeBaseAddress() +
                                              " deu uma resposta que não pôde ser lida.",
                                          0),
              0u)
        << dialogs.Messages()[0];
    // The operator gets an explanation, while the body as received is kept in the log.
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("<html>proxy</html>"), std::string::npos);
}

TEST_F(ListWindowTest, ConsultarNamesAnUnreachableBackend) {
    StartServices();
    auto form = OpenList();
    // The address comes from the services object, so it has to be read before reset() destroys it.
    const std::string address = "http://" + services->BackendHost() + ":8000";
    services.reset();
    form->btConsultar->click();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0],
              "Não foi possível conectar ao back-end em " + address +
                  ". A lista de NFC-e não foi consultada. Verifique se o back-end está em "
                  "execução e se o \"Host\" em Configurações está correto.");
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("EHTTPClientError"), std::string::npos);
}

TEST_F(ListWindowTest, At800By600TheQueryBarAndTheKeysAreWhole) {
    using namespace WidgetTesting;
    StartServices();
    auto form = OpenList();
    ShowAtSize(*form, QSize(800, 600));
    // A window grows when its layout cannot shrink to the size asked for, so an unchanged size
    // shows that everything fits.
    EXPECT_EQ(form->size(), QSize(800, 600)) << "the layout needs more room";
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{});
    // The key column is as wide as its longest key.
    constexpr int KeyColumn = 1;
    EXPECT_EQ(form->eGrade->ColumnFieldName(KeyColumn), "Chave");
    // The width is measured in the grid's own font, so the check holds whatever font the machine
    // has.
    int longest = 0;
    for (form->tbNFCe.First(); !form->tbNFCe.Eof(); form->tbNFCe.Next())
        longest =
            std::max(longest, form->eGrade->fontMetrics().horizontalAdvance(QString::fromStdString(
                                  form->tbNFCe.FieldByName("Chave").AsString())));
    // With an empty table the width check below would pass without testing anything.
    EXPECT_GT(longest, 0);
    EXPECT_GE(form->eGrade->columnWidth(KeyColumn), longest + 12); // the cell's text margins

    // The grid scrolls sideways to its last column rather than narrowing any, and a
    // customer's name stays on one line, whole.
    TDBGrid& grid = *form->eGrade;
    constexpr int CustomerColumn = 6;
    // Ties the index to the field, so a change in the column order fails here and not in a
    // puzzling width.
    ASSERT_EQ(grid.ColumnFieldName(CustomerColumn), "Cliente");
    EXPECT_FALSE(grid.wordWrap());
    int customer = 0;
    for (form->tbNFCe.First(); !form->tbNFCe.Eof(); form->tbNFCe.Next())
        customer = std::max(customer, grid.fontMetrics().horizontalAdvance(QString::fromStdString(
                                          form->tbNFCe.FieldByName("Cliente").AsString())));
    EXPECT_GT(customer, 0);
    EXPECT_GE(grid.columnWidth(CustomerColumn), customer + 12);
    const int columns = grid.model()->columnCount();
    // If everything fitted, there would be no scrolling to test.
    ASSERT_GT(grid.horizontalScrollBar()->maximum(), 0) << "every column fits: nothing to see";
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    // Lets the grid carry out the scrolling before its positions are read.
    QCoreApplication::processEvents();
    // The position counts from the left edge of the visible area. Not negative, and with the
    // column's width added no more than the area's width, means the column is visible from edge to
    // edge.
    EXPECT_GE(grid.columnViewportPosition(columns - 1), 0) << "scrolled, the last column shows";
    EXPECT_LE(grid.columnViewportPosition(columns - 1) + grid.columnWidth(columns - 1),
              grid.viewport()->width());
    // Número, Data and Valor next to the key show their values whole.
    for (int column : {0, 2, 3})
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            EXPECT_GE(grid.columnWidth(column),
                      grid.fontMetrics().horizontalAdvance(
                          grid.model()->index(row, column).data().toString()) +
                          12)
                << grid.ColumnFieldName(column);
    form->hide();
}

TEST_F(ListWindowTest, DatePickersCalendarsAreInPortuguese) {
    using namespace WidgetTesting;
    StartServices();
    // A QLocale made without arguments copies the default locale of the whole process. The
    // calendar must get Portuguese on its own, because the default is shared with the host's
    // widgets.
    const QLocale before;
    auto form = OpenList();
    form->SetDates(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 27));
    ShowAtSize(*form, QSize(800, 600));
    form->eDe->setFocus();
    // The F4 below goes to the widget with the focus, which has to be the picker.
    ASSERT_EQ(FocusedName(), "eDe");
    PressKey(Qt::Key_F4); // the calendar drops down
    QCalendarWidget* calendar = form->eDe->calendarWidget();
    ASSERT_TRUE(calendar);
    const auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
    ASSERT_TRUE(month);
    EXPECT_EQ(month->text().toStdString(), "dezembro");
    // Qt counts the days from Monday as 1.
    EXPECT_EQ(calendar->locale().dayName(1, QLocale::ShortFormat).toStdString(), "seg.");
    EXPECT_EQ(QLocale(), before) << "the host's widgets would change";
    // Closes the calendar before the window under it is hidden.
    PressKey(Qt::Key_Escape);
    form->hide();
}

TEST_F(ListWindowTest, ClickedTitleOrdersByThatColumn) {
    StartServices();
    auto form = OpenList();
    form->eGradeTitleClick(0); // Número
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{99, 101, 102, 103}));
    // The amounts are ordered as numbers: 37,80 of 101 comes before 1.234,50 of 103, while an
    // order by text would put "1.234,50" first.
    form->eGradeTitleClick(3); // Valor
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{99, 102, 101, 103}));
    form->eGradeTitleClick(2); // Data
    EXPECT_EQ(Numbers(form->tbNFCe), (std::vector<int>{101, 103, 99, 102}));
    // A click on a title sets the table's index fields, and the order follows from them.
    EXPECT_EQ(form->tbNFCe.IndexFieldNames(), "Data");
    // The grid shows the same order.
    EXPECT_EQ(form->eGrade->model()->index(0, 0).data().toString().toStdString(), "101");
}

TEST_F(ListWindowTest, ReasonMemoFollowsTheTableState) {
    StartServices();
    auto form = OpenList();
    // The last record loaded is the cancelled 99.
    EXPECT_EQ(form->eObs->toPlainText().toStdString(), "Motivo: Erro de digitação no valor");
    GoToNumber(form->tbNFCe, 101);
    form->tbNFCe.Edit();
    // Row 101 is authorized and has no reason, so the text of the cancelled 99 must not linger
    // while it is edited.
    EXPECT_EQ(form->eObs->toPlainText().toStdString(), "");
    form->tbNFCe.Cancel();
}

// Stands in for the preview window: keeps what the report showed and the list's order then.
class TRecordingPreview : public TReportUi {
public:
    void Preview(TReport& report) override {
        // The index has to be noted here, while the report runs, because the list's own order is
        // back by the time the handler returns.
        indexAtPreview = table->IndexName();
        for (int page = 0; page < report.PreparedPages().Count(); ++page)
            for (const QString& text : report.PreparedPages().Texts(page))
                texts.push_back(text.toStdString());
    }
    bool PrintDialog(QPrinter&) override { return false; }

    // Not owned, and to be set before the preview, which reads it without a check.
    const TMemTable* table = nullptr;
    std::string indexAtPreview;
    std::vector<std::string> texts;
};

TEST_F(ListWindowTest, ReportPreviewsTheFilteredListGroupedThenRestoresTheOrder) {
    StartServices();
    auto form = OpenList();
    // Only the box is unticked here; the filter changes with the ApplyFilter call.
    form->eCanceladas->setChecked(false);
    form->ApplyFilter(); // only the authorized documents

    TRecordingPreview preview;
    preview.table = &form->tbNFCe;
    SetReportUi(&preview);
    form->Relatrio1Click();
    // preview is local to this test, so the report code must let go of it before it is destroyed.
    SetReportUi(nullptr);

    EXPECT_EQ(preview.indexAtPreview, "Relat");
    EXPECT_EQ(form->tbNFCe.IndexName(), "Sequencia");
    // Gives the position of a text among those shown, or the number of texts if it is missing. A
    // result equal to end therefore means absent, and a smaller one present.
    auto at = [&](const std::string& text) {
        return std::find(preview.texts.begin(), preview.texts.end(), text) - preview.texts.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(preview.texts.size());
    EXPECT_LT(at("Report"), end);
    EXPECT_LT(at("AUTORIZADO"), end);
    EXPECT_EQ(at("CANCELADO"), end) << "the filter in force holds for the report";
    for (const char* number : {"101", "103"})
        EXPECT_LT(at(number), end) << number;
    for (const char* cancelled : {"102", "99"})
        EXPECT_EQ(at(cancelled), end) << cancelled;
    EXPECT_TRUE(std::any_of(preview.texts.begin(), preview.texts.end(),
                            [](const std::string& t) { return t.rfind("Page 1", 0) == 0; }));
    // The title, the column heads, then per row in the index's order the heads of the groups
    // whose value changed (status, cashier, seller, customer) and its line; last the footer
    // with the date and time of printing and the page.
    std::string all;
    for (const std::string& text : preview.texts)
        all += text + "|";
    // The second row repeats neither "AUTORIZADO" nor the cashier 1, since only its seller and
    // customer differ from the row before. D'Ávila stands before Maria Souza, so 103 comes before
    // 101.
    EXPECT_EQ(all, "Report|ID|Numero|Chave|Data|CPF|Valor|"
                   "AUTORIZADO|1|D'Ávila|Padaria Bom Dia Ltda|"
                   "59|103|35190311222333000181650010000001031010000038|05/03/2019|"
                   "11444777000161|1.234,50|"
                   "Maria Souza|João da Silva|"
                   "57|101|35190311222333000181650010000001011010000017|01/03/2019|12345678909|"
                   "37,80|"
                   "20/03/2019 10:00:00|Page 1|");
}

TEST_F(ListWindowTest, UnreachableBackendLeavesFallbackIssuerAndEmptyLists) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\nStoreDefault=loja01\r\n"
                   "[FallbackIssuer]\r\nName=Loja Reserva\r\nCorporateCode=11222333000181\r\n");
    // No services are started, so the back-end cannot be reached and the issuer of the ini file
    // takes the place of the list.
    GetConfig();
    auto form = OpenList();
    ASSERT_EQ(form->eEmitente->count(), 1);
    EXPECT_EQ(form->eEmitente->itemText(0).toStdString(), "Loja Reserva");
    // The fallback issuer is offered but not selected, so SelectedIssuer gives null until the
    // operator chooses it.
    EXPECT_EQ(form->eEmitente->currentIndex(), -1);
    EXPECT_EQ(form->SelectedIssuer(), nullptr);
    EXPECT_EQ(form->Issuers().front()->ID, 1);
    EXPECT_EQ(form->Issuers().front()->CorporateCode, "11222333000181");
    EXPECT_EQ(form->eVendedor->count(), 0);
    EXPECT_EQ(form->tbNFCe.RecordCount(), 0);
    // An unreachable back-end does not interrupt the opening with a dialog.
    EXPECT_TRUE(dialogs.AllShown().empty());
}

TEST(UnitOperationsTest, GetAnoMesAndDotComma) {
    EXPECT_EQ(GetAnoMes(EncodeDate(2019, 3, 5)), "201903");
    EXPECT_EQ(GetAnoMes(EncodeDateTime(2020, 12, 31, 23, 0, 0, 0)), "202012");
    EXPECT_EQ(DotComma("2.7"), 2);
    // The fraction is cut off towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(DotComma("-2.7"), -2);
    EXPECT_EQ(DotComma("15"), 15);
    // Text that is no number raises an error and is not taken as 0.
    EXPECT_THROW(DotComma("2,5.1"), EConvertError);
    EXPECT_THROW(DotComma("abc"), EConvertError);
}

} // namespace

namespace {

// This test program exports neither SetLibOpen nor ResetLibOpen.
TEST(HostLinkWithoutExportsTest, MissingHostExportsCallNothing) {
    HostHandle = 5;
    EXPECT_NO_THROW(HostSetLibOpen());
    // Made with new and never deleted here, because closing the form is meant to dispose of it;
    // the QPointer turns null when that happens.
    auto* form = new TFormPrincipal;
    QPointer<TFormPrincipal> watch = form;
    form->show();
    form->close(); // its close handler tells the host, which has no such export
    // A deletion put off with deleteLater waits for an event loop, and none runs in this test, so
    // the pending one is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch);
}

} // namespace

namespace {

class ListWindowButtonsTest : public AppFixture {};

TEST_F(ListWindowButtonsTest, PdvOpensTheSaleScreenForTheSelectedIssuerAndReloads) {
    StartServices();
    auto form = OpenList();
    form->eEmitente->setCurrentIndex(1);
    // Queued before the click, because btPDVClick does not return until the sale screen has
    // closed. The checks run while that screen is open, when the chosen issuer must already be in
    // CurrentIssuer.
    dialogs.QueueModal([](QDialog& window) {
        auto& pdv = static_cast<TformPDV&>(window);
        EXPECT_EQ(pdv.eDisplay->text().toStdString(), "CAIXA LIVRE");
        EXPECT_EQ(pdv.eTEF->text().toStdString(), "TEF NÃO INTEGRADO");
        EXPECT_EQ(CurrentIssuer.CorporateCode, "44555666000199");
        CloseModal(window, TModalResult::mrCancel);
    });
    // Counted before the click, so that the reads made by the opening are not taken for the
    // reload.
    const size_t listReads = services->Requests("backend", "GET").size();
    form->btPDVClick();
    const auto gets = services->Requests("backend", "GET");
    ASSERT_GT(gets.size(), listReads);
    // The last read is the list's query again, even though the sale screen was cancelled.
    EXPECT_NE(gets.back().path.find("/viewnfce/date/between/2019-03-01/2019-03-31"),
              std::string::npos);
}

TEST_F(ListWindowButtonsTest, PdvWithoutASelectedIssuerFailsBeforeTheSaleScreen) {
    // Without a back-end and without a fallback issuer there is nothing to select.
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n");
    GetConfig();
    auto form = OpenList();
    WidgetTesting::ShowActiveWindow(*form);
    // A real mouse click on an active window, since the test also looks at where the focus goes
    // afterwards.
    WidgetTesting::MouseClick(form->btPDV);
    ASSERT_EQ(dialogs.AllShown().size(), 1u);
    EXPECT_EQ(dialogs.AllShown()[0].kind, TScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.AllShown()[0].text,
              "Nenhum emitente selecionado: escolha o emitente na lista \"Emitente:\" e "
              "pressione \"PDV\" novamente.");
    EXPECT_EQ(WidgetTesting::FocusedName(), "eEmitente");
    // The operator is told what to do, and the log keeps the technical text: -1 is the index of an
    // empty selection.
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("List index out of bounds (-1)"),
              std::string::npos);
    form->hide();
}

TEST_F(ListWindowButtonsTest, CustomerButtonFiltersByTheDocumentPicked) {
    StartServices();
    auto form = OpenList();
    EXPECT_FALSE(form->btCliente->isHidden());
    // Plays the operator: fills in the document in the customer window and confirms it.
    dialogs.QueueModal([](QDialog& window) {
        static_cast<TFormClientes&>(window).eCPFCNPJ->setText("98765432100");
        CloseModal(window, TModalResult::mrOk);
    });
    form->btClienteClick();
    EXPECT_EQ(form->lCliente->text().toStdString(), "98765432100");
    // Confirming applies the filter at once, without Enter in the customer box.
    EXPECT_EQ(form->tbNFCe.Filter(),
              "cpf='98765432100' and (status='AUTORIZADO' or status='CANCELADO')");
    EXPECT_EQ(Numbers(form->tbNFCe), std::vector<int>{102});

    // Cancelling the window leaves the customer chosen before in place.
    dialogs.QueueModal([](QDialog& window) { CloseModal(window, TModalResult::mrCancel); });
    form->btClienteClick();
    EXPECT_EQ(form->lCliente->text().toStdString(), "98765432100");
}

} // namespace
