/*
 * Exercises the HTTP client TDB from the digest header and the parsing of answers to records
 * written and read back. Tests with a raw server assign one canned reply, make a call, then look
 * at the result and often at the request that arrived; DBStandinTest goes through routes and
 * TResultSet against a back-end that keeps what is posted. A failed call is expected to return an
 * empty envelope, no envelope or a null controller instead of throwing, with OnError as the second
 * channel. The reply must be set before the call meant to receive it.
 */
#include "ServiceFixtures.h"

#include "models/Controller.h"
#include "models/Customer.h"
#include "models/DB.h"
#include "models/DFeConfig.h"
#include "models/NFCe.h"
#include "models/Request.h"
#include "models/Routes.h"

#include <gtest/gtest.h>

using testsupport::TRawServer;
using testsupport::TStandins;

namespace {

// Has no solidus at its end. Routes begin with one and the client adds another, so request targets
// hold a double solidus after index.php.
const std::string BasePath = "/corvid/v1/marlin/index.php";

struct TErrorRecord {
    std::string ClassName;
    std::string Message;
};

// A client whose OnError calls are kept for the test.
struct TRecordingDB {
    // The handler keeps a pointer to this object, so an instance must stay at one address for as
    // long as its DB can report an error.
    TRecordingDB(const std::string& url, const std::string& password = "pw")
        : DB(url, "pdv", password, "corvid") {
        DB.OnError = [this](TDB*, const std::string& className, const std::string& message) {
            Errors.push_back({className, message});
        };
    }
    TDB DB;
    std::vector<TErrorRecord> Errors;
};

// Builds a request with one filled customer. The ID of 9 is deliberately not zero, so that a test
// can tell a stripped id from one that was sent. The customer is moved into Data, which owns it
// from then on.
std::unique_ptr<TRequest> CustomerRequest() {
    auto customer = std::make_unique<TCustomer>();
    customer->ID = 9;
    customer->CPFCNPJ = "52998224725";
    customer->Name = "Ana Lúcia";
    customer->Phone = "11911112222";
    customer->EMail = "ana@example.com";
    customer->City = "Campinas";
    customer->CityCode = 3509502;
    customer->State = "SP";
    auto request = std::make_unique<TRequest>();
    request->Message = "Editando Cliente";
    request->Data.push_back(std::move(customer));
    return request;
}

} // namespace

// --- Digest header and request set-up -----------------------------------------------------

struct TMethodCase {
    const char* Method;
};

class DBDigestTest : public ::testing::TestWithParam<TMethodCase> {};

// Runs once for each method, since the method is part of what a digest response hashes: a header
// computed for GET would not match a POST to the same route.
TEST_P(DBDigestTest, SendsDigestForTheRouteAndTheDoubleSolidusPath) {
    TRawServer server;
    // A complete envelope with success, code and count, so that the GET case parses without an
    // error.
    server.Reply = {200, R"({"success":true,"code":200,"count":0,"data":[]})"};
    TDB db(server.Url() + BasePath, "pdv", "s3cret", "corvid");
    const std::string route = "/system/1008/loja01/customernfce/9";
    const std::string method = GetParam().Method;

    if (method == "GET")
        db.Get(route, true);
    else if (method == "POST")
        db.Post(route, *CustomerRequest(), {"id"});
    else
        db.Patch(route, *CustomerRequest(), {"id"});

    const auto requests = server.Requests();
    // One request only: the Authorization header already goes out with the first attempt, with no
    // refused round trip before it.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.Method, method);
    EXPECT_EQ(request.Target, BasePath + "/" + route);
    EXPECT_EQ(request.Headers.at("Content-Type"), "application/json");
    EXPECT_EQ(request.Headers.at("Content-Encoding"), "utf-8");

    const auto fields = testsupport::DigestFields(request.Headers.at("Authorization"));
    EXPECT_EQ(fields.at("username"), "pdv");
    EXPECT_EQ(fields.at("realm"), "corvid");
    EXPECT_EQ(fields.at("nonce"), "");
    // The digest names the route alone, while the target checked above also has the base path and
    // the extra solidus. Changing one of the two does not change the other.
    EXPECT_EQ(fields.at("uri"), route);
    EXPECT_EQ(fields.at("qop"), "auth");
    EXPECT_EQ(fields.at("algorithm"), "MD5");
    EXPECT_EQ(fields.at("response"),
              testsupport::ExpectedDigestResponse(fields, "pdv", "s3cret", "corvid", method));
    // Only the writes carry a body to parse. The key "id" given to the call must have removed the
    // member "iD", which shows that the match ignores case.
    if (method != "GET") {
        const auto body = nlohmann::ordered_json::parse(request.Body);
        EXPECT_EQ(body.begin().key(), "message");
        EXPECT_FALSE(body["data"][0].contains("iD"));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, DBDigestTest,
                         ::testing::Values(TMethodCase{"GET"}, TMethodCase{"POST"},
                                           TMethodCase{"PATCH"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Method); });

// A digest count belongs to one nonce, so the same TDB has to carry it from call to call. It is
// written as eight digits, and a new cnonce each time keeps two headers for the same route from
// being equal.
TEST(DBTest, EachRequestCountsOneMoreUseOfThePresetChallenge) {
    TDB db("http://127.0.0.1:1", "pdv", "pw", "corvid");
    const auto first = testsupport::DigestFields(db.GetAuthentication("/a", "GET"));
    const auto second = testsupport::DigestFields(db.GetAuthentication("/a", "GET"));
    EXPECT_EQ(first.at("nc"), "00000001");
    EXPECT_EQ(second.at("nc"), "00000002");
    EXPECT_NE(first.at("cnonce"), second.at("cnonce"));
}

// --- Reply statuses ---------------------------------------------------------------------

struct TStatusCase {
    int Status;
    // True when the body is read as an envelope, even if the status itself is an error, such as
    // 404 or 500.
    bool Accepted;
};

class DBStatusTest : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(DBStatusTest, AcceptedStatusesAreReadAsBodiesOthersGiveTheEmptyEnvelope) {
    TRawServer server;
    const int status = GetParam().Status;
    // The body repeats the status as its code, so a status of 404 must come back as code 404. It
    // has no count, which is no error here because success is false.
    server.Reply = {status, R"({"success":false,"code":)" + std::to_string(status) +
                                R"(,"message":"recusado"})"};
    TRecordingDB client(server.Url() + BasePath);

    const auto envelope = client.DB.Get("/system/1000/loja01/viewissuer", true);

    // A refused status still gives a value, an empty object. No value at all is kept for a body
    // that is not JSON.
    ASSERT_TRUE(envelope.has_value());
    if (GetParam().Accepted) {
        EXPECT_EQ(envelope->value("code", 0), status);
        EXPECT_EQ(envelope->value("message", ""), "recusado");
        EXPECT_TRUE(client.Errors.empty());
    } else {
        EXPECT_TRUE(envelope->empty());
        ASSERT_EQ(client.Errors.size(), 1u);
        EXPECT_EQ(client.Errors[0].ClassName, "EHTTPProtocolError");
        EXPECT_NE(client.Errors[0].Message.find(std::to_string(status)), std::string::npos);
        // The error log needs to know which address refused.
        EXPECT_NE(client.Errors[0].Message.find("//system/1000/loja01/viewissuer"),
                  std::string::npos);
        // Searches the whole message for the default password of TRecordingDB. A route or class
        // text that happened to contain "pw" would fail here as well.
        EXPECT_EQ(client.Errors[0].Message.find("pw"), std::string::npos);
    }
}

// The pairs mark the edges of the accepted set: 307 is read and 308 is not, 417 and 418 differ
// likewise, and so do 505 and 506. When the client's set changes, this table must change with it.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DBStatusTest,
    ::testing::Values(TStatusCase{200, true}, TStatusCase{300, true}, TStatusCase{302, true},
                      TStatusCase{307, true}, TStatusCase{308, false}, TStatusCase{400, true},
                      TStatusCase{404, true}, TStatusCase{417, true}, TStatusCase{418, false},
                      TStatusCase{451, false}, TStatusCase{500, true}, TStatusCase{505, true},
                      TStatusCase{506, false}),
    [](const auto& testInfo) { return std::to_string(testInfo.param.Status); });

// --- Envelope rules ---------------------------------------------------------------------

struct TEnvelopeCase {
    const char* Name;
    const char* Body;
    // Empty is a present but empty object; None is an optional without a value. Callers can tell
    // the two apart, so the cases do too.
    enum { Returned, Empty, None } Result;
    int DataCountAfter; // DataCount starts at 77
    // Independent of Result: a blank body gives an empty envelope silently, a missing member gives
    // the same envelope with a report.
    bool ErrorReported;
};

class DBEnvelopeTest : public ::testing::TestWithParam<TEnvelopeCase> {};

TEST_P(DBEnvelopeTest, ParsesTheAnswer) {
    const TEnvelopeCase& c = GetParam();
    TRawServer server;
    server.Reply = {200, c.Body};
    TRecordingDB client(server.Url() + BasePath);
    // A value that no body contains, so an untouched counter differs from one that was set to zero
    // or to the count of the answer.
    client.DB.DataCount = 77;

    const auto envelope = client.DB.Get("/system/1000/loja01/viewissuer", true);

    // The raw text is kept even when it cannot be parsed, so it can still be examined after a
    // failure.
    EXPECT_EQ(client.DB.LastMessage(), c.Body);
    EXPECT_EQ(client.DB.DataCount, c.DataCountAfter);
    EXPECT_EQ(!client.Errors.empty(), c.ErrorReported);
    switch (c.Result) {
    case TEnvelopeCase::Returned:
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(envelope.has_value());
        EXPECT_EQ(*envelope, nlohmann::json::parse(c.Body));
        break;
    case TEnvelopeCase::Empty:
        ASSERT_TRUE(envelope.has_value());
        EXPECT_TRUE(envelope->is_object());
        EXPECT_TRUE(envelope->empty());
        break;
    case TEnvelopeCase::None:
        EXPECT_FALSE(envelope.has_value());
        break;
    }
}

// The count is required only when success is true and the code is 200. With code 300 the body
// without a count is returned as it is; with code 200 the same body is an error and comes back
// empty. When success is false, a count of 3 is present but DataCount stays at 77.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DBEnvelopeTest,
    ::testing::Values(
        TEnvelopeCase{"CountSetsDataCount",
                      R"({"success":true,"code":200,"count":5,"offset":0,"limit":5,"data":[]})",
                      TEnvelopeCase::Returned, 5, false},
        TEnvelopeCase{"SuccessFalseReturnedUnchanged",
                      R"({"success":false,"code":200,"count":3,"data":[{"id":1}]})",
                      TEnvelopeCase::Returned, 77, false},
        TEnvelopeCase{"CodeOf300SkipsTheCounters", R"({"success":true,"code":300})",
                      TEnvelopeCase::Returned, 77, false},
        TEnvelopeCase{"EmptyBody", "", TEnvelopeCase::Empty, 77, false},
        TEnvelopeCase{"BlankBody", "  \r\n\t ", TEnvelopeCase::Empty, 77, false},
        TEnvelopeCase{"MissingSuccess", R"({"code":200,"count":1})", TEnvelopeCase::Empty, 77,
                      true},
        TEnvelopeCase{"MissingCode", R"({"success":true,"count":1})", TEnvelopeCase::Empty, 77,
                      true},
        TEnvelopeCase{"MissingCount", R"({"success":true,"code":200})", TEnvelopeCase::Empty, 77,
                      true},
        TEnvelopeCase{"CountNotAWholeNumber", R"({"success":true,"code":200,"count":"x"})",
                      TEnvelopeCase::Empty, 77, true},
        TEnvelopeCase{"ArrayIsNoEnvelope", R"([{"success":true}])", TEnvelopeCase::Empty, 77, true},
        TEnvelopeCase{"NotJson", "<html>erro</html>", TEnvelopeCase::None, 77, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(DBTest, NonAsciiLettersArriveIntactWhetherEscapedOrNot) {
    TRawServer server;
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    // The first name holds the letter itself, the other two hold a JSON escape with lower-case and
    // upper-case hex digits. All three must read as the same text.
    for (const std::string name : {"Jo\u00e3o", "Jo\\u00e3o", "Jo\\u00E3o"}) {
        server.Reply = {
            200, R"({"success":true,"code":200,"count":1,"data":[{"name":")" + name + R"("}]})",
            "application/json"};
        // The set stands on its first record right after construction, so the field is read
        // without calling First.
        TResultSet set(db.Get("/system/1004/loja01/customernfce/cpfcnpj/equals/1", true));
        EXPECT_EQ(set.FieldByName("name").AsString(), "Jo\u00e3o") << name;
    }
}

TEST(DBTest, ResponseAndCancelledEventsFollowTheCountAndTheLimit) {
    TRawServer server;
    // The limit is not a number and is passed on as 0, whereas a count that is not a number makes
    // the whole envelope an error.
    server.Reply = {200, R"({"success":true,"code":200,"count":5,"offset":10,"limit":"x"})"};
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    std::vector<int> seen;
    int cancelled = 0;
    db.OnResponse = [&](TDB*, int count, int offset, int limit) { seen = {count, offset, limit}; };
    db.OnCancelled = [&](TDB*) { ++cancelled; };

    // The answer counts 5 records. A limit of 5 is reached but not exceeded, so nothing is
    // cancelled.
    db.DataLimit = 5;
    db.Get("/r", true);
    EXPECT_EQ(seen, (std::vector<int>{5, 10, 0}));
    EXPECT_EQ(cancelled, 0);

    // Now 5 is more than 4, and the cancelled event fires once.
    db.DataLimit = 4;
    db.Get("/r", true);
    EXPECT_EQ(cancelled, 1);
}

// --- StripKeys ----------------------------------------------------------------------------

TEST(StripKeysTest, RemovesCustomerIdAndDocumentIgnoringCaseAndMovesDataLast) {
    // The document is removed as "cPFCNPJ" although the key is given in lower case.
    const std::string body = StripKeys(CustomerRequest()->ToJsonString(), {"id", "cpfcnpj"});

    // The ordered type is needed here, because the order of the keys is part of what is checked.
    const auto parsed = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.push_back(it.key());
    // This request already writes data last; the move itself shows in the next test, where data
    // comes first.
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "timestamp", "data"}));
    const auto& element = parsed["data"][0];
    EXPECT_FALSE(element.contains("iD"));
    EXPECT_FALSE(element.contains("cPFCNPJ"));
    std::vector<std::string> members;
    for (auto it = element.begin(); it != element.end(); ++it)
        members.push_back(it.key());
    // Members never set on the customer, such as the street, stay in the body; only the named keys
    // go, and the rest keep their order.
    EXPECT_EQ(members, (std::vector<std::string>{"iE", "name", "phone", "eMail", "street", "number",
                                                 "complement", "neighborhood", "zipCode", "city",
                                                 "cityCode", "state"}));
}

TEST(StripKeysTest, CopiesTheRestOfTheTextAsWritten) {
    // Only direct members of an element of data are candidates. Both "iD" and "ID" go, while the
    // id of 3 inside x and the id of 4 inside y stay. The escapes and the quote inside the message
    // show that the text is copied, not parsed and written again.
    const std::string text =
        R"({"data":[{"iD":1,"name":"Jos\u00E9 \/ Ana","ID":2,"x":{"id":3}},{"y":[1,{"id":4}]}],)"
        R"("message":"M\"s","timestamp":"2019-03-01T10:20:30.000Z"})";

    // A key that matches nothing and a key repeated in another case have no effect.
    EXPECT_EQ(StripKeys(text, {"id", "nothing", "Id"}),
              R"({"message":"M\"s","timestamp":"2019-03-01T10:20:30.000Z",)"
              R"("data":[{"name":"Jos\u00E9 \/ Ana","x":{"id":3}},{"y":[1,{"id":4}]}]})");
}

TEST(StripKeysTest, AddsAnEmptyDataArrayWhenThereIsNone) {
    EXPECT_EQ(StripKeys(R"({"message":"m"})", {"id"}), R"({"message":"m","data":[]})");
    // The outermost value must be an object; an array has no place for data and throws.
    EXPECT_THROW(StripKeys("[1]", {"id"}), EConvertError);
}

// --- Unreachable back-end --------------------------------------------------------------

TEST(DBTest, UnreachableBackEndGivesEmptyResultsAndReportsWithoutThePassword) {
    const std::string password = "0123456789abcdef0123456789abcdef";
    TRecordingDB client("http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + BasePath,
                        password);
    // Declared outside the macros, since each EXPECT_NO_THROW has a scope of its own and the
    // results are needed afterwards.
    std::optional<nlohmann::json> envelope;
    std::unique_ptr<TController> posted, patched;

    EXPECT_NO_THROW(envelope = client.DB.Get("/system/1000/loja01/viewissuer", true));
    EXPECT_NO_THROW(posted =
                        client.DB.Post("/system/1007/loja01/nfce", *CustomerRequest(), {"id"}));
    EXPECT_NO_THROW(patched = client.DB.Patch("/system/1008/loja01/x/1", *CustomerRequest(), {}));

    // A failed read gives an empty object, a failed write gives a null controller, so callers must
    // test the two differently.
    ASSERT_TRUE(envelope.has_value());
    EXPECT_TRUE(envelope->empty());
    EXPECT_EQ(posted, nullptr);
    EXPECT_EQ(patched, nullptr);
    // An empty envelope is usable as a result set: it is at its end straight after First, so a
    // reading loop runs zero times.
    TResultSet set(envelope);
    set.First();
    EXPECT_TRUE(set.Eof());
    // One report for each of the three calls, so none is lost and none is repeated.
    ASSERT_EQ(client.Errors.size(), 3u);
    for (const auto& error : client.Errors) {
        // No answer at all is a client error; a status outside the accepted set is reported as
        // EHTTPProtocolError instead.
        EXPECT_EQ(error.ClassName, "EHTTPClientError");
        EXPECT_FALSE(error.Message.empty());
        EXPECT_EQ(error.Message.find(password), std::string::npos);
    }
}

TEST(DBTest, AnAnswerSlowerThanTheTimeOutIsAFailure) {
    TRawServer server;
    // The body is one that would be accepted, so only the delay of 700 against the time-out of 100
    // can make the call fail.
    server.Reply = {200, R"({"success":true,"code":200,"count":0})", "application/json", 700};
    TRecordingDB client(server.Url() + BasePath);
    client.DB.TimeOut = 100;

    const auto envelope = client.DB.Get("/system/1000/loja01/viewissuer", true);

    ASSERT_TRUE(envelope.has_value());
    EXPECT_TRUE(envelope->empty());
    ASSERT_EQ(client.Errors.size(), 1u);
    EXPECT_EQ(client.Errors[0].ClassName, "EHTTPClientError");
}

TEST(DBTest, ABlankAnswerToAWriteIsNoController) {
    TRawServer server;
    // 500 is a status whose body is read, so it is the blank body that leaves nothing to build a
    // controller from.
    server.Reply = {500, ""};
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    EXPECT_EQ(db.Post("/system/1007/loja01/nfce", *CustomerRequest(), {"id"}), nullptr);
}

// A write answered with a success status and no body was done; with an error status and no
// body it was not.
TEST(DBTest, AWriteAnsweredWithoutABodyFollowsTheStatus) {
    struct {
        int Status;
        const char* Body;
        // Whether both writes must count as carried out. A 302 is not, although its body would be
        // read if it had one.
        bool Done;
    } cases[] = {
        {200, "", true},  {204, "", true},  {201, " \r\n", true},
        {404, "", false}, {500, "", false}, {302, "", false},
    };
    TRawServer server;
    TRecordingDB client(server.Url() + BasePath);
    TRequest numbering;
    numbering.Message = "Atualizando Numera\u00e7\u00e3o";
    for (const auto& c : cases) {
        server.Reply = {c.Status, c.Body};
        // Reports add up in the client, and the check below counts those of one case only.
        client.Errors.clear();
        const auto patched = client.DB.Patch(
            FormatRoute(Routes::Update, {std::string("suporte"), std::string("dfeconfig"), 7}),
            numbering, {"id"});
        const auto posted = client.DB.Post(
            FormatRoute(Routes::PostRecord, {std::string("loja01"), std::string("customernfce")}),
            *CustomerRequest(), {"id"});
        for (const TController* answer : {patched.get(), posted.get()}) {
            // A null answer counts as not done, just like one with success false, so the test does
            // not fix which of the two a failure gives.
            EXPECT_EQ(answer != nullptr && answer->Success, c.Done) << c.Status;
            if (answer) {
                // The code is 200 even when the status was 201 or 204: it is the code of the
                // envelope, not the HTTP status.
                EXPECT_EQ(answer->Code, 200);
            }
        }
        // Each case makes two writes, so a failing one must give exactly two reports.
        EXPECT_EQ(client.Errors.size(), c.Done ? 0u : 2u) << c.Status;
    }
    const auto requests = server.Requests();
    // Six cases with two writes each make twelve requests, so a failed write is not sent again.
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(requests[0].Method, "PATCH");
    EXPECT_EQ(requests[0].Target, BasePath + "//system/1008/suporte/dfeconfig/7");
    EXPECT_EQ(requests[1].Method, "POST");
}

TEST(DBTest, WriteAnswerBecomesAController) {
    TRawServer server;
    // An error status with a body still gives a controller, so the caller can read the code and
    // message of the refusal.
    server.Reply = {404,
                    R"({"success":false,"code":404,"message":"n","count":0,"datatype":"nfce"})"};
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    const auto controller = db.Patch("/system/1008/loja01/nfce/57", *CustomerRequest(), {"id"});
    ASSERT_NE(controller, nullptr);
    EXPECT_FALSE(controller->Success);
    EXPECT_EQ(controller->Code, 404);
    EXPECT_EQ(controller->DataType, "nfce");
}

TEST(DBTest, ControllerReadIsNoneWhenTheReadFailed) {
    TRawServer server;
    TDB db(server.Url() + BasePath, "pdv", "pw", "corvid");
    // The three ways a read with status 200 can fail: a blank body, a missing count and text that
    // is not JSON.
    for (const char* body : {"", R"({"success":true,"code":200})", "<html/>"}) {
        server.Reply = {200, body};
        EXPECT_EQ(db.GetController("/system/1007/loja01/nfce", ""), nullptr) << body;
    }
    // The body alone would be valid, so the null result comes from the status.
    server.Reply = {418, R"({"success":true,"code":200,"count":0})"};
    EXPECT_EQ(db.GetController("/system/1007/loja01/nfce", ""), nullptr);
    TDB unreachable("http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()), "pdv", "pw",
                    "corvid");
    EXPECT_EQ(unreachable.GetController("/system/1007/loja01/nfce", ""), nullptr);

    // An answer with success false is still a completed read. The caller gets a controller and
    // must look at Success.
    server.Reply = {200, R"({"success":false,"code":200,"count":1,"datatype":"nfce"})"};
    const auto controller = db.GetController("/system/1007/loja01/nfce", "");
    ASSERT_NE(controller, nullptr);
    EXPECT_FALSE(controller->Success);
    EXPECT_EQ(controller->DataType, "nfce");
}

TEST(DBTest, SaveToFileWritesTheLastAnswer) {
    testsupport::TTempDir dir;
    TDB db("http://127.0.0.1:1", "pdv", "pw", "corvid");
    // Parsing sets the last answer directly, so no server is needed.
    db.ParseResponse("{\"success\":false,\"name\":\"Jo\u00e3o\"}");
    db.SaveToFile((dir.Path() / "last.json").string());
    // The file is written in a single-byte encoding: the letter ã, two bytes in UTF-8, becomes the
    // one byte E3.
    EXPECT_EQ(testsupport::ReadText(dir.Path() / "last.json"),
              "{\"success\":false,\"name\":\"Jo\xe3o\"}");
}

// --- Against the stand-in back-end --------------------------------------------------------

class DBStandinTest : public ::testing::Test {
protected:
    // Must stay declared before DB, whose initializer asks it for the address. Members are built
    // in this order.
    TStandins Standins;
    TDB DB{Standins.BackendBase(), TStandins::User, TStandins::Password, TStandins::Realm};
    TResultSet Set;
};

TEST_F(DBStandinTest, ReadsTheIssuersOfTheStore) {
    Set.LoadData(DB.Get(FormatRoute(Routes::Issuer, {std::string("loja01")}), true));
    // Checks that the answer is valid and is of the named model before its fields are read.
    ASSERT_TRUE(Set.GetValidDataModel("viewissuer"));
    EXPECT_EQ(DB.DataCount, 1);
    EXPECT_EQ(Set.FieldByName("corporateCode").AsString(), "11222333000181");
    EXPECT_EQ(Set.FieldByName("city").AsString(), "S\u00e3o Paulo");
    EXPECT_EQ(Set.FieldByName("crt").AsInteger(), 1);
}

TEST_F(DBStandinTest, WrongCredentialsAreRefusedWith401) {
    // Each case changes one of user, password and realm and leaves the other two right, so every
    // part is shown to matter by itself.
    const struct {
        const char* User;
        const char* Password;
        const char* Realm;
    } cases[] = {{TStandins::User, "wrong", TStandins::Realm},
                 {"other", TStandins::Password, TStandins::Realm},
                 {TStandins::User, TStandins::Password, "other"}};
    for (const auto& c : cases) {
        TDB intruder(Standins.BackendBase(), c.User, c.Password, c.Realm);
        Set.LoadData(intruder.Get(FormatRoute(Routes::Issuer, {std::string("loja01")}), true));
        EXPECT_FALSE(Set.GetValidDataModel("viewissuer")) << c.User << " " << c.Realm;
        ASSERT_TRUE(Set.Response.has_value());
        // The refusal arrives as a readable envelope with its own code, so a caller can tell wrong
        // credentials from an unreachable back-end, which gives an empty envelope.
        EXPECT_EQ(Set.Response->value("code", 0), 401);
        EXPECT_EQ(Set.Count(), 0);
    }
}

TEST_F(DBStandinTest, PostedCustomerIsReadBackByItsDocument) {
    auto request = CustomerRequest();
    const auto posted = DB.Post(
        FormatRoute(Routes::PostRecord, {std::string("loja01"), std::string("customernfce")}),
        *request, {"id"});
    ASSERT_NE(posted, nullptr);
    EXPECT_TRUE(posted->Success);

    // The document in the route finds the record just posted, so this read depends on the write
    // above.
    Set.LoadData(DB.Get(
        FormatRoute(Routes::Customer, {std::string("loja01"), std::string("52998224725")}), true));
    ASSERT_TRUE(Set.GetValidDataModel("customernfce"));
    ASSERT_EQ(Set.Count(), 1);
    EXPECT_EQ(Set.FieldByName("name").AsString(), "Ana L\u00facia");
    EXPECT_EQ(Set.FieldByName("email").AsString(), "ana@example.com");
    EXPECT_EQ(Set.FieldByName("cityCode").AsInteger(), 3509502);
    EXPECT_EQ(Set.FieldByName("id").AsInteger(), 3); // a new id, not the one of the model

    const auto logged = Standins.LoggedRequests();
    // The POST comes first and the GET second; the indexes below rely on that order.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0]["method"], "POST");
    EXPECT_EQ(logged[0]["path"], "/corvid/v1/marlin/index.php//system/1007/loja01/customernfce");
    const auto sent = nlohmann::json::parse(logged[0]["body"].get<std::string>());
    EXPECT_FALSE(sent["data"][0].contains("iD"));
}

TEST_F(DBStandinTest, PatchedNumberingIsReadBackByTheIssuer) {
    const std::string route = FormatRoute(Routes::DFeConfig, {std::string("11222333000181")});
    Set.LoadData(DB.Get(route, true));
    ASSERT_TRUE(Set.GetValidDataModel("dfeconfig"));
    // The record id comes from the first read and builds the route of the patch, so the test does
    // not depend on a fixed id.
    const int id = Set.FieldByName("id").AsInteger();
    EXPECT_EQ(Set.FieldByName("nfce").AsInteger(), 102);

    auto config = std::make_unique<TDFeConfig>();
    config->CNPJ = "11222333000181";
    config->NFCe = 104;
    TRequest request;
    request.Message = "Gravando Numero de NFC-e";
    request.Data.push_back(std::move(config));
    // Without "nfe" and "mdfe" in the list, those members would go out with the values of a new
    // model and not only the NFC-e number would be patched.
    const auto patched = DB.Patch(
        FormatRoute(Routes::Update, {std::string("suporte"), std::string("DFeConfig"), id}),
        request, {"id", "nfe", "mdfe"});
    ASSERT_NE(patched, nullptr);
    EXPECT_TRUE(patched->Success);

    Set.LoadData(DB.Get(route, true));
    EXPECT_EQ(Set.FieldByName("nfce").AsInteger(), 104);
    EXPECT_EQ(Set.FieldByName("id").AsInteger(), id);
    const auto logged = Standins.LoggedRequests();
    // Index 1 is the patch, between the two reads of the numbering.
    const auto sent = nlohmann::ordered_json::parse(logged.at(1)["body"].get<std::string>());
    EXPECT_EQ(sent["data"][0].dump(), R"({"cNPJ":"11222333000181","nFCe":104})");
}

TEST_F(DBStandinTest, AValueWithASolidusStaysOneSegment) {
    // The solidus and the dots belong to the value and must be escaped. Left as they are, they
    // would add path segments and address another route. The answer is then a valid model with no
    // records, because no customer has this document.
    Set.LoadData(DB.Get(
        FormatRoute(Routes::Customer, {std::string("loja01"), std::string("12345678909/../x")}),
        true));
    EXPECT_TRUE(Set.GetValidDataModel("customernfce")) << DB.LastMessage();
    EXPECT_EQ(Set.Count(), 0);
}

TEST_F(DBStandinTest, RecordedDocumentsListedByDateWithTheirStatusText) {
    Set.LoadData(DB.Get(FormatRoute(Routes::NFCe, {std::string("loja01"), std::string("2019-03-01"),
                                                   std::string("2019-03-31")}),
                        true));
    ASSERT_EQ(Set.Count(), 2);
    Set.First();
    EXPECT_EQ(Set.FieldByName("status").AsString(), "AUTORIZADO");
    EXPECT_EQ(Set.FieldByName("client").AsString(), "Jo\u00e3o da Silva");
    EXPECT_EQ(Set.FieldByName("socialCode").AsString(), "12345678909");
    EXPECT_EQ(Set.FieldByName("saler").AsString(), "Maria Souza");
    Set.Next();
    EXPECT_EQ(Set.FieldByName("status").AsString(), "CANCELADO");
    EXPECT_EQ(Set.FieldByName("cancelJustify").AsString(), "Cliente desistiu da compra");

    // Starting one day later drops one of the two records, which shows that the first day of the
    // range is included.
    Set.LoadData(DB.Get(FormatRoute(Routes::NFCe, {std::string("loja01"), std::string("2019-03-02"),
                                                   std::string("2019-03-31")}),
                        true));
    EXPECT_EQ(Set.Count(), 1);
}

TEST_F(DBStandinTest, PostedDocumentIsListedAndItsCancellationShows) {
    auto record = std::make_unique<TNFCe>();
    record->Number = 104;
    record->Date = EncodeDateTime(2019, 3, 25, 11, 0, 0, 0);
    record->Cashier = 1;
    // The client and saler are posted as ids, but the list gives the client back by name.
    record->Client = 2;
    record->Value = 45.3;
    record->Key = "35190311222333000181650010000001041010000040";
    record->Saler = 2;
    record->Status = 1;
    record->Operation = "S";
    record->Issuer = 1;
    record->Protocol = "135190000000003";
    TRequest post;
    post.Message = "Gravando NFC-e";
    post.Data.push_back(std::move(record));
    const auto posted =
        DB.Post(FormatRoute(Routes::PostNFCe, {std::string("loja01")}), post, {"id"});
    ASSERT_NE(posted, nullptr);
    ASSERT_EQ(posted->Count, 1);

    // The same day at both ends still finds a record made at 11:00, so the time of day does not
    // put it outside the range.
    const std::string list =
        FormatRoute(Routes::NFCe,
                    {std::string("loja01"), std::string("2019-03-25"), std::string("2019-03-25")});
    Set.LoadData(DB.Get(list, true));
    ASSERT_EQ(Set.Count(), 1);
    // The back-end gave the record its id, which the cancellation needs for its route.
    const int id = Set.FieldByName("id").AsInteger();
    EXPECT_EQ(Set.FieldByName("status").AsString(), "AUTORIZADO");
    EXPECT_EQ(Set.FieldByName("client").AsString(), "Empresa Cliente S/A");
    // Read as a date, the field has lost its time: 25 March at 11:00 equals 25 March at midnight.
    EXPECT_DOUBLE_EQ(Set.FieldByName("date").AsDate(), EncodeDate(2019, 3, 25));

    auto cancel = std::make_unique<TCancelNFCe>();
    cancel->Id = id;
    cancel->Number = 104;
    cancel->Status = 2;
    cancel->CancelJustify = "Erro de digita\u00e7\u00e3o no pedido";
    TRequest patch;
    patch.Message = "Tentando Atualizar";
    patch.Data.push_back(std::move(cancel));
    // The members named here stay out of the body, so the patch cannot replace the recorded date,
    // value or key. Its answer is not looked at; the list read afterwards shows whether it took
    // effect.
    DB.Patch(FormatRoute(Routes::Update, {std::string("loja01"), std::string("nfce"), id}), patch,
             {"id", "number", "date", "cashier", "client", "value", "key", "saler", "operation",
              "issuer", "protocol"});

    Set.LoadData(DB.Get(list, true));
    // Still one record: the cancellation changes the document in place and adds no second one.
    ASSERT_EQ(Set.Count(), 1);
    EXPECT_EQ(Set.FieldByName("status").AsString(), "CANCELADO");
    EXPECT_EQ(Set.FieldByName("cancelJustify").AsString(), "Erro de digita\u00e7\u00e3o no pedido");
    EXPECT_EQ(Set.FieldByName("number").AsInteger(), 104);
}
