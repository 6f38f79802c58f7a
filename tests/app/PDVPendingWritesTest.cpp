// The file of back-end writes an issued sale still owes, against the stand-in back-end.

#include "PDVFixture.h"

#include "app/PendingWrites.h"
#include "models/NFCe.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace {

// Builds queue entries by hand, so that routes, keys and flags can be set without making a sale
// for each.
class PDVPendingWritesTest : public PDVFixture {
protected:
    // Without a key the number makes one, so 201 gets "chave201" and two records never share a key
    // by accident. The default date is the one the lookup test builds its range on.
    static TPendingWrite RecordOf(int number, const std::string& key = "",
                                  TDateTime date = EncodeDate(2019, 3, 20)) {
        TNFCe record;
        record.Number = number;
        record.Date = date;
        record.Key = key.empty() ? "chave" + std::to_string(number) : key;
        TPendingWrite write;
        write.Method = "POST";
        write.Route = "/system/1007/loja01/nfce";
        write.Model = "NFCe";
        write.Message = "Gravando NFC-e";
        write.Element = record.ToJsonString();
        write.Keys = {"id"};
        return write;
    }
    // Matches by prefix, so the lock and any leftover replacement are found along with the file
    // itself. Directory order is unspecified, hence the sort before names are compared.
    static std::vector<std::string> FilesBeside(const std::filesystem::path& file) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().rfind(file.filename().string(), 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PDVPendingWritesTest, ARefusedWriteStaysAndTheNextOnesAreStillSent) {
    StartServices();
    TPendingWrite refused = RecordOf(0);
    refused.Route = "/system/9999/loja01/nfce"; // a route the back-end answers with 404
    // The refused write sits between 201 and 202, and the second call adds to the file instead of
    // replacing it. A queue that stopped at the first refusal would never send 202.
    KeepPendingWrites({RecordOf(201), refused});
    KeepPendingWrites({RecordOf(202)});
    EXPECT_EQ(PendingWrites().size(), 3u);
    // Exactly read and write for the owner: a bit for the group or others would make the
    // comparison fail.
    EXPECT_EQ(std::filesystem::status(PendingWritesFile()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The result is what is still owed, not what was sent. The match holds only because equality
    // leaves the refusal count out: the local copy keeps its starting count.
    EXPECT_EQ(SendPendingWrites(), std::vector<TPendingWrite>{refused});
    EXPECT_EQ(PendingWrites(), std::vector<TPendingWrite>{refused});
    std::vector<int> recorded;
    for (const TLoggedRequest& request : BackendWrites("POST", "/system/1007/loja01/nfce"))
        recorded.push_back(Element(request)["number"].get<int>());
    EXPECT_EQ(recorded, (std::vector<int>{201, 202}));
}

TEST_F(PDVPendingWritesTest, NothingIsSentWhileTheBackendIsAway) {
    StartServices();
    KeepPendingWrites({RecordOf(201), RecordOf(202)});
    services->Stop();
    EXPECT_EQ(SendPendingWrites().size(), 2u);
    services->Start();
    EXPECT_TRUE(SendPendingWrites().empty());
    // Once the last write is through, the file is removed and not left behind as an empty list.
    EXPECT_FALSE(std::filesystem::exists(PendingWritesFile()));
}

TEST_F(PDVPendingWritesTest, AnUnreadableFileIsKeptAsItIs) {
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(PendingWritesFile()) << "{não é uma lista";
    EXPECT_THROW(PendingWrites(), EInOutError);
    // Adding has to fail as well: writing a new list here would destroy the sales the unreadable
    // file may still hold.
    EXPECT_THROW(KeepPendingWrites({RecordOf(201)}), EInOutError);
    EXPECT_EQ(ReadFileText(PendingWritesFile()), "{não é uma lista");
}

TEST_F(PDVPendingWritesTest, AReplacementACrashLeftIsReadBackWhenComplete) {
    KeepPendingWrites({RecordOf(201)});
    const std::filesystem::path file = PendingWritesFile();
    // Two snapshots, one with 201 only and one with 201 and 202, from which both crash states are
    // put together.
    const std::string one = ReadFileText(file);
    KeepPendingWrites({RecordOf(202)});
    const std::string two = ReadFileText(file);
    const struct {
        const char* leftover; // beside the file holding 201 only
        size_t read;          // writes read back
    } cases[] = {
        {"complete", 2},   // killed after the new file was synced, before the rename
        {"incomplete", 1}, // killed while the new file was written
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << one;
        // The first 40 characters end inside the list, as a write cut short would.
        const std::string text = std::string(c.leftover) == "complete" ? two : two.substr(0, 40);
        std::ofstream(file.string() + ".novo.Ab12Cd") << text;
        // A complete leftover replaces the file and gives 2 writes; a cut one is dropped and the
        // old file's 1 write stands.
        EXPECT_EQ(PendingWrites().size(), c.read) << c.leftover;
        // In both cases the leftover is gone after the read, so it cannot be taken for a newer
        // state later.
        EXPECT_EQ(FilesBeside(file),
                  (std::vector<std::string>{"NFCePendentes.json", "NFCePendentes.json.lock"}))
            << c.leftover;
    }
}

TEST_F(PDVPendingWritesTest, ARecordThatWentOutOnceIsLookedUpBeforeItIsPostedAgain) {
    StartServices();
    TPendingWrite listed = RecordOf(102, "35190311222333000181650010000001021010000022");
    TPendingWrite missing = RecordOf(105);
    // Has the same key as the listed record but no lookup flag, so its being posted shows that the
    // flag decides and not the key.
    TPendingWrite fresh = RecordOf(106, "35190311222333000181650010000001021010000022");
    listed.LookUpFirst = true;
    missing.LookUpFirst = true;
    KeepPendingWrites({listed, missing, fresh});
    EXPECT_TRUE(SendPendingWrites().empty());
    std::vector<int> posted;
    for (const TLoggedRequest& request : BackendWrites("POST", "/system/1007/loja01/nfce"))
        posted.push_back(Element(request)["number"].get<int>());
    // 102 is listed with its key; a write that never went out is not looked up.
    EXPECT_EQ(posted, (std::vector<int>{105, 106}));
    // The range runs from the day before the record's date, 2019-03-20, to the day after. The two
    // requests belong to 102 and 105.
    const auto lookups = BackendWrites("GET", "/viewnfce/date/between/2019-03-19/2019-03-21");
    EXPECT_EQ(lookups.size(), 2u);
}

TEST_F(PDVPendingWritesTest, AWriteRefusedThreeTimesIsSetAsideAndToldOnce) {
    StartServices();
    TPendingWrite refused = RecordOf(0);
    refused.Route = "/system/9999/loja01/nfce"; // a route the back-end answers with 404
    KeepPendingWrites({refused, RecordOf(201)});
    // Runs one round short of the limit: with a limit of 3, rounds 1 and 2 keep the write, and the
    // send after the loop is the third refusal.
    for (int round = 1; round < MaxPendingRefusals; ++round) {
        EXPECT_EQ(SendPendingWrites(), std::vector<TPendingWrite>{refused});
        // Read back from the file, so the count outlasts the call that raised it. 201 left in the
        // first round, so the refused write is the only entry.
        EXPECT_EQ(PendingWrites()[0].Refusals, round);
    }
    EXPECT_TRUE(dialogs.Messages().empty());
    // Empty because the write was moved to the refused list, not because it was accepted.
    EXPECT_TRUE(SendPendingWrites().empty());
    EXPECT_EQ(RefusedWrites(), std::vector<TPendingWrite>{refused});
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_NE(dialogs.Messages()[0].find("recusou 3 vezes a gravação \"Gravando NFC-e\""),
              std::string::npos)
        << dialogs.Messages()[0];
    EXPECT_NE(dialogs.Messages()[0].find("NFCeRecusados.json"), std::string::npos);
    const std::string log = ReadFileText(drive.HostFolder() / "VestaError.log");
    EXPECT_NE(log.find("\"code\":404,\"message\":\"Rota n"), std::string::npos) << log;
    SendPendingWrites(); // nothing more is sent or told
    EXPECT_EQ(dialogs.Messages().size(), 1u);
    // Two sends in the loop and one after it; the fourth call added none.
    EXPECT_EQ(BackendWrites("POST", "/system/9999/").size(), 3u);
}

} // namespace
