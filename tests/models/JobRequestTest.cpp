#include "ServiceFixtures.h"

#include "models/ClassesDFe.h"
#include "models/HttpClient.h"
#include "models/Jobs.h"

#include <gtest/gtest.h>

using testsupport::TRawServer;
using testsupport::TStandins;

namespace {

// The parameter is taken as finished text and not checked, so tests can also pass an empty one.
std::unique_ptr<TJobRequest> Job(int port, const std::string& name, const std::string& proc,
                                 const std::string& param) {
    auto request = std::make_unique<TJobRequest>();
    request->Host = "127.0.0.1";
    request->Port = port;
    request->Module->Name = name;
    request->Module->Proc = proc;
    request->Module->Param = param;
    return request;
}

std::string StatusParam(const std::string& store) {
    TBasicParam param;
    param.Enterprise = store;
    return param.ToJsonString();
}

std::unique_ptr<TDFeParam> SaleParam(int number) {
    auto param = std::make_unique<TDFeParam>();
    param->Enterprise = "loja01";
    param->Number = number;
    param->NatureOperation = std::make_unique<TDFeNatureOperation>();
    param->NatureOperation->Name = "VENDA";
    param->Issuer = std::make_unique<TDFeIssuer>();
    param->Issuer->ID = 1;
    param->Issuer->CorporateCode = "11222333000181";
    param->Issuer->State = "SP";
    // The two lines add up to 2 x 18.9 + 1 x 7.5 = 45.3, the total the issuing test expects.
    for (const auto& [amount, price] : {std::pair{2, 18.9}, std::pair{1, 7.5}}) {
        TDFeProduct product;
        product.Ammount = amount;
        product.Price = price;
        param->Products.push_back(product);
    }
    return param;
}

// Modulo 11 check of an access key: the first 43 digits are weighted from right to left and the
// result is compared with the 44th. The key must have at least 44 digits, because the indexes are
// not checked; the caller asserts the length first.
bool HasValidCheckDigit(const std::string& key) {
    int sum = 0;
    int weight = 2;
    for (int i = 42; i >= 0; --i) {
        sum += (key[static_cast<size_t>(i)] - '0') * weight;
        // The weights run from 2 to 9 and start again at 2, so the rightmost eight digits use 2 to
        // 9 and the ninth uses 2.
        weight = weight == 9 ? 2 : weight + 1;
    }
    // A remainder of 0 or 1 would give 11 or 10, which is no single digit, so both become 0. A
    // remainder of 4 gives 11 - 4 = 7.
    const int digit = sum % 11 < 2 ? 0 : 11 - sum % 11;
    return key[43] - '0' == digit;
}

// Sends the request on each call, so calling it twice means two posts. Errors thrown by Execute or
// by the reading pass through to the test.
template <class T> std::unique_ptr<T> Answer(const TJobRequest& request) {
    return JsonToObject<T>(request.Execute());
}

} // namespace

TEST(JobRequestTest, PostsTheRequestObjectToTheRootPath) {
    TRawServer server;
    server.Reply = {200, R"({"stat":107,"motive":"Servi\u00e7o em Opera\u00e7\u00e3o"})"};
    const auto request = Job(server.Port(), "nfce", "Status", StatusParam("S"));

    const std::string answer = request->Execute();

    // The answer carries the accents as JSON escapes in a raw string; the expected text is an
    // ordinary literal, where the compiler decodes them. Equality thus shows that the reader
    // decoded the answer.
    EXPECT_EQ(JsonToObject<TDFeBasicResponse>(answer)->Motive,
              "Servi\u00e7o em Opera\u00e7\u00e3o");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/");
    EXPECT_EQ(requests[0].Headers.at("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Headers.at("Content-Encoding"), "utf-8");
    // The body is compared twice: with the object's own text, to show that nothing is changed on
    // the way, and then with a literal, to fix the format itself.
    EXPECT_EQ(requests[0].Body, request->ToJsonString());
    // The parameter appears as a string with escaped quotes, not as a nested object, and the host
    // and port of the target travel in the body too.
    EXPECT_EQ(requests[0].Body, R"({"module":{"name":"nfce","proc":"Status","param":)"
                                R"("{\"enterprise\":\"S\"}"},"host":"127.0.0.1","port":)" +
                                    std::to_string(server.Port()) + "}");
}

// An empty parameter must still be sent as a member with an empty string, not be left out.
TEST(JobRequestTest, ConfigRequestSendsAnEmptyParam) {
    TRawServer server;
    server.Reply = {200, "{}"};
    Job(server.Port(), "tef", "Config", "")->Execute();
    const auto body = nlohmann::json::parse(server.Requests().at(0).Body);
    EXPECT_EQ(body["module"]["param"], "");
}

TEST(JobRequestTest, PortZeroFailsWithTheConnectionError) {
    const auto request = Job(0, "nfce", "Status", StatusParam("S"));
    try {
        request->Execute();
        FAIL() << "no error";
    } catch (const EHTTPClientError& e) {
        // Port 0 cannot be connected to, and the message must name the address that was tried.
        EXPECT_NE(std::string(e.what()).find("http://127.0.0.1:0"), std::string::npos) << e.what();
    }
}

// An HTTP error status raises even though the body is well-formed JSON; the caller gets the status
// from the exception instead of the answer.
TEST(JobRequestTest, AnErrorStatusRaises) {
    TRawServer server;
    server.Reply = {500, R"({"stat":999})"};
    try {
        Job(server.Port(), "nfce", "Status", StatusParam("S"))->Execute();
        FAIL() << "no error";
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.Status(), 500);
    }
}

// --- The job pairs against the stand-in -----------------------------------------------------

class JobStandinTest : public ::testing::Test {
protected:
    std::unique_ptr<TJobRequest> JobFor(const std::string& name, const std::string& proc,
                                        const std::string& param) {
        return Job(Standins.JobsPort(), name, proc, param);
    }
    // GoogleTest builds a new fixture object for each test, so numbers issued in one test are free
    // again in the next.
    TStandins Standins;
};

TEST_F(JobStandinTest, CreateNFCeIssuesWithAValidKeyAndTheTotal) {
    const auto answer =
        Answer<TDFeBasicResponse>(*JobFor("nfce", "CreateNFCe", SaleParam(104)->ToJsonString()));
    EXPECT_EQ(answer->Stat, 100);
    // This must be an ASSERT: the check digit and the substrings below read fixed positions of the
    // key.
    ASSERT_EQ(answer->Key.size(), 44u);
    EXPECT_TRUE(HasValidCheckDigit(answer->Key)) << answer->Key;
    // Positions in the key: 0 to 1 hold the state code (35 for SP), 6 to 19 the issuer's corporate
    // code, 20 to 21 the document model, and 25 to 33 the number padded with zeros, so 104 becomes
    // 000000104.
    EXPECT_EQ(answer->Key.substr(0, 2), "35");
    EXPECT_EQ(answer->Key.substr(6, 14), "11222333000181");
    EXPECT_EQ(answer->Key.substr(20, 2), "65");
    EXPECT_EQ(answer->Key.substr(25, 9), "000000104");
    EXPECT_FALSE(answer->Protocol.empty());
    EXPECT_DOUBLE_EQ(answer->Total, 45.3);

    const auto again =
        Answer<TDFeBasicResponse>(*JobFor("nfce", "CreateNFCe", SaleParam(104)->ToJsonString()));
    EXPECT_EQ(again->Stat, 204);
}

TEST_F(JobStandinTest, NumberMarkedTakenAnswers204) {
    // Number 103 is refused on its first use, without an earlier issue in this test. The refusal
    // carries a motive but no protocol.
    const auto answer =
        Answer<TDFeBasicResponse>(*JobFor("nfce", "CreateNFCe", SaleParam(103)->ToJsonString()));
    EXPECT_EQ(answer->Stat, 204);
    EXPECT_FALSE(answer->Motive.empty());
    EXPECT_TRUE(answer->Protocol.empty());
}

TEST_F(JobStandinTest, CancelMailAndStatusAnswers) {
    TDFeCancelParam cancel;
    cancel.Enterprise = "loja01";
    cancel.Key = "35190311222333000181650010000001011010000017";
    cancel.Protocol = "135190000000001";
    cancel.Justify = "Cliente desistiu da compra";
    const auto cancelled =
        Answer<TDFeBasicResponse>(*JobFor("nfce", "Cancel", cancel.ToJsonString()));
    EXPECT_EQ(cancelled->Stat, 135);
    EXPECT_EQ(cancelled->Key, cancel.Key);

    TDFeMailParam mail;
    mail.Enterprise = "loja01";
    mail.Key = cancel.Key;
    mail.Address = "joao@example.com";
    mail.Month = 3;
    mail.Year = 2019;
    const auto sent = Answer<TDFeBasicResponse>(*JobFor("nfce", "SendMail", mail.ToJsonString()));
    EXPECT_NE(sent->Motive.find("joao@example.com"), std::string::npos);

    const auto status = Answer<TDFeBasicResponse>(*JobFor("nfce", "Status", StatusParam("loja01")));
    EXPECT_EQ(status->Motive, "Servi\u00e7o em Opera\u00e7\u00e3o");

    // The log keeps the order of sending, so entry 0 is the cancellation.
    const auto logged = Standins.LoggedRequests();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0]["service"], "jobs");
    EXPECT_EQ(logged[0]["path"], "/");
    // The logged body is text and the parameter inside it is text again, so two more parses are
    // needed to reach the justification.
    const auto body = nlohmann::json::parse(logged[0]["body"].get<std::string>());
    EXPECT_EQ(body["module"]["proc"], "Cancel");
    EXPECT_EQ(nlohmann::json::parse(body["module"]["param"].get<std::string>())["justify"],
              "Cliente desistiu da compra");
}

TEST_F(JobStandinTest, ConfigReadsIntoTheJobsDocument) {
    const auto jobs = Answer<TJobs>(*JobFor("tef", "Config", ""));
    const TTEF& tef = jobs->GetTEF("loja01");
    EXPECT_EQ(tef.GP, "TEF_DIAL");
    EXPECT_TRUE(tef.GPAuto);
    EXPECT_EQ(tef.WaitSleep, 250);
    ASSERT_EQ(tef.Issuer.size(), 1u);
    EXPECT_EQ(tef.Issuer[0].CorporateCode, "01027058000191");
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(jobs->SMTP, nullptr);
    EXPECT_EQ(jobs->SMTP->Port, 587);
}

TEST(JobStandinScriptTest, ScriptedAnswersComeFirstInOrder) {
    auto seed = TStandins::DefaultSeed();
    seed["jobs"]["script"]["CreateNFCe"] = nlohmann::ordered_json::parse(
        R"([{"stat":204,"motive":"Duplicidade"},{"stat":539,"motive":"Rejei\u00e7\u00e3o X"},
            {"httpStatus":500,"body":"falhou"}])");
    seed["jobs"]["script"]["SendMail"] =
        nlohmann::ordered_json::parse(R"([{"stat":999,"motive":"Falha no envio do e-mail"}])");
    TStandins standins(seed);
    // One request is sent four times and gets 204, 539, HTTP status 500 and then the normal 100.
    // The last shows that scripted answers do not mark number 110 as taken.
    const auto create =
        Job(standins.JobsPort(), "nfce", "CreateNFCe", SaleParam(110)->ToJsonString());

    EXPECT_EQ(Answer<TDFeBasicResponse>(*create)->Stat, 204);
    // Kept in a variable because two fields are checked; a second call would take the next answer
    // from the script.
    const auto rejected = Answer<TDFeBasicResponse>(*create);
    EXPECT_EQ(rejected->Stat, 539);
    EXPECT_EQ(rejected->Motive, "Rejei\u00e7\u00e3o X");
    EXPECT_THROW(create->Execute(), EHTTPProtocolError);
    EXPECT_EQ(Answer<TDFeBasicResponse>(*create)->Stat, 100);

    // An unfilled parameter is enough, since the scripted answer is given whatever the mail holds.
    TDFeMailParam mail;
    const auto sent = Answer<TDFeBasicResponse>(
        *Job(standins.JobsPort(), "nfce", "SendMail", mail.ToJsonString()));
    EXPECT_EQ(sent->Motive, "Falha no envio do e-mail");
}
