/*
 * Checks the lookup of store settings in TJobs, both from text in memory and from a file read by
 * TJobs::Create, and the text of a request without a parameter. Lookups ignore case and answer an
 * empty entry for an unknown store, so callers need no null check. The file tests write into a
 * temporary folder that the fixture makes and removes around each test.
 */
#include "models/Jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// B2 stands twice in the tEF list, in different case and with different gP values, so a test can
// tell which entry was found. Only A1 has a dFe entry.
const char* TwoStores =
    R"({"dFe":[{"enterprise":"A1","issueType":"normal",)"
    R"("webService":{"uF":"SE","timeOut":5000}}],)"
    R"("tEF":[{"enterprise":"A1","gP":"gpTefDial"},)"
    R"({"enterprise":"B2","gP":"gpCliSiTef","sTS":3,)"
    R"("issuer":[{"code":"1","name":"Cielo","corporateCode":"01027058000191"}]},)"
    R"({"enterprise":"b2","gP":"gpVeSPague"}]})";

TEST(TJobs, GetTEFGivesTheFirstEntryOfTheStoreIgnoringCase) {
    const auto jobs = JsonToObject<TJobs>(std::string(TwoStores));
    // The third entry matches "b2" exactly, yet the second one wins: position in the list decides,
    // not the better match in case.
    const TTEF& tef = jobs->GetTEF("b2");
    EXPECT_EQ(tef.GP, "gpCliSiTef");
    EXPECT_EQ(tef.STS, 3);
    ASSERT_EQ(tef.Issuer.size(), 1u);
    EXPECT_EQ(tef.Issuer[0].CorporateCode, "01027058000191");
    EXPECT_EQ(jobs->GetTEF("a1").GP, "gpTefDial");
}

TEST(TJobs, UnknownStoreGivesAnEmptyEntry) {
    const auto jobs = JsonToObject<TJobs>(std::string(TwoStores));
    const TTEF& tef = jobs->GetTEF("c3");
    EXPECT_EQ(tef.GP, "");
    EXPECT_TRUE(tef.Issuer.empty());
    EXPECT_FALSE(tef.GPAuto);
    EXPECT_EQ(tef.WaitSleep, 0);
    // Even a document without entries, asked for an empty name, gives an empty entry.
    EXPECT_EQ(TJobs().GetTEF("").GP, "");

    const TDFe& dfe = jobs->GetDFe("C3");
    EXPECT_EQ(dfe.Enterprise, "");
    EXPECT_FALSE(dfe.WebService);
}

TEST(TJobs, GetDFeReadsTheNestedSettings) {
    const auto jobs = JsonToObject<TJobs>(std::string(TwoStores));
    const TDFe& dfe = jobs->GetDFe("a1");
    EXPECT_EQ(dfe.IssueType, "normal");
    ASSERT_TRUE(dfe.WebService);
    EXPECT_EQ(dfe.WebService->UF, "SE");
    EXPECT_EQ(dfe.WebService->TimeOut, 5000);
    // A nested object missing from the text stays null, so it must be tested before use.
    EXPECT_FALSE(dfe.Certificate);
}

class TJobsFile : public testing::Test {
protected:
    void SetUp() override {
        // The test name is part of the folder name, which keeps the tests of this fixture apart.
        FFolder =
            std::filesystem::temp_directory_path() /
            ("jobs-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string Write(const std::string& content) {
        const auto path = FFolder / "jobs.json";
        // Binary mode writes the line breaks and the single-byte accent exactly as given. The
        // stream is a temporary, so the file is closed before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path FFolder;
};

TEST_F(TJobsFile, CreateJoinsTheLinesOfTheFile) {
    // One line break falls inside a string value, where JSON does not allow it. Create must drop
    // the breaks before parsing, which turns gpBan and ese into gpBanese.
    const auto path = Write("{\"tEF\":[{\"enterprise\":\r\n\"A1\",\n\"gP\":\"gpBan\r\nese\"}],\n"
                            "\"sMTP\":{\"host\":\"smtp.local\",\"fromName\":\"Loja \xC9\"}}\n");
    const auto jobs = TJobs::Create(path);
    EXPECT_EQ(jobs->GetTEF("A1").GP, "gpBanese");
    ASSERT_TRUE(jobs->SMTP);
    EXPECT_EQ(jobs->SMTP->Host, "smtp.local");
    EXPECT_EQ(jobs->SMTP->FromName, "Loja É"); // the file is in the system code page
}

TEST_F(TJobsFile, CreateRaisesForAMissingFileOrAnotherValue) {
    EXPECT_THROW(TJobs::Create((FFolder / "none.json").string()), EInOutError);
    // The file exists and is valid JSON here, but its top value is an array, which gives a
    // different exception from the missing file.
    EXPECT_THROW(TJobs::Create(Write("[{}]")), EJsonNotObject);
}

TEST(TJobRequest, ConfigRequestSendsAnEmptyParam) {
    TJobRequest request;
    request.Host = "h";
    request.Port = 0;
    request.Module->Name = "tef";
    request.Module->Proc = "Config";
    EXPECT_EQ(request.ToJsonString(),
              R"({"module":{"name":"tef","proc":"Config","param":""},"host":"h","port":0})");
}

} // namespace
