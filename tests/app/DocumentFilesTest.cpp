// "Abrir" and "Imprimir" of the list window: a document's PDF from the job service opened
// by the shell, and its DANFE printed again.

#include "AppFixture.h"

#include "models/HttpClient.h"
#include "ui/TableModel.h"

#include <QMenu>
#include <QTest>

namespace {

// ShellOpen is a replaceable global function. Each test swaps it for a recorder, so no PDF viewer
// starts on the test machine: the paths asked for collect in opened, and shellAnswer is the
// success or failure the application gets back.
class DocumentFilesTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        realShellOpen = ShellOpen;
        // The lambda captures this, so it must not stay installed once the fixture is gone.
        // TearDown puts the real function back before the base class cleans up.
        ShellOpen = [this](const std::string& file) {
            opened.push_back(file);
            return shellAnswer;
        };
    }
    void TearDown() override {
        ShellOpen = realShellOpen;
        AppFixture::TearDown();
    }

    // Has the job service issue a document for the list's issuer and puts its key on the
    // list row of number 101, with the issue date the key carries.
    std::string IssueFor(TFormPrincipal& form) {
        const nlohmann::json param = {
            {"number", 555},
            {"issuer",
             {{"corporateCode", "11222333000181"}, {"name", "Comercial Exemplo"}, {"state", "SP"}}},
            {"products", nlohmann::json::array(
                             {{{"id", 1}, {"name", "Item"}, {"ammount", 1}, {"price", 9.9}}})},
            {"payment", nlohmann::json::array({{{"payment", "fpDinheiro"}, {"value", 9.9}}})}};
        // The parameters travel as JSON text inside the JSON of the job, hence one dump() for
        // param and a second for the whole request.
        const nlohmann::json job = {
            {"module", {{"name", "nfce"}, {"proc", "CreateNFCe"}, {"param", param.dump()}}}};
        const THttpReply reply = HttpSend("POST", DFeBaseAddress() + "/", {}, job.dump(), {});
        // A reply that is no JSON or has no key throws here, so a failed issue ends the test at
        // its cause and not at a later comparison.
        const std::string key = nlohmann::json::parse(reply.Body)["key"];
        GoToNumber(form.tbNFCe, 101);
        form.tbNFCe.Edit();
        form.tbNFCe.FieldByName("Chave").SetAsString(key);
        // Characters 2 to 5 of the key are the year and month: a key starting 351903 gives 19 and
        // 03, so the row is dated 1 March 2019. The key holds no day, so the first stands in.
        form.tbNFCe.FieldByName("Data").SetAsDateTime(
            EncodeDate(2000 + std::stoi(key.substr(2, 2)), std::stoi(key.substr(4, 2)), 1));
        form.tbNFCe.Post();
        return key;
    }

    std::vector<std::string> opened;
    bool shellAnswer = true;
    std::function<bool(const std::string&)> realShellOpen;
};

TEST_F(DocumentFilesTest, TheMenuListsTheDocumentActionsInOrder) {
    StartServices();
    auto form = OpenList();
    std::vector<std::string> captions;
    for (QAction* action : form->pmNFCE->actions())
        if (!action->isSeparator())
            captions.push_back(action->text().toStdString());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Abrir", "Enviar", "Cancelar", "Imprimir",
                                        "Status do Serviço", "Configurações", "Relatório"}));
}

TEST_F(DocumentFilesTest, AbrirDownloadsThePdfBesideTheHostAndHasTheShellOpenIt) {
    StartServices();
    auto form = OpenList();
    const std::string key = IssueFor(*form);
    form->Abrir1->trigger();
    // The PDF folder is a sibling of the host's folder. lexically_normal removes the ".." so that
    // the text equals the path handed to the shell, which is compared as a string.
    const std::filesystem::path expected =
        (drive.HostFolder() / ".." / "NFCe" / "PDF" / (key + ".pdf")).lexically_normal();
    ASSERT_EQ(opened, std::vector<std::string>{expected.string()});
    // rfind with position 0 matches only at the very start, so this checks that the saved file
    // begins as a PDF does and is not an error page under that name.
    EXPECT_EQ(ReadFileText(expected).rfind("%PDF-", 0), 0u);
    EXPECT_TRUE(dialogs.Messages().empty());

    // Enter on the grid opens it too; a desktop without a PDF viewer says where the PDF is.
    shellAnswer = false;
    form->show();
    QApplication::setActiveWindow(form.get());
    // RecNo counts from 1 and the model's rows from 0, hence the minus one.
    form->eGrade->setCurrentIndex(form->eGrade->model()->index(form->tbNFCe.RecNo() - 1, 0));
    form->eGrade->setFocus();
    // The key press goes to whatever widget has the focus. These two checks make sure that it is
    // the grid, as Enter elsewhere would prove nothing.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(QApplication::focusWidget()->objectName().toStdString(), "eGrade");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The shell is asked a second time, and only this refusal leaves a message; the first opening
    // left none.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(dialogs.Messages(),
              std::vector<std::string>{"Nenhum leitor de PDF foi encontrado para abrir a NFC-e.\rO "
                                       "PDF foi salvo em:\r" +
                                       expected.string()});
}

TEST_F(DocumentFilesTest, AbrirOfADocumentTheServiceDoesNotHaveOpensNothing) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 101);
    // The handler is called directly, so that its exception reaches the test. No document was
    // issued first, so the key of row 101 is unknown to the job service.
    EXPECT_THROW(form->Abrir1Click(), std::exception);
    EXPECT_TRUE(opened.empty());
}

TEST_F(DocumentFilesTest, ImprimirPrintsTheDANFEAgainAndRefusesACancelledDocument) {
    StartServices();
    auto form = OpenList();
    GoToNumber(form->tbNFCe, 102);
    form->Imprimir1->trigger();
    EXPECT_EQ(dialogs.Messages(),
              std::vector<std::string>{"Esta NFC-e está cancelada e não pode ser impressa."});
    // The refusal comes before anything is fetched: the job service has seen no GET.
    EXPECT_TRUE(services->Requests("jobs", "GET").empty());

    // IssueFor also moves the list from the cancelled 102 to 101, which may be printed.
    const std::string key = IssueFor(*form);
    // While the DANFE shows, its XML (the customer's CPF and name) is a file of this user
    // alone, under a name of its own; afterwards it is gone.
    struct XmlAtPreview : TReportUi {
        explicit XmlAtPreview(TReportUi& r, std::filesystem::path f)
            : recorder(r), folder(std::move(f)) {}
        // The folder is listed before the report is passed on, because the XML exists only while
        // the preview runs. The mask keeps the nine permission bits, so the later comparison with
        // owner read and write is exact.
        void Preview(TReport& report) override {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                files.emplace_back(entry.path().filename().string(),
                                   entry.status().permissions() & std::filesystem::perms::all);
            recorder.Preview(report);
        }
        bool PrintDialog(QPrinter&) override { return false; }
        TReportUi& recorder;
        std::filesystem::path folder;
        std::vector<std::pair<std::string, std::filesystem::perms>> files;
    } atPreview(drive.previews, drive.HostFolder() / "TempData");
    SetReportUi(&atPreview);
    form->Imprimir1->trigger();
    // atPreview is a local object, so the report code must stop pointing to it before the test
    // ends.
    SetReportUi(&drive.previews);
    ASSERT_EQ(atPreview.files.size(), 1u);
    EXPECT_NE(atPreview.files[0].first, "nfce.xml");
    EXPECT_EQ(atPreview.files[0].first.rfind("nfce-", 0), 0u) << atPreview.files[0].first;
    EXPECT_EQ(atPreview.files[0].second,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::is_empty(drive.HostFolder() / "TempData"));
    ASSERT_EQ(drive.previews.Texts.size(), 1u); // no printer set: the preview
    // The DANFE shows the key in groups of four digits: 35190311 becomes "3519 0311". The blank
    // goes before each group but the first.
    std::string grouped;
    for (size_t i = 0; i < key.size(); i += 4)
        grouped += (grouped.empty() ? "" : " ") + key.substr(i, 4);
    EXPECT_NE(drive.previews.Texts[0].find(grouped), std::string::npos);
    const auto gets = services->Requests("jobs", "GET");
    ASSERT_EQ(gets.size(), 1u);
    // The folder in the path is the key's year and month with the century added: 1903 gives
    // 201903.
    EXPECT_NE(gets[0].path.find("/xml/11222333000181/NFCe/20" + key.substr(2, 4) + "/" + key),
              std::string::npos);
}

} // namespace
