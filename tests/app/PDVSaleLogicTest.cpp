// The sale's logic without a window: clearing a sale, the issue's number retries and the
// recording of an issued sale, against the stand-in services.

#include "PDVFixture.h"

#include "app/PendingWrites.h"

#include <utility>

namespace {

using Json = nlohmann::json;

// The tests set the sale's globals directly and call the functions on them, so no form or focus is
// involved. The sale key stays the same for all issues within one test.
class PDVSaleLogicTest : public PDVFixture {
protected:
    // The columns must exist before ClearSale and SaleUnder work on the table. ClearSale then
    // resets the globals, which could still hold values from an earlier test in the same process.
    void SetUp() override {
        PDVFixture::SetUp();
        for (const char* name : {"Nome", "Bandeira", "Autorizacao", "Rede"})
            payments.AddField(name, TFieldType::ftString, 30);
        payments.AddField("Valor", TFieldType::ftFloat);
        ClearSale(payments);
    }

    // One item of 1 x 7,50 paid in cash, to be issued under the number.
    void SaleUnder(int number) {
        // Products is replaced, but the payment row is appended. A second call within a test
        // therefore needs ClearSale first, or the sale would hold two cash payments of 7,50 for
        // one item.
        TDFeProduct bread;
        bread.Id = 2;
        bread.Name = "Pão de Forma";
        bread.Ammount = 1;
        bread.Price = 7.5;
        Products = {bread};
        SaleIdle = false;
        payments.Append();
        payments.FieldByName("Nome").SetAsString(PaymentCash);
        payments.FieldByName("Valor").SetAsFloat(7.5);
        payments.Post();
        NFCeNumber = number;
    }

    TIssueAttempt Issue() {
        // The callback stores each step with its text in the order reported, so a test can compare
        // the whole course of the issue and not only its end.
        return IssueSale(saleKey, payments, {}, [this](TIssueStep step, const std::string& text) {
            statuses.emplace_back(step, text);
        });
    }

    static Json Taken() { return {{"stat", JobAnswer::NumberTaken}, {"motive", "Duplicidade"}}; }

    TMemTable payments;
    std::string saleKey = NewSaleKey();
    std::vector<std::pair<TIssueStep, std::string>> statuses;
};

// Each value is first set to something other than its cleared state, so a field that ClearSale
// left alone would show. Two do not go back to zero or null: the customer id returns to 1, and
// SaleCustomer becomes an empty object.
TEST_F(PDVSaleLogicTest, ClearSaleStartsANewSale) {
    SaleUnder(104);
    NFCeIssued = true;
    CurrentProduct = std::make_unique<TDFeProduct>(Products[0]);
    SaleCustomer->CorporateCode = "12345678909";
    CustomerId = 9;
    CustomerEMail = "joao@example.com";
    SellerId = 3;
    PreSaleIds = {"12"};
    SaleTotal = Currency::FromDouble(7.5);
    Remaining = Currency::FromDouble(-1);
    ItemCount = 1;
    NumberingRecordId = 7;
    Observations = "Entregar";
    AccessKey = "35190311222333000181650010000001041000000001";

    ClearSale(payments);
    EXPECT_TRUE(SaleIdle);
    EXPECT_FALSE(NFCeIssued);
    EXPECT_TRUE(Products.empty());
    EXPECT_EQ(CurrentProduct, nullptr);
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(SaleCustomer, nullptr);
    EXPECT_EQ(SaleCustomer->CorporateCode, "");
    EXPECT_EQ(CustomerId, 1);
    EXPECT_EQ(CustomerEMail, "");
    EXPECT_EQ(SellerId, 0);
    EXPECT_TRUE(PreSaleIds.empty());
    EXPECT_EQ(SaleTotal, Currency());
    EXPECT_EQ(Remaining, Currency());
    EXPECT_EQ(ItemCount, 0);
    EXPECT_EQ(NFCeNumber, 0);
    EXPECT_EQ(NumberingRecordId, 0);
    EXPECT_EQ(Observations, "");
    EXPECT_EQ(AccessKey, "");
    EXPECT_EQ(payments.RecordCount(), 0);
}

// Two refusals and one success give five statuses: a Sending before each of the three attempts and
// a NumberTaken after each refusal. The answer, the parameter and the global must all belong to
// the last attempt, 105.
TEST_F(PDVSaleLogicTest, TakenNumbersMoveOnWithTheirStatusTexts) {
    StartServices(Scripted("CreateNFCe", Json::array({Taken(), Taken(), {{"stat", 100}}})));
    SaleUnder(103);
    const TIssueAttempt issue = Issue();
    EXPECT_EQ(issue.Answer->Stat, JobAnswer::Issued);
    EXPECT_EQ(issue.Param->Number, 105);
    EXPECT_EQ(NFCeNumber, 105);
    using S = TIssueStep;
    EXPECT_EQ(statuses,
              (std::vector<std::pair<TIssueStep, std::string>>{
                  {S::Sending, "EMITINDO NFC-e Nº 103 AGUARDE!"},
                  {S::NumberTaken, "NFC-e Nº 103 NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!"},
                  {S::Sending, "EMITINDO NFC-e Nº 104 AGUARDE!"},
                  {S::NumberTaken, "NFC-e Nº 104 NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!"},
                  {S::Sending, "EMITINDO NFC-e Nº 105 AGUARDE!"}}));
    // Nothing is recorded by the issue itself.
    EXPECT_TRUE(services->Requests("backend", "POST").empty());
    EXPECT_TRUE(services->Requests("backend", "PATCH").empty());
}

// Only the answer NumberTaken leads to another attempt. Success and other codes alike leave the
// number at 103 and a single Sending status.
TEST_F(PDVSaleLogicTest, AnswersOtherThanTakenEndTheIssueAtOnce) {
    for (const int status : {100, 539, 0}) {
        StartServices(Scripted("CreateNFCe", Json::array({{{"stat", status}}})));
        // The payment table outlives the loop's turns, so the row of the previous turn has to go
        // before SaleUnder appends another.
        ClearSale(payments);
        statuses.clear();
        SaleUnder(103);
        EXPECT_EQ(Issue().Answer->Stat, status);
        EXPECT_EQ(statuses.size(), 1u) << status;
        EXPECT_EQ(NFCeNumber, 103) << status;
        services.reset();
    }
}

TEST_F(PDVSaleLogicTest, StopsAtFiftyTakenNumbers) {
    Json answers = Json::array();
    // The script holds one refusal more than the limit allows, so the stop comes from the limit
    // and not from the script running out.
    for (int i = 0; i < MaxNumberRetries + 1; ++i)
        answers.push_back(Taken());
    StartServices(Scripted("CreateNFCe", answers));
    SaleUnder(103);
    const TIssueAttempt issue = Issue();
    EXPECT_EQ(issue.Answer->Stat, JobAnswer::NumberTaken);
    EXPECT_EQ(JobParams("CreateNFCe").size(), static_cast<size_t>(MaxNumberRetries));
    // The first attempt counts towards the limit, hence the minus one. With a limit of 50 the
    // numbers run from 103 to 152, and the global stays on the last one tried.
    EXPECT_EQ(issue.Param->Number, 103 + MaxNumberRetries - 1);
    EXPECT_EQ(NFCeNumber, 103 + MaxNumberRetries - 1);
}

// The issue and its recording are separate calls, and the second takes the attempt returned by the
// first. The numbering update goes first, so that it is sent before the document and the pre-sales
// that follow.
TEST_F(PDVSaleLogicTest, RecordWritesTheNumberingTheDocumentThenThePreSales) {
    StartServices();
    SaleUnder(104);
    NumberingRecordId = 7;
    SellerId = 1;
    PreSaleIds = {"12", "13"};
    const TIssueAttempt issue = Issue();
    ASSERT_EQ(issue.Answer->Stat, JobAnswer::Issued);
    EXPECT_TRUE(RecordIssuedSale(issue, true));

    std::vector<std::string> writes;
    for (const TLoggedRequest& request : services->Requests())
        if (request.service == "backend" && request.method != "GET")
            writes.push_back(request.method + " " +
                             request.path.substr(request.path.find("/system")));
    // The 7 comes from NumberingRecordId, and each entry of PreSaleIds gives a PATCH of its own in
    // list order.
    EXPECT_EQ(writes, (std::vector<std::string>{"PATCH /system/1008/suporte/DFeConfig/7",
                                                "POST /system/1007/loja01/nfce",
                                                "PATCH /system/1008/loja01/PreSaleNFCe/12",
                                                "PATCH /system/1008/loja01/PreSaleNFCe/13"}));
    EXPECT_TRUE(PendingWrites().empty());
    const auto record = Element(BackendWrites("POST", "/nfce")[0]);
    EXPECT_EQ(record["number"], 104);
    // Key and protocol must be those of the service's answer, while the seller comes from the
    // global SellerId.
    EXPECT_EQ(record["key"], issue.Answer->Key);
    EXPECT_EQ(record["protocol"], issue.Answer->Protocol);
    EXPECT_EQ(record["saler"], 1);
}

} // namespace
