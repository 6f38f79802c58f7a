// An issue whose answer never reaches the sale screen (the connection cut, the operator who
// stopped waiting) is found out from the journal before anything else is issued.

#include "PDVFixture.h"

#include "FaultProxy.h"
#include "app/IssueJournal.h"
#include "app/PendingWrites.h"

#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace {

using Json = nlohmann::json;
using TFault = TFaultProxy::TFault;

class PDVJournalTest : public PDVFixture {
protected:
    // The services with no number taken, the job service reached through the proxy.
    void StartBehindProxy() {
        Json seed = Seed();
        seed["jobs"].erase("takenNumbers");
        StartServices(seed);
        proxy = std::make_unique<TFaultProxy>("127.0.0.1", 0, "127.0.0.1", services->JobsPort());
        drive.WriteIni(StringReplaceAll(drive.ReadIni(),
                                        "Port=" + std::to_string(services->JobsPort()) + "\r\n",
                                        "Port=" + std::to_string(proxy->Port()) + "\r\n"));
        FinalizeConfig();
        GetConfig();
    }

    // A sale of 10,00 in its payment stage under 103.
    std::unique_ptr<TformPDV> SaleInPayment() {
        auto form = OpenScreen();
        SaleOfTen();
        EXPECT_EQ(NFCeNumber, 103);
        return form;
    }

    std::vector<int> Numbers() const {
        std::vector<int> numbers;
        for (const Json& param : JobParams("CreateNFCe"))
            numbers.push_back(param["number"].get<int>());
        return numbers;
    }

    // After the lost answer: Enter settles 103 as this sale's document and records it once.
    void EnterFindsTheSaleIssued(TformPDV& form) {
        EXPECT_EQ(Shown(form.eDisplay), "NFC-e Nº 103 NÃO EMITIDA! ENTER PARA TENTAR NOVAMENTE");
        EXPECT_EQ(SaleOutcomeOf(form.SaleKey).Fate, TSaleFate::Unsettled);
        ActiveFor(form, "eValor");
        Press("eValor", Qt::Key_Return);
        EXPECT_EQ(Numbers(), (std::vector<int>{103, 103}));
        EXPECT_TRUE(NFCeIssued);
        EXPECT_EQ(Shown(form.eDisplay), "NFC-e 103 AUTORIZADA COM SUCESSO!");
        // Issued and recorded, its cards (none here) settled: the journal forgets the sale.
        EXPECT_TRUE(JournalEntries().empty());
        const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Element(records[0])["number"], 103);
        EXPECT_EQ(Element(records[0])["key"], AccessKey);
        EXPECT_FALSE(Element(records[0])["protocol"].get<std::string>().empty());
        EXPECT_TRUE(PendingWrites().empty());

        Click(form.btClose);
        EXPECT_TRUE(JournalEntries().empty());
        EXPECT_EQ(SaleOutcomeOf(form.SaleKey).Fate, TSaleFate::NotIssued);
    }

    int NumbersOf103() const {
        const std::vector<int> numbers = Numbers();
        return static_cast<int>(std::count(numbers.begin(), numbers.end(), 103));
    }

    std::unique_ptr<TFaultProxy> proxy;
};

TEST_F(PDVJournalTest, ADroppedConnectionAfterTheIssueIsFoundOutAndRecordedOnce) {
    StartBehindProxy();
    auto form = SaleInPayment();
    proxy->Arm(TFault::DropAfterRequest, "CreateNFCe");
    ActiveFor(*form, "ePagamento");
    PickPaymentForm(0);
    Press("eValor", Qt::Key_Return);
    ASSERT_TRUE(proxy->WaitTriggered(std::chrono::seconds(30)));
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string told = dialogs.Messages()[0];
    EXPECT_NE(told.find("O serviço DFe em http://127.0.0.1:"), std::string::npos) << told;
    EXPECT_NE(told.find("não respondeu à emissão da NFC-e Nº 103"), std::string::npos) << told;
    EXPECT_EQ(told.find("rewind"), std::string::npos) << told; // libcurl's text is logged only
    EXPECT_FALSE(NFCeIssued);
    EXPECT_TRUE(BackendWrites("POST", "/nfce").empty());
    EnterFindsTheSaleIssued(*form);
}

TEST_F(PDVJournalTest, TheOperatorMayStopWaitingAndTheAttemptIsSettledLater) {
    StartBehindProxy();
    auto form = SaleInPayment();
    proxy->Arm(TFault::HoldAnswer, "CreateNFCe");
    const int kept = StopWaitingAfterSeconds;
    StopWaitingAfterSeconds = 0;
    // Escape, pressed while the issue waits, once the service has issued.
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (!proxy->WaitTriggered(std::chrono::seconds(0)))
            return;
        escape.stop();
        QCoreApplication::postEvent(
            QApplication::focusWidget(),
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    escape.start(0);
    ActiveFor(*form, "ePagamento");
    PickPaymentForm(0);
    Press("eValor", Qt::Key_Return);
    StopWaitingAfterSeconds = kept;
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string told = dialogs.Messages()[0];
    EXPECT_NE(told.find("emissão da NFC-e Nº 103 foi interrompida"), std::string::npos) << told;
    EXPECT_NE(told.find("ela fica anotada e será conferida"), std::string::npos) << told;
    proxy->Release();
    EXPECT_FALSE(NFCeIssued);
    EnterFindsTheSaleIssued(*form);
}

TEST_F(PDVJournalTest, TheListOpenSettlesAnAttemptOfASaleLeftWithoutItsAnswer) {
    StartBehindProxy();
    auto form = SaleInPayment();
    proxy->Arm(TFault::DropAfterRequest, "CreateNFCe");
    ActiveFor(*form, "ePagamento");
    PickPaymentForm(0);
    Press("eValor", Qt::Key_Return);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    dialogs.QueueYes(); // "Deseja desistir da venda?"
    form->FormKeyDown(Key::F4);
    form.reset();
    EXPECT_EQ(JournalEntries().size(), 1u);

    TFormPrincipal list; // as the host opens it after the sale screen
    list.PopulateIssuer();
    list.GetSalers();
    list.SetDates(EncodeDate(2019, 3, 1), EncodeDate(2019, 3, 31));
    list.GetNFCe();
    int listed = 0;
    for (list.tbNFCe.First(); !list.tbNFCe.Eof(); list.tbNFCe.Next())
        listed += list.tbNFCe.FieldByName("Numero").AsInteger() == 103;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
    EXPECT_EQ(BackendWrites("PATCH", "/system/1008/suporte/DFeConfig/7").size(), 1u);
    EXPECT_EQ(Numbers(), (std::vector<int>{103, 103}));
    // The sale's outcome waits in the journal for its cards.
    ASSERT_EQ(JournalEntries().size(), 1u);
    EXPECT_EQ(JournalEntries()[0].State, JournalState::Recorded);

    auto next = OpenScreen(); // the next sale takes the next number
    SaleOfTen();
    EXPECT_EQ(NFCeNumber, 104);
}

TEST_F(PDVJournalTest, ANumberTakenByAnotherDocumentIsNotTakenForTheAttempts) {
    StartBehindProxy();
    auto form = SaleInPayment();
    PayCash(*form, "10,00"); // 103 issued for this sale
    ASSERT_TRUE(NFCeIssued);
    Click(form->btClose);
    // The attempt of another sale under 103 whose answer never came; it sold something else.
    TIssueEntry other;
    other.SaleKey = NewSaleKey();
    other.Number = 103;
    other.Sale = CurrentSaleContext();
    Json param = JobParams("CreateNFCe").back();
    param["products"][0]["ammount"] = 3;
    other.Param = param.dump();
    JournalAttempt(other);

    EXPECT_TRUE(ResolvePendingAttempts().empty());
    EXPECT_EQ(NumbersOf103(), 2);
    EXPECT_EQ(SaleOutcomeOf(other.SaleKey).Fate, TSaleFate::NotIssued);
    EXPECT_TRUE(JournalEntries().empty());
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);
}

} // namespace
