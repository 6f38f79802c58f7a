// Printing after the sale: the DANFE of the issued document, the TEF receipts of card rows,
// and a failed print that leaves the sale issued.

#include "PDVFixture.h"

#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

// Replaces the wait between prints with one that only notes its length, so the tests run without
// the pauses and can check which ones were asked for.
class PDVPrintTest : public PDVFixture {
protected:
    void SetUp() override {
        PDVFixture::SetUp();
        // The real wait is saved before it is replaced: TearDown puts it back, and one test calls
        // it directly.
        realWait = PrintNFCeWait;
        PrintNFCeWait = [this](int ms) { waits.push_back(ms); };
    }
    void TearDown() override {
        // The replacement captures this fixture, so leaving it in place would have a later print
        // write into a destroyed object.
        PrintNFCeWait = realWait;
        PDVFixture::TearDown();
    }

    // A sale of 1 x 18,90 paid in cash, issued.
    std::unique_ptr<TformPDV> IssuedSale() {
        auto form = OpenScreen();
        AddItem(*form, 1, 1);
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        form->FormKeyDown(Key::F3);
        PayCash(*form, "18,90");
        return form;
    }

    // Puts a space after every four digits, the way the key appears on the printed page:
    // "35190311" becomes "3519 0311". A shorter last group is taken as it is.
    static std::string Grouped(const std::string& key) {
        std::string grouped;
        for (size_t i = 0; i < key.size(); i += 4)
            grouped += (grouped.empty() ? "" : " ") + key.substr(i, 4);
        return grouped;
    }

    // Writes a payment row straight into the table, past the payment panel and its checks. The
    // brand is the same for every row, cash included, so rows differ by name and value.
    static void AddRow(TformPDV& form, const std::string& nome, double valor) {
        TMemTable& t = form.tbPagamentos;
        t.Append();
        t.FieldByName("id").SetAsInteger(t.RecordCount() + 1);
        t.FieldByName("Nome").SetAsString(nome);
        t.FieldByName("Bandeira").SetAsString("MASTERCARD");
        t.FieldByName("Valor").SetAsFloat(valor);
        t.FieldByName("Autorizacao").SetAsString("123456");
        t.FieldByName("Parcelas").SetAsInteger(1);
        t.FieldByName("Rede").SetAsString("CIELO");
        t.FieldByName("NumeroNFCE").SetAsInteger(103);
        t.Post();
    }

    std::vector<int> waits;
    std::function<void(int)> realWait;
};

TEST_F(PDVPrintTest, AnIssuedSalePrintsItsDANFEDownloadedFromTheJobService) {
    StartServices();
    auto form = IssuedSale();
    ASSERT_TRUE(NFCeIssued);
    EXPECT_TRUE(dialogs.Messages().empty());
    ASSERT_EQ(drive.previews.Texts.size(), 1u); // no printer set: the preview
    EXPECT_NE(drive.previews.Texts[0].find(Grouped(AccessKey)), std::string::npos)
        << drive.previews.Texts[0];
    // The year and month of the request are those of the key.
    const auto gets = services->Requests("jobs", "GET");
    ASSERT_EQ(gets.size(), 1u);
    // Characters 2 to 5 of the key are year and month: a key starting with 351903 gives "1903",
    // and with the "20" in front the folder is 201903.
    EXPECT_NE(gets[0].path.find("/NFCe/20" + AccessKey.substr(2, 4) + "/" + AccessKey +
                                "-nfe.xml&type=xml"),
              std::string::npos)
        << gets[0].path;
    // The downloaded XML (the customer's CPF and name) does not stay beside the host.
    EXPECT_TRUE(std::filesystem::is_empty(drive.HostFolder() / "TempData"));
    EXPECT_TRUE(waits.empty()); // cash only: no TEF receipts
}

TEST_F(PDVPrintTest, AFailedPrintShowsItsErrorAndImprimirPrintsAgainWithoutANewIssue) {
    StartServices();
    const auto template_ = drive.HostFolder() / "report" / "DANFeNFCe2.fr3";
    const auto aside = drive.HostFolder() / "DANFeNFCe2.fr3";
    // With the report template moved away the print fails, but only after the document has been
    // issued.
    std::filesystem::rename(template_, aside);
    auto form = IssuedSale();
    EXPECT_TRUE(NFCeIssued);
    ASSERT_EQ(dialogs.Messages().size(), 1u) << ::testing::PrintToString(dialogs.Messages());
    EXPECT_NE(dialogs.Messages()[0].find("DANFeNFCe2.fr3"), std::string::npos);
    EXPECT_EQ(form->btPrint->text().toStdString(), "Imprimir");
    EXPECT_TRUE(drive.previews.Texts.empty());

    std::filesystem::rename(aside, template_);
    // Counted before the click, so the comparison below shows that printing again sends no new
    // job.
    const size_t issues = JobParams("CreateNFCe").size();
    Click(form->btPrint);
    EXPECT_EQ(drive.previews.Texts.size(), 1u);
    EXPECT_EQ(JobParams("CreateNFCe").size(), issues);
}

TEST_F(PDVPrintTest, ADocumentTheServiceDoesNotServeIsAnErrorNotASilentStop) {
    StartServices();
    auto form = IssuedSale();
    const std::string key = AccessKey;
    // Swaps the 14 digits of the issuer's CNPJ, characters 6 to 19. Length and month stay the
    // same, so the request is well formed but names a document the service does not have.
    AccessKey = key.substr(0, 6) + "99888777000166" + key.substr(20);
    const size_t before = dialogs.Messages().size();
    Click(form->btPrint);
    ASSERT_EQ(dialogs.Messages().size(), before + 1);
    EXPECT_NE(dialogs.Messages().back().find("não foi impressa"), std::string::npos);
}

TEST_F(PDVPrintTest, TEFCardRowsPrintBothReceiptsAndThePaymentsStayUnfiltered) {
    StartServices();
    auto form = IssuedSale();
    // Set only after the sale, whose own print therefore ran without receipts. The call below is
    // the one that reaches them.
    TEFMode = "INTEGRADO";
    form->tbPagamentos.EmptyDataSet();
    AddRow(*form, "CARTAO DE CREDITO", 10);
    AddRow(*form, "DINHEIRO", 5);
    AddRow(*form, "CARTAO DE DEBITO", 3.9);
    // No default printer on this machine for the receipts: the error reaches the operator
    // and every payment row is still there.
    qputenv("PRINTER", "ImpressoraQueNaoExiste");
    bool failed = false;
    try {
        form->PrintNFCe(AccessKey);
    } catch (const std::exception& e) {
        failed = true;
        // The message says what to set: the system's default printer.
        EXPECT_NE(std::string(e.what()).find("impressora padrão do sistema"), std::string::npos)
            << e.what();
    }
    // Reached with or without an exception. Left set, the variable would send later prints in this
    // process to a printer that does not exist.
    qunsetenv("PRINTER");
    EXPECT_EQ(drive.previews.Texts.size(), 2u); // after the sale, and again now
    // The 5000 comes before the first receipt and the 3000 before the second copy, so a failure at
    // the first receipt leaves only the 5000.
    const std::vector<int> expected =
        failed ? std::vector<int>{5000} : std::vector<int>{5000, 3000};
    EXPECT_EQ(waits, expected);
    // The receipts need the card rows only, but no filter may remain after an error: all three
    // rows, cash included, have to be visible again.
    EXPECT_FALSE(form->tbPagamentos.Filtered());
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 3);
    // The setting lives outside the form and would carry over into the next test.
    TEFMode = "NÃO INTEGRADO";
}

TEST_F(PDVPrintTest, TheTEFSettingInAnyLetterCaseIsTheOneThatPrintsTheCardReceipts) {
    StartServices();
    auto form = IssuedSale();
    form->tbPagamentos.EmptyDataSet();
    AddRow(*form, "CARTAO DE CREDITO", 18.9);
    const struct {
        const char* setting;
        bool receipts;
    } cases[] = {{"INTEGRADO", true},
                 {"integrado", true},
                 {"Integrado", true},
                 {"NÃO INTEGRADO", false},
                 {"", false}};
    qputenv("PRINTER", "ImpressoraQueNaoExiste");
    for (const auto& c : cases) {
        TEFMode = c.setting;
        // Emptied for each case, or the waits of an earlier setting would count for a later one.
        waits.clear();
        try {
            form->PrintNFCe(AccessKey);
        } catch (const std::exception&) { // no printer for the receipts on this machine
        }
        // The wait comes before the printer is used, so it shows that the receipts were started
        // even though there is no printer to finish them.
        EXPECT_EQ(!waits.empty(), c.receipts) << c.setting;
    }
    qunsetenv("PRINTER");
    TEFMode = "NÃO INTEGRADO";
}

TEST_F(PDVPrintTest, TheWaitBetweenPrintsKeepsTheScreenPaintedAndDropsKeysTypedMeanwhile) {
    StartServices();
    auto form = OpenScreen();
    ActiveFor(*form, "eCodigo");
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            // Returning false lets the event go on to the form, so counting the paints does not
            // stop them.
            return false;
        }
    } counter;
    form->installEventFilter(&counter);
    bool keyPressed = false;
    // Fires 50 ms into the 300 ms wait, but only if the wait keeps handling events. A plain sleep
    // would leave keyPressed false and the paint count at 0.
    QTimer::singleShot(50, form.get(), [&] {
        form->update();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        keyPressed = true;
    });
    realWait(300);
    form->removeEventFilter(&counter);
    EXPECT_TRUE(keyPressed);
    EXPECT_GT(counter.paints, 0);
    // A key that was merely held back would be delivered now, so the zero below means that it was
    // dropped.
    QApplication::processEvents();
    const auto asked = [&] {
        return std::count_if(
            dialogs.AllShown().begin(), dialogs.AllShown().end(),
            [](const TScriptedDialogs::Shown& s) { return s.text == "Deseja sair do PDV?"; });
    };
    EXPECT_EQ(asked(), 0); // the F12 of the wait did nothing

    // Keys after the wait act as always.
    dialogs.QueueNo();
    // The queued No answers the exit question, so the screen stays open and exactly one question
    // is counted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    EXPECT_EQ(asked(), 1);
}

// Where cups-pdf writes the jobs of the current user.
std::filesystem::path CupsPdfFolder() {
    // Used as it stands when the configuration cannot be opened, since the loop below then reads
    // no line.
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind("Out ", 0) == 0)
            out = Trim(line.substr(4));
    const char* home = std::getenv("HOME");
    const char* user = std::getenv("USER");
    // With HOME set to /root, "${HOME}/PDF" becomes /root/PDF.
    out = StringReplaceAll(out, "${HOME}", home ? home : "");
    return StringReplaceAll(out, "${USER}", user ? user : "root");
}

// The newest file cups-pdf finished for a job title, written after `since`.
std::filesystem::path PrintedAfter(const std::string& title,
                                   std::filesystem::file_time_type since) {
    // The job is converted after the print call has returned, so the folder is polled: 300 tries
    // 100 ms apart, about 30 seconds.
    for (int attempt = 0; attempt < 300; ++attempt) {
        std::error_code error;
        // With the error code a folder that does not exist yet counts as empty and is tried again,
        // where the plain iterator would throw.
        for (const auto& entry : std::filesystem::directory_iterator(CupsPdfFolder(), error)) {
            const std::string name = entry.path().filename().string();
            // "%%EOF" closes a PDF, so a file that is still being written is left for the next
            // try.
            if (name.rfind(title, 0) == 0 && name.ends_with(".pdf") &&
                entry.last_write_time() >= since &&
                ReadFileText(entry.path()).find("%%EOF") != std::string::npos)
                return entry.path();
        }
        QThread::msleep(100);
    }
    return {};
}

TEST_F(PDVPrintTest, TwoCardRowsGiveTwoBandsInEachReceiptCopyOnTheDefaultPrinter) {
    QProcess queue;
    queue.start("lpstat", {"-p", "CorvidPDF"});
    // Also true when lpstat cannot be started at all, so a machine without CUPS skips the test and
    // does not fail it.
    if (!queue.waitForFinished() || queue.exitCode() != 0)
        GTEST_SKIP() << "CUPS has no queue CorvidPDF (the report_cups_setup test adds it)";
    StartServices();
    auto form = IssuedSale();
    TEFMode = "INTEGRADO";
    form->tbPagamentos.EmptyDataSet();
    AddRow(*form, "CARTAO DE CREDITO", 10);
    AddRow(*form, "DINHEIRO", 5);
    AddRow(*form, "CARTAO DE DEBITO", 3.9);
    // Set back one second, since file times can be coarser than the clock and a new file could
    // otherwise seem older than the print.
    const auto since = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    qputenv("PRINTER", "CorvidPDF");
    form->PrintNFCe(AccessKey);
    qunsetenv("PRINTER");
    TEFMode = "NÃO INTEGRADO";
    // Both waits are there, so both copies were sent, unlike in the tests with a missing printer.
    EXPECT_EQ(waits, (std::vector<int>{5000, 3000}));
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 3);
    for (const char* copy : {"CompTEF1", "CompTEF2"}) {
        const auto file = PrintedAfter(copy, since);
        ASSERT_FALSE(file.empty()) << copy << ": cups-pdf wrote nothing in " << CupsPdfFolder();
        QProcess text;
        text.start("pdftotext", {QString::fromStdString(file.string()), "-"});
        text.waitForFinished();
        // The printer's conversion keeps the glyphs but not their letters: count the bands by
        // their first line, "COMPROVANTE NÃO FISCAL VINCULADO", which every band repeats.
        std::vector<std::string> lines;
        for (const std::string& line :
             SplitString(text.readAllStandardOutput().toStdString(), '\n'))
            if (!Trim(line).empty())
                lines.push_back(Trim(line));
        ASSERT_FALSE(lines.empty()) << copy;
        // The two card rows give two bands. A count of 3 would mean that the cash row had been
        // printed as well.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 2) << copy;
        // Removed so that a later run cannot pick up this output.
        std::filesystem::remove(file);
    }
}

} // namespace
