// Card payments through TEF at the sale screen: the stand-in services, the fake TEF client
// running as a program on the exchange files of drive C:, and the screen's own TEF handler.

#include "FaultProxy.h"
#include "PDVFixture.h"

#include "app/IssueJournal.h"

#include "tef/ModuleTEF.h"
#include "ui/Guard.h"

#include <QAction>
#include <QProcess>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class PDVTEFTest : public PDVFixture {
protected:
    void SetUp() override {
        PDVFixture::SetUp();
        // The TEF waits count time: the clock runs from 10 March 2019, 10:00.
        SetClock([start = std::chrono::steady_clock::now()] {
            const auto elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            return EncodeDateTime(2019, 3, 10, 10, 0, 0, 0) + elapsed.count() / 86400000.0;
        });
        SetHandleTEF(&handler);
    }

    void TearDown() override {
        if (form)
            form->hide();
        form.reset();
        SetHandleTEF(nullptr);
        StopClient();
        PDVFixture::TearDown();
    }

    // The seed with the store's TEF settings naming the exchange-file provider.
    static Json TEFSeed(Json seed = Seed()) {
        Json& tef = seed["jobs"]["config"]["tEF"][0];
        tef["gP"] = "gpTefDial";
        tef["waitSleep"] = 10;
        return seed;
    }

    fs::path TEFFolder() const { return drive.Root() / "TEF_DIAL"; }

    // The client program of the provider, answering as the script says.
    void StartClient(const std::string& script = "") {
        fs::create_directories(TEFFolder() / "req");
        fs::create_directories(TEFFolder() / "resp");
        const fs::path work = drive.Root().parent_path();
        std::ofstream(work / "tef-script.txt") << script;
        client.setProgram(TEF_FAKE_CLIENT_PROGRAM);
        client.setArguments({"--req", Q(TEFFolder() / "req" / "intpos.001"), "--resp",
                             Q(TEFFolder() / "resp" / "intpos.001"), "--sts",
                             Q(TEFFolder() / "resp" / "intpos.sts"), "--script",
                             Q(work / "tef-script.txt"), "--log", Q(work / "tef-log.txt"), "--stop",
                             Q(work / "tef-stop")});
        client.start();
        ASSERT_TRUE(client.waitForStarted());
    }

    void StopClient() {
        if (client.state() == QProcess::NotRunning)
            return;
        std::ofstream(drive.Root().parent_path() / "tef-stop") << "";
        if (!client.waitForFinished(5000))
            client.kill();
        client.waitForFinished();
    }

    static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

    // The requests the client received with that header, each as "HEADER;line;line...".
    std::vector<std::string> Received(const std::string& header) const {
        std::vector<std::string> found;
        std::ifstream log(drive.Root().parent_path() / "tef-log.txt");
        for (std::string line; std::getline(log, line);)
            if (line.rfind(header + ";", 0) == 0)
                found.push_back(line);
        return found;
    }

    void Open() {
        form = OpenScreen();
        ASSERT_TRUE(ShowActive(*form));
    }

    // A card payment typed as the operator does: the form (1 credit, 2 debit) and the brand
    // picked in their lists, the value typed over the proposed one, Enter.
    void PayByCard(int formIndex, int brandIndex, const std::string& value) {
        ActiveFor(*form, "ePagamento");
        PickPaymentForm(formIndex);
        Press("eBandeira", Qt::Key_Home);
        for (int i = 0; i < brandIndex; ++i)
            Press("eBandeira", Qt::Key_Down);
        Press("eBandeira", Qt::Key_Return);
        Type("eValor", QString::fromStdString(value));
        Press("eValor", Qt::Key_Return);
    }

    // The job service reached through a proxy that can drop an answer; no number is taken.
    void StartBehindProxy() {
        Json seed = TEFSeed();
        seed["jobs"].erase("takenNumbers");
        StartServices(seed, "TEF=INTEGRADO\r\n");
        proxy = std::make_unique<TFaultProxy>("127.0.0.1", 0, "127.0.0.1", services->JobsPort());
        drive.WriteIni(StringReplaceAll(drive.ReadIni(),
                                        "Port=" + std::to_string(services->JobsPort()) + "\r\n",
                                        "Port=" + std::to_string(proxy->Port()) + "\r\n"));
        FinalizeConfig();
        GetConfig();
    }

    // The key pressed in whichever box has the focus.
    static void PressInFocus(Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
    }

    // The last message the operator was shown; empty when none.
    std::string LastMessage() const {
        return dialogs.Messages().empty() ? std::string() : dialogs.Messages().back();
    }

    THandleTEF handler;
    QProcess client;
    std::unique_ptr<TformPDV> form;
    std::unique_ptr<TFaultProxy> proxy;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(PDVTEFTest, AWholeCardSaleTypedIntoTheWindowsIssuesWithTheCardIntegrated) {
    StartClient("CRT ok nsu=000123 rede=CIELO\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    EXPECT_TRUE(form->FunesAdministrativasTEF1->isEnabled());
    SaleOfTen();
    Press("ePagamento", Qt::Key_Down);
    Press("ePagamento", Qt::Key_Down);
    EXPECT_EQ(form->ePagamento->currentText().toStdString(), PaymentCredit);
    Press("ePagamento", Qt::Key_Return);
    Press("eBandeira", Qt::Key_Down);
    Press("eBandeira", Qt::Key_Down);
    EXPECT_EQ(form->eBandeira->currentText().toStdString(), "MASTERCARD");
    Press("eBandeira", Qt::Key_Return);
    Press("eValor", Qt::Key_Return);

    const auto crt = Received("CRT");
    ASSERT_EQ(crt.size(), 1u);
    EXPECT_TRUE(Has(crt[0], "003-000 = 1000")) << crt[0];
    EXPECT_TRUE(Has(crt[0], "002-000 = 103")) << "the NFC-e number is the linked document";
    ASSERT_EQ(Received("CNF").size(), 1u);
    EXPECT_TRUE(Has(Received("CNF")[0], "012-000 = 000123"));
    ASSERT_EQ(form->tbPagamentos.RecordCount(), 1);
    form->tbPagamentos.First();
    EXPECT_EQ(form->tbPagamentos.FieldByName("Autorizacao").AsString(), "000123");
    EXPECT_EQ(form->tbPagamentos.FieldByName("Rede").AsString(), "CIELO");
    EXPECT_EQ(form->tbPagamentos.FieldByName("Parcelas").AsInteger(), 0);

    ASSERT_TRUE(NFCeIssued) << Shown(form->eDisplay);
    const auto params = JobParams("CreateNFCe");
    ASSERT_EQ(params.size(), 2u); // 103 is taken in the stand-in
    EXPECT_EQ(params[1]["payment"], (Json::array({Json{{"payment", "fpCartaoCredito"},
                                                       {"value", 10.0},
                                                       {"int", "tiPagIntegrado"},
                                                       {"cNPJ", "01027058000191"},
                                                       {"band", "bcMasterCard"},
                                                       {"aut", "123"}}})));
    const auto posted = BackendWrites("POST", "/system/1007/loja01/nfce");
    ASSERT_EQ(posted.size(), 1u);
    const Json record = Element(posted[0]);
    EXPECT_EQ(record["number"], 104);
    EXPECT_EQ(record["value"], 10.0);
    EXPECT_EQ(record["key"].get<std::string>().size(), 44u);
    EXPECT_EQ(record["key"], AccessKey);
    EXPECT_FALSE(record["protocol"].get<std::string>().empty());

    Click(form->btClose);
    EXPECT_TRUE(Received("CNC").empty()) << "an issued sale keeps its card";
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
}

TEST_F(PDVTEFTest, ARefusedCardRecordsNothingAndShowsTheClientsMessage) {
    StartClient("CRT refuse operador=SALDO_INSUFICIENTE\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "10,00");
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_EQ(Shown(form->eDisplay), "Transação Negada");
    bool shown = Has(Shown(form->eMsn), "SALDO_INSUFICIENTE");
    for (const std::string& message : dialogs.Messages())
        shown = shown || Has(message, "SALDO_INSUFICIENTE");
    EXPECT_TRUE(shown) << Shown(form->eMsn);
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_TRUE(JobParams("CreateNFCe").empty());
    EXPECT_EQ(Remaining.Format("0.00"), "10,00");
}

// After a refused card the operator is told another form can be chosen, and the focus is on
// the payment-form list with nothing picked: cash is a Home and Enter away. The outcome
// panel keeps the card's network and NSU beside the NFC-e's protocol.
TEST_F(PDVTEFTest, ARefusedCardLeavesTheFocusOnThePaymentFormsForAnother) {
    StartClient("CRT refuse operador=SALDO_INSUFICIENTE\nCRT ok nsu=000777 rede=REDE\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PickPaymentForm(1);
    Press("eBandeira", Qt::Key_Home);
    Press("eBandeira", Qt::Key_Return);
    Type("eValor", "4,00");
    Press("eValor", Qt::Key_Return);
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    ASSERT_FALSE(dialogs.Messages().empty());
    EXPECT_TRUE(Has(dialogs.Messages().back(), "outra forma de pagamento"))
        << dialogs.Messages().back();
    EXPECT_EQ(Shown(form->eDisplay), "Transação Negada");
    Focused("ePagamento");
    EXPECT_EQ(form->ePagamento->currentIndex(), -1);

    // Another card, then cash for the rest.
    PickPaymentForm(1);
    Press("eBandeira", Qt::Key_Home);
    Press("eBandeira", Qt::Key_Return);
    Type("eValor", "4,00");
    Press("eValor", Qt::Key_Return);
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 1);
    EXPECT_TRUE(Has(Shown(form->eDisplay), "[NSU:000777][Rede:REDE]")) << Shown(form->eDisplay);
    PickPaymentForm(0);
    Type("eValor", "6,00");
    Press("eValor", Qt::Key_Return);
    ASSERT_TRUE(NFCeIssued) << Shown(form->eDisplay);
    const std::string memo = form->eMemo->toPlainText().toStdString();
    EXPECT_TRUE(Has(memo, "Protocolo: ")) << memo;
    EXPECT_TRUE(Has(memo, "Rede: REDE - NSU: 000777")) << memo;
}

// The network the TEF client reports names the card issuer whose CNPJ goes with the
// payment; a network the issuer table does not hold takes the first enabled issuer's.
TEST_F(PDVTEFTest, TheCardsNetworkCNPJIsThatOfTheNetworkTheClientReported) {
    StartClient("CRT ok nsu=000001 rede=REDE\nCRT ok nsu=000002 rede=GETNET\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "4,00");
    PayByCard(2, 0, "6,00");
    ASSERT_TRUE(NFCeIssued) << Shown(form->eDisplay);
    const Json payments = JobParams("CreateNFCe").back()["payment"];
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0]["cNPJ"], "01425787000104"); // Rede
    EXPECT_EQ(payments[1]["cNPJ"], "01027058000191"); // none matches: Cielo, the first
}

TEST_F(PDVTEFTest, TwoCardsOrACardAndCashAreEachConfirmedOnce) {
    StartClient("CRT ok nsu=000001\nCRT ok nsu=000002\nCRT ok nsu=000003\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "4,00");
    PayByCard(2, 1, "6,00");
    ASSERT_TRUE(NFCeIssued);
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 2);
    ASSERT_EQ(Received("CNF").size(), 2u);
    EXPECT_TRUE(Has(Received("CNF")[0], "012-000 = 000001"));
    EXPECT_TRUE(Has(Received("CNF")[1], "012-000 = 000002"));
    const Json payments = JobParams("CreateNFCe").back()["payment"];
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0]["aut"], "1");
    EXPECT_EQ(payments[1]["aut"], "2");
    EXPECT_EQ(payments[1]["payment"], "fpCartaoDebito");
    Click(form->btClose);

    SaleOfTen();
    PayByCard(1, 0, "4,00");
    PayCash(*form, "6,00");
    ASSERT_TRUE(NFCeIssued);
    EXPECT_EQ(Received("CNF").size(), 3u);
    EXPECT_EQ(Received("CRT").size(), 3u);
    EXPECT_TRUE(Received("CNC").empty());
}

TEST_F(PDVTEFTest, AdministrativeFunctionsFromTheMenuAndF8AlsoAfterAPayment) {
    StartClient("CRT ok nsu=000123\nADM ok lines=2\nADM ok lines=2\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "10,00");
    ASSERT_TRUE(NFCeIssued);
    Click(form->btClose);

    std::vector<std::string> texts;
    handler.OnResponse = [&](THandleTEF&, const std::string& text) {
        texts.push_back(text);
        form->ShowTEFResponse(text);
    };
    Press("eCodigo", Qt::Key_F8);
    EXPECT_EQ(Received("ADM").size(), 1u);
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE") << "the status line comes back";
    bool receipt = false;
    for (const std::string& text : texts)
        receipt = receipt || text.rfind("GERENCIAL:", 0) == 0;
    EXPECT_TRUE(receipt) << "the receipt went to the simulated printer";
    EXPECT_EQ(texts.back(), "Administrativo TEF");

    form->FunesAdministrativasTEF1->trigger();
    EXPECT_EQ(Received("ADM").size(), 2u);
    EXPECT_TRUE(Received("NCN").empty()) << "no receipt failed";
    EXPECT_EQ(Received("CNF").size(), 3u);
    texts.clear();
    handler.OnResponse = [screen = form.get()](THandleTEF&, const std::string& text) {
        screen->ShowTEFResponse(text);
    };
}

// A card is confirmed only once the NFC-e is issued: a failed issue keeps it pending for
// "Tentar Novamente", and a sale given up (Fechar, F4, leaving the screen) undoes it (NCN),
// the operator told its network, NSU and value.
TEST_F(PDVTEFTest, ACardOfASaleWhoseIssueFailsIsUndoneWhenTheSaleIsGivenUp) {
    StartClient("CRT ok nsu=000123 rede=CIELO\nCRT ok nsu=000456 rede=REDE\n");
    const Json refused = {{"stat", 539}, {"motive", "Rejeição: Duplicidade de NF-e"}};
    StartServices(Scripted("CreateNFCe", Json::array({refused, refused}), TEFSeed()),
                  "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "10,00");
    ASSERT_FALSE(NFCeIssued);
    EXPECT_TRUE(Received("CNF").empty()) << "no confirmation before the issue";
    EXPECT_TRUE(Received("NCN").empty()) << "the card waits for \"Tentar Novamente\"";
    Click(form->btPrint); // "Tentar Novamente", refused again
    ASSERT_FALSE(NFCeIssued);
    EXPECT_TRUE(Received("NCN").empty());
    Click(form->btClose);
    ASSERT_EQ(Received("NCN").size(), 1u);
    EXPECT_TRUE(Has(Received("NCN")[0], "012-000 = 000123"));
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_TRUE(Received("CNC").empty()) << "an unconfirmed card is undone, not cancelled";
    EXPECT_EQ(LastMessage(), "A NFC-e desta venda não foi emitida.\n\nCartões desfeitos no "
                             "TEF:\nRede: CIELO  NSU: 000123  Valor: R$ 10,00");

    // F4 after a card that paid part of the sale.
    SaleOfTen();
    PayByCard(1, 0, "4,00");
    ASSERT_EQ(form->tbPagamentos.RecordCount(), 1);
    dialogs.QueueYes(); // "Deseja desistir da venda?"
    Press("ePagamento", Qt::Key_F4);
    ASSERT_EQ(Received("NCN").size(), 2u);
    EXPECT_TRUE(Has(Received("NCN")[1], "012-000 = 000456"));
    EXPECT_TRUE(Has(LastMessage(), "Cartões desfeitos no TEF:\nRede: REDE  NSU: 000456  Valor: "
                                   "R$ 4,00"))
        << LastMessage();
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
}

TEST_F(PDVTEFTest, LeavingTheScreenInTheMiddleOfASaleUndoesItsCards) {
    StartClient("CRT ok nsu=000789 rede=CIELO\n");
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    SaleOfTen();
    PayByCard(1, 0, "4,00");
    ASSERT_EQ(form->tbPagamentos.RecordCount(), 1);
    form->hide();
    form.reset();
    ASSERT_EQ(Received("NCN").size(), 1u);
    EXPECT_TRUE(Has(Received("NCN")[0], "012-000 = 000789"));
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_TRUE(Has(LastMessage(), "Rede: CIELO  NSU: 000789  Valor: R$ 4,00")) << LastMessage();
}

// The issue's answer is lost: nobody knows whether the NFC-e exists, so giving the sale up
// neither confirms nor undoes its card. It stays on disk, the operator told the number to
// check; the next opening of the screen finds the NFC-e issued and confirms the card once.
TEST_F(PDVTEFTest, ACardOfASaleWhoseIssueAnswerIsLostIsKeptAndConfirmedAtTheNextOpening) {
    StartClient("CRT ok nsu=000321 rede=CIELO\n");
    StartBehindProxy();
    Open();
    SaleOfTen();
    ASSERT_EQ(NFCeNumber, 103);
    proxy->Arm(TFaultProxy::TFault::DropAfterRequest, "CreateNFCe");
    PayByCard(1, 0, "10,00");
    ASSERT_TRUE(proxy->WaitTriggered(std::chrono::seconds(30)));
    ASSERT_FALSE(NFCeIssued);
    ASSERT_EQ(SaleOutcomeOf(form->SaleKey).Fate, TSaleFate::Unsettled);

    // Given up while the service still cannot be heard.
    proxy->Arm(TFaultProxy::TFault::DropAfterRequest, "CreateNFCe");
    dialogs.QueueYes(); // "Deseja desistir da venda?"
    PressInFocus(Qt::Key_F4);
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_TRUE(Received("NCN").empty());
    EXPECT_TRUE(Received("CNC").empty());
    const std::string told = LastMessage();
    EXPECT_TRUE(Has(told, "Não se sabe ainda se a NFC-e Nº 103 desta venda foi emitida")) << told;
    EXPECT_TRUE(Has(told, "Rede: CIELO  NSU: 000321  Valor: R$ 10,00")) << told;
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    form->hide();
    form.reset(); // leaving the screen does not settle it either
    EXPECT_TRUE(Received("NCN").empty());
    EXPECT_TRUE(Received("CNF").empty());
    EXPECT_TRUE(BackendWrites("POST", "/system/1007/loja01/nfce").empty());

    // The service answers again: the next opening settles the attempt, then the card.
    Open();
    ASSERT_EQ(Received("CNF").size(), 1u);
    EXPECT_TRUE(Has(Received("CNF")[0], "012-000 = 000321"));
    EXPECT_TRUE(Received("NCN").empty());
    EXPECT_TRUE(Received("CNC").empty());
    const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Element(records[0])["number"], 103);
    EXPECT_TRUE(Has(LastMessage(), "Cartões confirmados no TEF:\nRede: CIELO  NSU: 000321  "
                                   "Valor: R$ 10,00"))
        << LastMessage();
    EXPECT_TRUE(JournalEntries().empty());

    form->hide();
    form.reset();
    Open(); // nothing is confirmed or recorded twice
    EXPECT_EQ(Received("CNF").size(), 1u);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

// The issue's answer is lost, and the sale given up once the service answers again: the
// attempt is settled first, and its NFC-e found issued has the card confirmed, not undone.
TEST_F(PDVTEFTest, ACardOfASaleGivenUpAfterALostAnswerIsConfirmedWhenTheNFCeWasIssued) {
    StartClient("CRT ok nsu=000654 rede=REDE\n");
    StartBehindProxy();
    Open();
    SaleOfTen();
    proxy->Arm(TFaultProxy::TFault::DropAfterRequest, "CreateNFCe");
    PayByCard(1, 0, "10,00");
    ASSERT_TRUE(proxy->WaitTriggered(std::chrono::seconds(30)));
    ASSERT_FALSE(NFCeIssued);

    dialogs.QueueYes(); // "Deseja desistir da venda?"
    PressInFocus(Qt::Key_F4);
    ASSERT_EQ(Received("CNF").size(), 1u);
    EXPECT_TRUE(Has(Received("CNF")[0], "012-000 = 000654"));
    EXPECT_TRUE(Received("NCN").empty());
    const std::string told = LastMessage();
    EXPECT_TRUE(Has(told, "A NFC-e Nº 103 desta venda foi emitida.")) << told;
    EXPECT_TRUE(Has(told, "Cartões confirmados no TEF:\nRede: REDE  NSU: 000654  Valor: R$ "
                          "10,00  NFC-e: 103"))
        << told;
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
    EXPECT_TRUE(JournalEntries().empty());
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
}

TEST_F(PDVTEFTest, IntegratedWithoutTheTEFFolderRefusesTheCardWithTheHandlersMessage) {
    StartServices(TEFSeed(), "TEF=INTEGRADO\r\n");
    Open();
    EXPECT_FALSE(form->FunesAdministrativasTEF1->isEnabled());
    SaleOfTen();
    PayByCard(1, 0, "10,00");
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"TEF não inicializado."});
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_EQ(Remaining.Format("0.00"), "10,00");
}

TEST_F(PDVTEFTest, AJobServiceThatRefusesTheTEFConfigurationLeavesTheScreenWithoutTEF) {
    fs::create_directories(TEFFolder());
    const Json failure = {{"httpStatus", 500}, {"body", "falha"}};
    StartServices(Scripted("Config", Json::array({failure}), TEFSeed()), "TEF=INTEGRADO\r\n");
    Open();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_TRUE(Has(dialogs.Messages()[0], "Não foi possível obter a configuração TEF do serviço "
                                           "DFe em 127.0.0.1:"))
        << dialogs.Messages()[0];
    EXPECT_TRUE(Has(dialogs.Messages()[0], "status HTTP 500"));
    EXPECT_FALSE(form->FunesAdministrativasTEF1->isEnabled());
}

} // namespace
