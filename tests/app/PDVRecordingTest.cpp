// What an issue does when a service fails around it: the numbering that cannot be read, the
// records the back-end did not take, the number whose answer never came.

#include "PDVFixture.h"

#include "app/IssueJournal.h"
#include "app/PendingWrites.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// A loopback port where nothing listens.
int DeadPort() {
    // The zeroed sin_port makes bind take any free port, getsockname reads back which one the
    // kernel chose, and listen is not called. After the close a connection to that port is refused
    // at once, so a test gets a quick failure instead of a timeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // sin_port is in network byte order, while DFePort, which receives this value, is a plain
    // number.
    return ntohs(address.sin_port);
}

class PDVRecordingTest : public PDVFixture {
protected:
    // A sale of 2 x 18,90 and 1 x 7,50, typed in; F3 opens its payments.
    std::unique_ptr<TformPDV> SaleOf4530() {
        // 37,80 and 7,50 make 45,30, the amount the tests then pay in cash so that the payment is
        // complete and the issue starts.
        auto form = OpenScreen();
        AddItem(*form, 1, 2);
        AddItem(*form, 2, 1);
        return form;
    }
    void StartPayment(TformPDV& form) {
        // The answer has to be queued before the key, because the question comes up inside
        // FormKeyDown. The same key press also reads the numbering, so NFCeNumber can be checked
        // right after this call.
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        form.FormKeyDown(Key::F3);
    }
    static size_t Count(const std::vector<TLoggedRequest>& requests, const std::string& method,
                        const std::string& pathPart) {
        // Each comparison adds 0 or 1. The path part may stand anywhere in the path, so a short
        // part such as "/DFeConfig/7" matches whatever comes before it.
        size_t count = 0;
        for (const TLoggedRequest& request : requests)
            count += request.method == method && request.path.find(pathPart) != std::string::npos;
        return count;
    }
    size_t Issues() const { return JobParams("CreateNFCe").size(); }
    std::vector<int> NumbersOf() const {
        // The numbers are in the order the jobs arrived, and a number sent again appears again. An
        // attempt that reached no service leaves no entry here.
        std::vector<int> numbers;
        for (const Json& param : JobParams("CreateNFCe"))
            numbers.push_back(param["number"].get<int>());
        return numbers;
    }

    // How many times the list window, opened as the host opens it, lists the number.
    static int Listed(int number) {
        // Every call opens a new list, so a second call shows what a second opening would do. The
        // dates span March 2019, which includes the 10th, the day these sales are recorded under.
        TFormPrincipal list;
        list.PopulateIssuer();
        list.GetSalers();
        list.SetDates(EncodeDate(2019, 3, 1), EncodeDate(2019, 3, 31));
        list.GetNFCe();
        int listed = 0;
        for (list.tbNFCe.First(); !list.tbNFCe.Eof(); list.tbNFCe.Next())
            listed += list.tbNFCe.FieldByName("Numero").AsInteger() == number;
        return listed;
    }
};

// Both failures must end alike: one message at F3, payment still open, a second message when the
// cash is entered, and no job sent. Once the back-end is mended, the same sale can be issued
// without typing anything again.
TEST_F(PDVRecordingTest, UnreadableNumberingIssuesNothingAndKeepsTheSaleInPayment) {
    const struct {
        const char* failure;
        bool stopped; // else the back-end refuses the credentials
    } cases[] = {{"back-end stopped", true}, {"back-end refusing", false}};
    for (const auto& c : cases) {
        StartSplitServices();
        // The text is kept before anything is changed, so that mendBackend can put back the exact
        // file after the wrong password was written.
        const std::string ini = drive.ReadIni();
        auto form = SaleOf4530();
        auto breakBackend = [&] {
            if (c.stopped) {
                backend->Stop();
                return;
            }
            drive.WriteIni(StringReplaceAll(ini, TStandinServices::Password, "outra"));
            // Writing the file alone changes nothing in the running program; the configuration is
            // dropped and fetched again so that the new password is used.
            FinalizeConfig();
            GetConfig();
        };
        auto mendBackend = [&] {
            if (c.stopped) {
                backend->Start();
                return;
            }
            drive.WriteIni(ini);
            FinalizeConfig();
            GetConfig();
        };
        // The break comes after the items are typed, because their product lookups need the
        // back-end too. Only the reading of the numbering is left to fail.
        breakBackend();
        const size_t shown = dialogs.Messages().size();
        StartPayment(*form);
        ASSERT_EQ(dialogs.Messages().size(), shown + 1) << c.failure;
        const std::string message = dialogs.Messages().back();
        EXPECT_NE(message.find("numeração de NFC-e"), std::string::npos) << message;
        EXPECT_NE(message.find(backend->BackendHost()), std::string::npos) << message;
        // Zero stands for no number read, and paying in this state must not send a job under it.
        EXPECT_EQ(NFCeNumber, 0);
        EXPECT_FALSE(form->pPagamento->isHidden()) << c.failure;

        // The payment covers the whole sale, so only the number is lacking. The message panel
        // stays hidden and the payment panel open, which leaves the operator where Enter can try
        // again.
        PayCash(*form, "45,30");
        EXPECT_EQ(dialogs.Messages().size(), shown + 2) << c.failure;
        EXPECT_NE(dialogs.Messages().back().find("Nenhuma NFC-e foi emitida"), std::string::npos);
        EXPECT_EQ(Issues(), 0u) << c.failure;
        EXPECT_FALSE(NFCeIssued);
        EXPECT_FALSE(form->pPagamento->isHidden());
        EXPECT_TRUE(form->pMensagem->isHidden());

        mendBackend();
        Enter(*form, &TformPDV::eValorKeyPress); // the cash is recorded; the issue again
        EXPECT_TRUE(NFCeIssued) << c.failure;
        EXPECT_EQ(JobParams("CreateNFCe").back()["number"], 104) << c.failure; // 103 taken
        // The form goes before the services it talks to, and the next case starts both anew, so
        // its numbering begins at 103 again.
        form.reset();
        backend.reset();
        services.reset();
    }
}

// The issue and its recording use separate services here, so the back-end can be down while the
// document is still authorized. The sale must count as issued, with the two writes kept in a file
// and sent once when the list window opens.
TEST_F(PDVRecordingTest, RecordsTheBackendMissedArePendingUntilTheListOpens) {
    StartSplitServices();
    auto form = SaleOf4530();
    StartPayment(*form);
    ASSERT_EQ(NFCeNumber, 103);
    backend->Stop(); // down when the 100 comes
    PayCash(*form, "45,30");
    ASSERT_TRUE(NFCeIssued);
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
    const std::string memo = form->eMemo->toPlainText().toStdString();
    EXPECT_NE(memo.find("Protocolo: "), std::string::npos);
    EXPECT_NE(memo.find("ficou pendente"), std::string::npos) << memo;

    const auto file = PendingWritesFile();
    ASSERT_TRUE(std::filesystem::exists(file));
    // The whole permission set is compared, so access for group or others would fail as well as a
    // lack of access for the owner.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto pending = PendingWrites();
    ASSERT_EQ(pending.size(), 2u);
    // The order matters when the writes are sent later: first the numbering update, then the
    // document record.
    EXPECT_EQ(pending[0].Method, "PATCH");
    EXPECT_EQ(pending[1].Method, "POST");
    Click(form->btClose);

    backend->Start();
    // The first opening sends the pending writes before it lists, so 104 is already there and the
    // file is gone. The second opening must neither send them again nor list 104 twice, which the
    // counts of one below confirm.
    EXPECT_EQ(Listed(104), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Listed(104), 1);
    const auto requests = backend->Requests();
    EXPECT_EQ(Count(requests, "POST", "/system/1007/loja01/nfce"), 1u);
    EXPECT_EQ(Count(requests, "PATCH", "/system/1008/suporte/DFeConfig/7"), 1u);
    for (const TLoggedRequest& request : requests)
        if (request.method == "POST") {
            const Json record = Element(request);
            EXPECT_EQ(record["number"], 104);
            EXPECT_EQ(record["date"], "2019-03-10T10:00:00.000Z");
            // An access key has 44 digits. The kept record must carry it in full, since it is
            // posted long after the answer that brought it.
            EXPECT_EQ(record["key"].get<std::string>().size(), 44u);
            EXPECT_FALSE(record.contains("id"));
        }
}

// A second sale on the same screen must send the first sale's records as well as its own, without
// the list being opened.
TEST_F(PDVRecordingTest, ThePendingRecordGoesWithTheNextIssue) {
    StartSplitServices();
    auto form = SaleOf4530();
    StartPayment(*form);
    backend->Stop();
    PayCash(*form, "45,30");
    ASSERT_TRUE(NFCeIssued);
    Click(form->btClose);
    backend->Start();

    AddItem(*form, 2, 1);
    StartPayment(*form);
    EXPECT_EQ(NFCeNumber, 103); // the numbering update of 104 is still pending
    // 103 and 104 are both taken at the service by now, so the sale moves on twice and ends at
    // 105.
    PayCash(*form, "7,50");
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 105 AUTORIZADA COM SUCESSO!");
    EXPECT_EQ(form->eMemo->toPlainText().toStdString().find("pendente"), std::string::npos);
    EXPECT_TRUE(PendingWrites().empty());
    const auto requests = backend->Requests();
    std::vector<int> recorded;
    for (const TLoggedRequest& request : requests)
        if (request.method == "POST")
            recorded.push_back(Element(request)["number"].get<int>());
    // The older record has to go first. Each of the two issues also brings its own numbering
    // update, hence two PATCH requests.
    EXPECT_EQ(recorded, (std::vector<int>{104, 105}));
    EXPECT_EQ(Count(requests, "PATCH", "/DFeConfig/7"), 2u);
}

// A number whose answer was lost may already belong to this sale. If it then comes back as taken,
// moving on to 104 could issue the sale twice, so the program stops and asks for a check.
TEST_F(PDVRecordingTest, ATakenNumberAfterNoAnswerIsNotPassedOver) {
    StartServices();
    auto form = SaleOf4530();
    StartPayment(*form);
    // 103 is taken at the service by a document it cannot name, as if the lost attempt had
    // issued it.
    ASSERT_EQ(NFCeNumber, 103);
    // Only the port of the issuing service is redirected; the back-end stays reachable. The real
    // port is kept for the second attempt.
    const int port = DFePort;
    DFePort = DeadPort();
    PayCash(*form, "45,30"); // no answer: shown in an error box
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_NE(dialogs.Messages()[0].find("NFC-e Nº 103"), std::string::npos);
    // The lost number is remembered in three places: the global, the journal entry, and the
    // outcome found under this sale's key, which stays unsettled.
    EXPECT_EQ(UnansweredNumber, 103);
    ASSERT_EQ(JournalEntries().size(), 1u);
    EXPECT_EQ(JournalEntries()[0].Number, 103);
    EXPECT_EQ(SaleOutcomeOf(form->SaleKey).Fate, TSaleFate::Unsettled);
    DFePort = port;

    Enter(*form, &TformPDV::eValorKeyPress); // Enter again: 103 is sent again, "taken"
    // There is one job although 103 was tried twice, because the first attempt went to the dead
    // port.
    EXPECT_EQ(NumbersOf(), (std::vector<int>{103}));
    ASSERT_EQ(dialogs.Messages().size(), 2u);
    EXPECT_NE(dialogs.Messages()[1].find("A NFC-e Nº 103"), std::string::npos);
    EXPECT_NE(dialogs.Messages()[1].find("confira-o"), std::string::npos);
    EXPECT_FALSE(NFCeIssued);
    EXPECT_EQ(Shown(form->eDisplay), "ERRO NA EMISSÃO DA NFC-e!  CÓDIGO DO ERRO: 204");
    const std::string memo = form->eMemo->toPlainText().toStdString();
    EXPECT_NE(memo.find("A NFC-e Nº 103 pode já ter sido emitida"), std::string::npos) << memo;
    EXPECT_EQ(form->btPrint->text().toStdString(), "Tentar Novamente");
    EXPECT_TRUE(BackendWrites("POST", "/nfce").empty());

    form->btPrintClick(); // "Tentar Novamente" stops at 103 again
    EXPECT_EQ(NumbersOf(), (std::vector<int>{103, 103}));
    EXPECT_EQ(dialogs.Messages().size(), 3u);
    EXPECT_FALSE(NFCeIssued);

    // A sale typed in anew hears of 103 again and is issued under the next free number,
    // naming 103 as passed over; 103 stays in the journal until it is settled.
    dialogs.QueueYes(); // "Deseja desistir da venda?"
    form->FormKeyDown(Key::F4);
    AddItem(*form, 2, 1);
    StartPayment(*form);
    PayCash(*form, "7,50");
    // The first two jobs belong to the abandoned sale. The new one adds 103 twice and then 104,
    // with only one message more than before.
    EXPECT_EQ(NumbersOf(), (std::vector<int>{103, 103, 103, 103, 104}));
    EXPECT_EQ(dialogs.Messages().size(), 4u);
    EXPECT_TRUE(NFCeIssued);
    EXPECT_NE(form->eMemo->toPlainText().toStdString().find("passados nesta emissão: 103."),
              std::string::npos);
    // The journal can hold entries of other numbers too, so one entry for 103 still marked to be
    // checked is enough.
    bool kept = false;
    for (const TIssueEntry& entry : JournalEntries())
        kept = kept || (entry.Number == 103 && entry.State == JournalState::ToCheck);
    EXPECT_TRUE(kept);
}

TEST_F(PDVRecordingTest, AnUnreadablePendingFileStillLetsTheRecordThrough) {
    StartServices();
    // The temporary stream is destroyed at the end of the statement, so the broken text is written
    // and the file closed before the sale starts.
    std::ofstream(PendingWritesFile()) << "{corrompido";
    auto form = SaleOf4530();
    StartPayment(*form);
    PayCash(*form, "45,30");
    ASSERT_TRUE(NFCeIssued);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
    EXPECT_EQ(form->eMemo->toPlainText().toStdString().find("pendente"), std::string::npos);
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(ReadFileText(PendingWritesFile()), "{corrompido"); // kept for a person to see
}

} // namespace
