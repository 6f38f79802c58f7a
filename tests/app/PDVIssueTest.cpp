#include "PDVFixture.h"

#include "platform/Exceptions.h"

#include <QTimer>

namespace {

using Json = nlohmann::json;

// The result is an array even for a single answer, which is the form the script entry of a
// procedure needs: one element is used up per request, in order.
Json Answers(const std::vector<Json>& answers) {
    Json list = Json::array();
    for (const Json& answer : answers)
        list.push_back(answer);
    return list;
}

// The refusal for a number already in use. Unlike other error codes, it makes the screen go on to
// the next number by itself, without asking the operator.
Json Taken() {
    return {{"stat", 204}, {"motive", "Rejeição: Duplicidade de NF-e"}};
}

// Order and repeats are kept, so a retry on the same number shows as 103, 103 and a move to the
// next one as 103, 104.
std::vector<int> NumbersOf(const std::vector<Json>& params) {
    std::vector<int> numbers;
    for (const Json& param : params)
        numbers.push_back(param["number"].get<int>());
    return numbers;
}

// Comparing whole key sets catches an extra member as well as a missing one, which checks of
// single values would not.
std::set<std::string> KeysOf(const Json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key());
    return keys;
}

class PDVIssueTest : public PDVFixture {
protected:
    // A sale of 2 x 18,90 and 1 x 7,50 in its payment stage, under number 103.
    std::unique_ptr<TformPDV> SaleInPayment() {
        auto form = OpenScreen();
        AddItem(*form, 1, 2);
        AddItem(*form, 2, 1);
        // Queued before F3, because the question comes up while that key is handled and needs its
        // answer ready.
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        form->FormKeyDown(Key::F3);
        // The number is already chosen when the payment stage begins, before anything is paid.
        // Later expectations count from this 103.
        EXPECT_EQ(NFCeNumber, 103);
        return form;
    }
    // Cash for everything: the issue starts.
    static void PayAll(TformPDV& form) { PayCash(form, "45,30"); }
};

TEST_F(PDVIssueTest, TakenNumbersMoveOnAndTheIssuedOneIsRecorded) {
    // Two refusals and then an authorization: 103 and 104 are passed over and 105 is issued.
    StartServices(Scripted("CreateNFCe", Answers({Taken(), Taken(), {{"stat", 100}}})));
    auto form = SaleInPayment();
    PayAll(*form);

    const auto params = JobParams("CreateNFCe");
    EXPECT_EQ(NumbersOf(params), (std::vector<int>{103, 104, 105}));
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 105 AUTORIZADA COM SUCESSO!");
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(AccessKey.size(), 44u);
    EXPECT_TRUE(form->btMail->isEnabled());
    EXPECT_EQ(form->btPrint->text().toStdString(), "Imprimir");
    EXPECT_FALSE(form->pMensagem->isHidden());
    EXPECT_NE(form->eMemo->toPlainText().toStdString().find("Protocolo: 1"), std::string::npos);

    // The parameter: issuer, empty customer, products in order, cash payment.
    const Json& param = params.back();
    EXPECT_EQ(param["enterprise"], "loja01");
    EXPECT_EQ(param["lot"], 0);
    EXPECT_EQ(param["natureOperation"], (Json{{"id", 0}, {"name", "VENDA"}}));
    EXPECT_EQ(param["issuer"]["corporateCode"], "11222333000181");
    EXPECT_EQ(param["customer"]["corporateCode"], "");
    ASSERT_EQ(param["products"].size(), 2u);
    EXPECT_EQ(param["products"][0]["id"], 1);
    EXPECT_EQ(param["products"][0]["ammount"], 2);
    EXPECT_DOUBLE_EQ(param["products"][0]["price"].get<double>(), 18.9);
    // A cash entry carries the card members too, with fallback values, so bcVisa here does not
    // mean that a card was used.
    EXPECT_EQ(param["payment"], (Json::array({{{"payment", "fpDinheiro"},
                                               {"value", 45.3},
                                               {"int", "tiNaoInformado"},
                                               {"cNPJ", ""},
                                               {"band", "bcVisa"},
                                               {"aut", ""}}})));

    // Numbering record and document record.
    const auto numbering = BackendWrites("PATCH", "/system/1008/suporte/DFeConfig/");
    // The numbering is written once, with the number finally issued, and not once for each refused
    // number.
    ASSERT_EQ(numbering.size(), 1u);
    EXPECT_NE(numbering[0].path.find("/DFeConfig/7"), std::string::npos);
    EXPECT_EQ(Element(numbering[0]), (Json{{"cNPJ", "11222333000181"}, {"nFCe", 105}}));
    EXPECT_EQ(Json::parse(numbering[0].body)["message"], "Gravando Numero de NFC-e");

    const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
    ASSERT_EQ(records.size(), 1u);
    const Json record = Element(records[0]);
    EXPECT_EQ(KeysOf(record),
              (std::set<std::string>{"number", "date", "cashier", "client", "value", "key", "saler",
                                     "status", "operation", "issuer", "protocol", "cancelKey",
                                     "cancelProtocol", "cancelJustify"}));
    EXPECT_EQ(record["number"], 105);
    // The time is the fixture's fixed clock, 10:00 on 10 March 2019, written without any shift.
    EXPECT_EQ(record["date"], "2019-03-10T10:00:00.000Z");
    EXPECT_EQ(record["cashier"], 1);
    EXPECT_EQ(record["client"], 1);
    EXPECT_DOUBLE_EQ(record["value"].get<double>(), 45.3);
    EXPECT_EQ(record["key"], AccessKey);
    EXPECT_EQ(record["saler"], 1);
    EXPECT_EQ(record["status"], 1);
    EXPECT_EQ(record["operation"], "S");
    EXPECT_EQ(record["issuer"], 1);
    EXPECT_FALSE(record["protocol"].get<std::string>().empty());
    EXPECT_EQ(Json::parse(records[0].body)["message"], "Gravando NFC-e");
}

TEST_F(PDVIssueTest, ParameterCarriesEveryMemberAndTheObservations) {
    StartServices();
    auto form = SaleInPayment();
    // The text has to be entered before the payment, since the parameter is built when the issue
    // starts.
    dialogs.QueueInput("Entregar no balcão");
    form->SpeedButton1Click();
    PayAll(*form);
    const Json param = JobParams("CreateNFCe").back();
    EXPECT_EQ(KeysOf(param),
              (std::set<std::string>{"enterprise", "number", "lot", "natureOperation", "issuer",
                                     "customer", "products", "payment", "obs"}));
    EXPECT_EQ(param["obs"], "Entregar no balcão");
    EXPECT_EQ(param["number"], 104);
    EXPECT_EQ(param["products"][1]["id"], 2);
    EXPECT_EQ(param["products"][1]["name"], "Pão de Forma");
    EXPECT_EQ(param["products"][1]["ammount"], 1);
    EXPECT_DOUBLE_EQ(param["products"][1]["price"].get<double>(), 7.5);
}

TEST_F(PDVIssueTest, CardPaymentEntries) {
    StartServices();
    auto form = SaleInPayment();
    // 20,00 of 45,30 leaves 25,30 open, so this card alone does not start the issue. The second
    // card pays exactly the rest and does.
    PayCard(*form, 1, 0, "20,00", "000123");
    PayCard(*form, 2, 1, "25,30", "77");
    const Json payments = JobParams("CreateNFCe").back()["payment"];
    ASSERT_EQ(payments.size(), 2u);
    // The authorization typed as 000123 is sent as 123, without its leading zeros. The value
    // compares equal to 20 whether it was written as a whole number or as a decimal.
    EXPECT_EQ(payments[0], (Json{{"payment", "fpCartaoCredito"},
                                 {"value", 20},
                                 {"int", "tiPagNaoIntegrado"},
                                 {"cNPJ", "01027058000191"},
                                 {"band", "bcVisa"},
                                 {"aut", "123"}}));
    EXPECT_EQ(payments[1]["payment"], "fpCartaoDebito");
    EXPECT_EQ(payments[1]["band"], "bcMasterCard"); // the listed brand's code "02"
    EXPECT_EQ(payments[1]["aut"], "77");
}

TEST_F(PDVIssueTest, CardBrandComesFromTheListedBrandsCode) {
    StartServices();
    auto flag = [](const char* code, const char* name) {
        auto f = std::make_unique<TCreditCardFlag>();
        f->Code = code;
        f->Name = name;
        return f;
    };
    // The brand is first looked up by name in this list and its code is then translated:
    // MASTERCARD gives 02, which gives bcMasterCard. ELO is found too, but ELO-1 translates to
    // nothing, so the result falls back to bcVisa.
    TCardFlags flags;
    flags.push_back(flag("02", "MASTERCARD"));
    flags.push_back(flag("ELO-1", "ELO"));
    const struct {
        const char* brand;
        TnfBandeiraCartao expected;
    } cases[] = {
        {"MASTERCARD", bcMasterCard}, // listed with a layout code
        {"ELO", bcVisa},              // listed with a code the layout does not know
        {"06", bcElo},                // not listed: its text is read as a code
        {"DINERS", bcVisa},           // neither
    };
    for (const auto& c : cases) {
        // A new table for each case keeps it to one payment row, so index 0 below is the brand
        // under test.
        TMemTable payments;
        for (const char* name : {"Nome", "Bandeira", "Autorizacao"})
            payments.AddField(name, TFieldType::ftString, 30);
        payments.AddField("Valor", TFieldType::ftFloat);
        payments.Append();
        payments.FieldByName("Nome").SetAsString(PaymentDebit);
        payments.FieldByName("Bandeira").SetAsString(c.brand);
        payments.FieldByName("Autorizacao").SetAsString("1");
        payments.FieldByName("Valor").SetAsFloat(10);
        payments.Post();
        const auto param = BuildIssueParam(payments, flags);
        ASSERT_EQ(param->Payment.size(), 1u);
        EXPECT_EQ(param->Payment[0].Band, c.expected) << c.brand;
    }
}

TEST_F(PDVIssueTest, IntegrationFlagComparesTheSettingUpperCased) {
    StartServices();
    TMemTable payments;
    for (const char* name : {"Nome", "Bandeira", "Autorizacao"})
        payments.AddField(name, TFieldType::ftString, 30);
    payments.AddField("Valor", TFieldType::ftFloat);
    payments.Append();
    payments.FieldByName("Nome").SetAsString(PaymentCredit);
    payments.FieldByName("Bandeira").SetAsString("06");
    payments.FieldByName("Autorizacao").SetAsString("0042");
    payments.FieldByName("Valor").SetAsFloat(10);
    payments.Post();
    // TEFMode is global; its value is kept here so that it can be put back after the loop and
    // later tests don't run with the last case's mode.
    const std::string kept = TEFMode;
    const struct {
        const char* mode;
        TtpIntegra expected;
    } cases[] = {{"INTEGRADO", tiPagIntegrado},
                 {"integrado", tiPagIntegrado},
                 {"NÃO INTEGRADO", tiPagNaoIntegrado},
                 {"não integrado", tiPagNaoIntegrado}};
    for (const auto& c : cases) {
        TEFMode = c.mode;
        const auto param = BuildIssueParam(payments, {});
        ASSERT_EQ(param->Payment.size(), 1u);
        EXPECT_EQ(param->Payment[0].Int, c.expected) << c.mode;
        // With no brands listed, the text 06 is itself read as a code and gives bcElo. The mode
        // has no influence on brand or authorization.
        EXPECT_EQ(param->Payment[0].Band, bcElo);
        EXPECT_EQ(param->Payment[0].Aut, "42");
    }
    TEFMode = kept;
}

TEST_F(PDVIssueTest, ErrorAnswerOffersARetryWithTheSameSale) {
    StartServices(Scripted("CreateNFCe", Answers({{{"stat", 539}, {"motive", "Rejeição: CNPJ"}}})));
    auto form = SaleInPayment();
    PayAll(*form);
    EXPECT_EQ(Shown(form->eDisplay), "ERRO NA EMISSÃO DA NFC-e!  CÓDIGO DO ERRO: 539");
    EXPECT_EQ(form->eMemo->toPlainText().toStdString(), "Rejeição: CNPJ");
    EXPECT_EQ(form->btPrint->text().toStdString(), "Tentar Novamente");
    EXPECT_FALSE(form->btMail->isEnabled());
    EXPECT_FALSE(NFCeIssued);
    // A refused document leaves no trace in the back-end: neither a document record nor a change
    // to the numbering.
    EXPECT_TRUE(BackendWrites("POST", "/nfce").empty());
    EXPECT_TRUE(BackendWrites("PATCH", "").empty());

    form->btPrintClick(); // "Tentar Novamente": 103 is taken in the stand-in, 104 is issued
    const auto params = JobParams("CreateNFCe");
    // An error other than a taken number does not move the number on, so the retry begins with 103
    // again. Only then is 103 reported as taken, and 104 follows.
    EXPECT_EQ(NumbersOf(params), (std::vector<int>{103, 103, 104}));
    EXPECT_EQ(params[0]["payment"], params[1]["payment"]);
    EXPECT_EQ(params[0]["customer"], params[1]["customer"]);
    EXPECT_EQ(params[0]["products"], params[1]["products"]);
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

TEST_F(PDVIssueTest, RetryKeepsTheIdentifiedCustomer) {
    StartServices(Scripted("CreateNFCe", Answers({{{"stat", 539}, {"motive", "Rejeição"}}})));
    auto form = SaleInPayment();
    // The customer is put straight into the globals, in place of the identification dialog, and
    // before the payment because the issue reads them.
    SaleCustomer->CorporateCode = "123.456.789-09";
    SaleCustomer->Name = "JOÃO";
    CustomerId = 1;
    PayAll(*form);
    ASSERT_FALSE(NFCeIssued);
    // The address is asked for only after an issue, so the refused attempt must not have sent any
    // mail.
    EXPECT_TRUE(JobParams("SendMail").empty());

    dialogs.QueueInputCancel(); // the e-mail question, once the retry is issued
    form->btPrintClick();
    const auto params = JobParams("CreateNFCe");
    ASSERT_EQ(params.size(), 3u); // 103 refused, 103 taken, 104 issued
    for (const Json& param : params) {
        EXPECT_EQ(param["customer"]["corporateCode"], "123.456.789-09");
        EXPECT_EQ(param["customer"]["name"], "JOÃO");
        EXPECT_EQ(param["payment"], params[0]["payment"]);
    }
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(dialogs.AllShown().back().caption, "Enviar NFC-e por e-mail");
}

TEST_F(PDVIssueTest, FailedJobRequestLeavesTheSaleInPaymentForEnterAgain) {
    // Here the request itself fails, with HTTP status 500, instead of returning an answer with a
    // stat. The two cases end differently: this one brings an error box and no result panel, and
    // the sale stays in the payment stage.
    StartServices(Scripted("CreateNFCe", Answers({{{"httpStatus", 500}, {"body", "falha"}}})));
    auto form = SaleInPayment();
    PayAll(*form); // the failure is shown in an error box
    ASSERT_FALSE(dialogs.AllShown().empty());
    EXPECT_EQ(dialogs.AllShown().back().kind, TScriptedDialogs::Kind::Error);
    EXPECT_NE(dialogs.AllShown().back().text.find("500"), std::string::npos);
    // Nothing runs any more: the status line says so and how to go on.
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e Nº 103 NÃO EMITIDA! ENTER PARA TENTAR NOVAMENTE");
    EXPECT_TRUE(form->pMensagem->isHidden());
    EXPECT_FALSE(NFCeIssued);
    EXPECT_TRUE(BackendWrites("POST", "/nfce").empty());
    EXPECT_TRUE(BackendWrites("PATCH", "").empty());

    Enter(*form, &TformPDV::eValorKeyPress); // the cash is recorded: nothing remains
    // Enter with nothing left to pay starts the issue again and must not add a second payment row,
    // or the sale would be paid twice.
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 1);
    EXPECT_EQ(NumbersOf(JobParams("CreateNFCe")), (std::vector<int>{103, 103, 104}));
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

TEST_F(PDVIssueTest, IssuedWithoutProtocolIsAnErrorButStaysRecorded) {
    StartServices(Scripted("CreateNFCe", Answers({{{"stat", 100}, {"protocol", ""}}})));
    auto form = SaleInPayment();
    PayAll(*form);
    // A stat of 100 alone does not make the sale count as issued: the screen reports an error with
    // that same code and offers a retry. The number and the document are still recorded, once
    // each.
    EXPECT_EQ(Shown(form->eDisplay), "ERRO NA EMISSÃO DA NFC-e!  CÓDIGO DO ERRO: 100");
    EXPECT_FALSE(NFCeIssued);
    EXPECT_EQ(form->btPrint->text().toStdString(), "Tentar Novamente");
    EXPECT_EQ(BackendWrites("PATCH", "/DFeConfig/").size(), 1u);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

TEST_F(PDVIssueTest, EMailIsOfferedOnlyForAValidDocument) {
    const struct {
        const char* document;
        // For the digits 123456789 the two check digits come out as 09, so the first document is
        // valid and 12345678901, ending in 01, is not.
        bool asked;
    } cases[] = {{"123.456.789-09", true}, {"12345678901", false}, {"", false}};
    for (const auto& c : cases) {
        StartServices();
        auto form = SaleInPayment();
        SaleCustomer->CorporateCode = c.document;
        SaleCustomer->Name = "JOÃO";
        CustomerEMail = "joao@example.com";
        if (c.asked)
            dialogs.QueueInput("outro@example.com");
        PayAll(*form);
        EXPECT_TRUE(NFCeIssued) << c.document;
        const Json customer = JobParams("CreateNFCe").back()["customer"];
        // A document that fails the check is sent as an empty one and does not block the issue, so
        // the sale goes through without customer document or e-mail.
        EXPECT_EQ(customer["corporateCode"], c.asked ? c.document : "") << c.document;
        const auto mails = JobParams("SendMail");
        ASSERT_EQ(mails.size(), c.asked ? 1u : 0u) << c.document;
        if (c.asked) {
            EXPECT_EQ(mails[0]["address"], "outro@example.com");
            EXPECT_EQ(mails[0]["key"], AccessKey);
            EXPECT_EQ(mails[0]["month"], 3);
            EXPECT_EQ(mails[0]["year"], 2019);
            // The address typed in answer to this question replaces the customer's stored one. The
            // mail button behaves differently and leaves it alone.
            EXPECT_EQ(CustomerEMail, "outro@example.com");
            EXPECT_EQ(dialogs.Messages().back(), "E-mail enviado para outro@example.com");
            // The confirmation is the last dialog shown, so the question is the one before it.
            EXPECT_EQ(dialogs.AllShown()[dialogs.AllShown().size() - 2].caption,
                      "Enviar NFC-e por e-mail");
        }
        // Stops this case's services before the next round. StartServices creates the new ones
        // before it lets go of the old, so without this both would run at once for a moment.
        services.reset();
    }
}

TEST_F(PDVIssueTest, FailedEMailAfterTheIssueKeepsTheSaleIssued) {
    StartServices(Scripted("SendMail", Answers({{{"httpStatus", 500}, {"body", "falha"}}})));
    auto form = SaleInPayment();
    SaleCustomer->CorporateCode = "12345678909";
    dialogs.QueueInput("joao@example.com");
    PayAll(*form);

    // The failed mail is the only message. The issue was complete before the mail was tried, so
    // the failure must not touch the number, the key or the result shown.
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_NE(dialogs.Messages()[0].find("500"), std::string::npos);
    EXPECT_EQ(dialogs.AllShown().back().kind, TScriptedDialogs::Kind::Error);
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
    EXPECT_EQ(AccessKey.size(), 44u);
    EXPECT_TRUE(form->btMail->isEnabled());
    EXPECT_EQ(form->btPrint->text().toStdString(), "Imprimir");
    EXPECT_FALSE(form->pMensagem->isHidden());

    // The second button, Enter again in the value box and F3: no new issue, the outcome stays.
    form->btPrintClick();
    Enter(*form, &TformPDV::eValorKeyPress);
    form->FormKeyDown(Key::F3);
    EXPECT_FALSE(form->pMensagem->isHidden());
    // Counts the requests carrying 104. A second one would mean that one of the three actions
    // above had sent the issued sale again.
    int created = 0;
    for (const Json& param : JobParams("CreateNFCe"))
        created += param["number"] == 104;
    EXPECT_EQ(created, 1);
    EXPECT_EQ(JobParams("CreateNFCe").size(), 2u); // 103 taken, 104 issued
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
}

TEST_F(PDVIssueTest, StopsAfterFiftyTakenNumbersAndRetriesFromTheLast) {
    Json answers = Json::array();
    for (int i = 0; i < MaxNumberRetries; ++i)
        answers.push_back(Taken());
    StartServices(Scripted("CreateNFCe", answers));
    auto form = SaleInPayment();
    PayAll(*form);
    EXPECT_EQ(JobParams("CreateNFCe").size(), 50u);
    // Fifty attempts starting at 103 reach 103 + 49 = 152. The number stays there instead of
    // moving to 153, because the retry has to begin with it.
    EXPECT_EQ(NFCeNumber, 152);
    EXPECT_EQ(Shown(form->eDisplay), "ERRO NA EMISSÃO DA NFC-e!  CÓDIGO DO ERRO: 204");
    // The numbers passed over are named for the operator to check.
    const std::string memo = form->eMemo->toPlainText().toStdString();
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // memo begins with the refusal text.
    EXPECT_EQ(memo.rfind("Rejeição: Duplicidade de NF-e\n\nNúmeros já usados por outras NFC-e", 0),
              0u)
        << memo;
    EXPECT_NE(memo.find(": 103, 104, "), std::string::npos) << memo;
    // The list ends at 151: 152 was refused as well, but it is the number to be tried again and so
    // not one passed over.
    EXPECT_NE(memo.find(", 150, 151. Confira-os na lista de NFC-e."), std::string::npos) << memo;
    EXPECT_EQ(form->btPrint->text().toStdString(), "Tentar Novamente");
    EXPECT_TRUE(BackendWrites("POST", "/nfce").empty());

    form->btPrintClick();
    EXPECT_EQ(JobParams("CreateNFCe").back()["number"], 152);
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 152 AUTORIZADA COM SUCESSO!");
}

TEST_F(PDVIssueTest, ImportedPreSalesAreMarkedWithTheNumber) {
    const struct {
        int seller;
        std::set<std::string> keys;
    } cases[] = {{1, {"date", "idNFCe", "user", "saler"}}, {0, {"date", "idNFCe", "user"}}};
    // A seller of 0 means that none is known, and the saler member is then left out altogether,
    // not sent as zero.
    for (const auto& c : cases) {
        StartServices();
        auto form = SaleInPayment();
        // Stands for two imported pre-sales. Each must get its own write, in this order, once the
        // document is issued.
        PreSaleIds = {"12", "13"};
        SellerId = c.seller;
        PayAll(*form);
        const auto marks = BackendWrites("PATCH", "/system/1008/loja01/PreSaleNFCe/");
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_NE(marks[0].path.find("/PreSaleNFCe/12"), std::string::npos);
        EXPECT_NE(marks[1].path.find("/PreSaleNFCe/13"), std::string::npos);
        for (const TLoggedRequest& mark : marks) {
            const Json element = Element(mark);
            EXPECT_EQ(KeysOf(element), c.keys);
            // The mark carries the number finally issued, not the 103 that was tried first.
            EXPECT_EQ(element["idNFCe"], 104);
            EXPECT_EQ(element["user"], "OPERADOR");
            EXPECT_EQ(element["date"], "2019-03-10T10:00:00.000Z");
            if (c.seller != 0) {
                // The seller is sent as text here, while the document record above holds it as a
                // number.
                EXPECT_EQ(element["saler"], "1");
            }
            EXPECT_EQ(Json::parse(mark.body)["message"], "Atualizando Tabela BR_Prevenda");
        }
        services.reset();
    }
}

TEST_F(PDVIssueTest, CloseStartsAFreshSale) {
    StartServices();
    auto form = SaleInPayment();
    PayAll(*form);
    form->btCloseClick();
    EXPECT_TRUE(SaleIdle);
    EXPECT_FALSE(NFCeIssued);
    // The number is dropped on closing and chosen anew at the next F3, so an idle screen holds
    // none.
    EXPECT_EQ(NFCeNumber, 0);
    EXPECT_EQ(SellerId, 0);
    EXPECT_EQ(CustomerId, 1);
    EXPECT_EQ(SaleCustomer->CorporateCode, "");
    EXPECT_TRUE(form->eCupom->toPlainText().isEmpty());
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_TRUE(form->pMensagem->isHidden());
    EXPECT_TRUE(form->pPagamento->isHidden());
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");

    // The next sale is issued under the next number.
    AddItem(*form, 2, 1);
    dialogs.QueueNo();
    form->FormKeyDown(Key::F3);
    // The next number follows the issued 104. Counting on from 103, where the first sale began,
    // would offer 104 a second time.
    EXPECT_EQ(NFCeNumber, 105);
    PayCash(*form, "7,50");
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 105 AUTORIZADA COM SUCESSO!");
}

} // namespace

namespace {

TEST_F(PDVIssueTest, IssuerWithoutNumberingRecordStartsAtOne) {
    Json seed = Seed();
    // Without any numbering record there is no last number to go on from, so the count starts at
    // 1.
    seed["backend"]["suporte"]["dfeconfig"] = Json::array();
    StartServices(seed);
    auto form = OpenScreen();
    AddItem(*form, 2, 1);
    dialogs.QueueNo();
    form->FormKeyDown(Key::F3);
    EXPECT_EQ(NFCeNumber, 1);
    PayCash(*form, "7,50");
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 1 AUTORIZADA COM SUCESSO!");
    // There is no record to name in the path either, so the write goes to id 0 and carries the
    // issuer's CNPJ with the number used.
    const auto numbering = BackendWrites("PATCH", "/system/1008/suporte/DFeConfig/0");
    ASSERT_EQ(numbering.size(), 1u);
    EXPECT_EQ(Element(numbering[0]), (Json{{"cNPJ", "11222333000181"}, {"nFCe", 1}}));
}

TEST_F(PDVIssueTest, TheMarlinStoreRecordsCashierTwo) {
    Json seed = Seed();
    // The second store gets a copy of the first one's data, so that only the store itself differs
    // between the two sales.
    seed["backend"]["fenwick"] = seed["backend"]["loja01"];
    StartServices(seed);
    drive.WriteIni(StringReplaceAll(drive.ReadIni(), "StoreDefault=Loja01", "StoreDefault=Marlin"));
    // The settings are kept after the first read, so they must be dropped and read again before
    // the screen opens. The check below proves that the new store is in force.
    FinalizeConfig();
    GetConfig();
    ASSERT_EQ(Enterprise, "fenwick");
    auto form = OpenScreen();
    AddItem(*form, 2, 1);
    dialogs.QueueNo();
    form->FormKeyDown(Key::F3);
    PayCash(*form, "7,50");
    const auto records = BackendWrites("POST", "/system/1007/fenwick/nfce");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Element(records[0])["cashier"], 2);
    EXPECT_EQ(JobParams("CreateNFCe").back()["enterprise"], "fenwick");
}

} // namespace

namespace {

TEST_F(PDVIssueTest, ARetryArrivingDuringTheIssueSendsNothing) {
    StartServices();
    auto form = SaleInPayment();
    // Something queued while the status line is painted asks for the issue again.
    QTimer::singleShot(0, form.get(), [&form] { form->btPrintClick(); });
    PayAll(*form);
    // Just the normal run of one refusal and one issue. A nested run would show up as further
    // numbers or a second record.
    EXPECT_EQ(NumbersOf(JobParams("CreateNFCe")), (std::vector<int>{103, 104}));
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

} // namespace

namespace {

TEST_F(PDVIssueTest, MailButtonSendsTheIssuedDocumentOnly) {
    StartServices(Scripted("CreateNFCe", Answers({{{"stat", 539}, {"motive", "Rejeição"}}})));
    auto form = SaleInPayment();
    CustomerEMail = "joao@example.com";
    PayAll(*form);
    // The number was refused, so there is no document to send and the button has no effect, even
    // though an address is known.
    form->btMailClick(); // not issued: nothing is asked
    EXPECT_TRUE(JobParams("SendMail").empty());

    form->btPrintClick(); // "Tentar Novamente"
    ASSERT_TRUE(NFCeIssued);
    dialogs.QueueInput("outro@example.com");
    form->btMailClick();
    const auto mails = JobParams("SendMail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["key"], AccessKey);
    EXPECT_EQ(mails[0]["address"], "outro@example.com");
    EXPECT_EQ(CustomerEMail, "joao@example.com"); // the typed address is not kept
    EXPECT_EQ(dialogs.Messages().back(), "E-mail enviado para outro@example.com");
}

} // namespace

namespace {

TEST_F(PDVIssueTest, StatusLineIsPaintedBeforeEachAttempt) {
    StartServices(Scripted("CreateNFCe", Answers({Taken(), {{"stat", 100}}})));
    auto form = SaleInPayment();
    std::vector<std::string> painted;
    QTimer sampler;
    // The window stays alive while an attempt waits: each text is recorded once.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const std::string text = form->eDisplay->text().toStdString();
        if (painted.empty() || painted.back() != text)
            painted.push_back(text);
    });
    // With no interval the sampler runs each time events are processed. A text is therefore
    // recorded only if the screen handles events between setting it and the answer to that
    // attempt.
    sampler.start(0);
    PayAll(*form);
    sampler.stop();
    // The final success text is absent because the sampler stops before events are processed
    // again. Two entries mean that the line was renewed for 104 and did not keep showing 103.
    EXPECT_EQ(painted, (std::vector<std::string>{"EMITINDO NFC-e Nº 103 AGUARDE!",
                                                 "EMITINDO NFC-e Nº 104 AGUARDE!"}));
}

} // namespace
