// The file of back-end writes an issued sale still owes, against the stand-in back-end.

#include "PDVFixture.h"

#include "app/PendingWrites.h"
#include "models/NFCe.h"
#include "platform/Exceptions.h"

namespace {

class PDVPendingWritesTest : public PDVFixture {
protected:
    static TPendingWrite RecordOf(int number) {
        TNFCe record;
        record.Number = number;
        record.Key = "chave" + std::to_string(number);
        return {"POST",           "/system/1007/loja01/nfce", "NFCe",
                "Gravando NFC-e", record.ToJsonString(),      {"id"}};
    }
};

TEST_F(PDVPendingWritesTest, ARefusedWriteStaysAndTheNextOnesAreStillSent) {
    StartServices();
    TPendingWrite refused = RecordOf(0);
    refused.Route = "/system/9999/loja01/nfce"; // a route the back-end answers with 404
    KeepPendingWrites({RecordOf(201), refused});
    KeepPendingWrites({RecordOf(202)});
    EXPECT_EQ(PendingWrites().size(), 3u);
    EXPECT_EQ(std::filesystem::status(PendingWritesFile()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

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
    EXPECT_FALSE(std::filesystem::exists(PendingWritesFile()));
}

TEST_F(PDVPendingWritesTest, AnUnreadableFileIsKeptAsItIs) {
    std::ofstream(PendingWritesFile()) << "{não é uma lista";
    EXPECT_THROW(PendingWrites(), EInOutError);
    EXPECT_THROW(KeepPendingWrites({RecordOf(201)}), EInOutError);
    EXPECT_EQ(ReadFileText(PendingWritesFile()), "{não é uma lista");
}

} // namespace
