#include "PDVFixture.h"

#include "platform/Exceptions.h"
#include "ui/TableModel.h"

#include <cmath>

namespace {

using Json = nlohmann::json;

class PDVPaymentTest : public PDVFixture {
protected:
    // A sale of 100,00 (ten items at 10,00) in its payment stage.
    std::unique_ptr<TformPDV> SaleOfHundred() {
        auto form = OpenScreen();
        AddItem(*form, 4, 10);
        // The answer has to wait in the queue before F3, because the key handler asks the question
        // while it runs.
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        form->FormKeyDown(Key::F3);
        // An EXPECT and not an ASSERT: the fatal macros return without a value, which does not
        // compile in a function that returns the form.
        EXPECT_EQ(Shown(form->eValor), "100,00");
        return form;
    }

    struct Row {
        int id;
        std::string nome, bandeira;
        double valor;
        std::string autorizacao;
        int parcelas;
        std::string rede;
        int numero;
        // Compares member by member, the double included, so a value has to match exactly and not
        // just within a tolerance.
        bool operator==(const Row&) const = default;
    };
    // Moves the table's own cursor past the last row, so no current row is left for the caller to
    // rely on.
    static std::vector<Row> Rows(TMemTable& table) {
        std::vector<Row> rows;
        for (table.First(); !table.Eof(); table.Next())
            rows.push_back(
                {table.FieldByName("id").AsInteger(), table.FieldByName("Nome").AsString(),
                 table.FieldByName("Bandeira").AsString(), table.FieldByName("Valor").AsFloat(),
                 table.FieldByName("Autorizacao").AsString(),
                 table.FieldByName("Parcelas").AsInteger(), table.FieldByName("Rede").AsString(),
                 table.FieldByName("NumeroNFCE").AsInteger()});
        return rows;
    }
    // Counts jobs sent, not documents issued: a sale whose number 103 is already taken goes out
    // again as 104 and counts as 2.
    size_t Issues() const { return JobParams("CreateNFCe").size(); }

    // A card form and brand (-1: none) picked in their lists, the value typed, Enter.
    static void CardValue(TformPDV& form, int formIndex, int brandIndex, const char* value) {
        ActiveFor(form, "ePagamento");
        PickPaymentForm(formIndex);
        // Home puts the list on its first brand and each Down moves one further, so index 1 is
        // Home and one Down. With -1 the list keeps whatever it had, and only Enter is pressed.
        if (brandIndex >= 0) {
            Press("eBandeira", Qt::Key_Home);
            for (int i = 0; i < brandIndex; ++i)
                Press("eBandeira", Qt::Key_Down);
        }
        Press("eBandeira", Qt::Key_Return);
        Type("eValor", value);
        Press("eValor", Qt::Key_Return);
    }
};

TEST_F(PDVPaymentTest, CashAboveTheTotalGivesChangeAndIssues) {
    StartServices();
    auto form = SaleOfHundred();
    PayCash(*form, "150,00");
    // The row holds the 100,00 owed, not the 150,00 handed over, and keeps number 103 although the
    // document goes out as 104.
    EXPECT_EQ(Rows(form->tbPagamentos),
              (std::vector<Row>{{1, "DINHEIRO", "", 100.0, "", 0, "", 103}}));
    // 100,00 less 150,00 leaves -50,00. The sign is kept here as the change, while the value box
    // stops at 0,00.
    EXPECT_EQ(Remaining.Format("0.00"), "-50,00");
    EXPECT_EQ(Shown(form->eValor), "0,00");
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"Valor do troco: R$ 50,00"}));
    EXPECT_EQ(Issues(), 2u); // 103 is taken in the stand-in, 104 is issued
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
}

TEST_F(PDVPaymentTest, PartialCashLeavesTheRestToPay) {
    StartServices();
    auto form = SaleOfHundred();
    PayCash(*form, "30,00");
    EXPECT_EQ(Remaining.Format("0.00"), "70,00");
    EXPECT_EQ(Shown(form->eValor), "70,00");
    // No form of payment stays selected, so the next payment has to pick its own.
    EXPECT_EQ(form->ePagamento->currentIndex(), -1);
    EXPECT_EQ(Issues(), 0u);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(PDVPaymentTest, AZeroValueIsNoPayment) {
    StartServices();
    auto form = SaleOfHundred();
    const std::string refused =
        "Informe o valor do pagamento: um pagamento de 0,00 não é registrado.";
    PayCash(*form, "0,00");
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_EQ(Remaining.Format("0.00"), "100,00");
    EXPECT_EQ(Shown(form->eValor), "100,00");
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{refused}));
    EXPECT_EQ(Issues(), 0u);
    // Focus stays on the value and the form of payment stays chosen, which is why the next lines
    // only type an amount and press Enter.
    Focused("eValor");

    // The rest paid, the issue goes out with the one payment.
    Type("eValor", "100,00");
    Press("eValor", Qt::Key_Return);
    EXPECT_EQ(Rows(form->tbPagamentos),
              (std::vector<Row>{{1, "DINHEIRO", "", 100.0, "", 0, "", 103}}));
    ASSERT_TRUE(NFCeIssued);
    // The refused 0,00 left nothing behind that would travel with the job.
    EXPECT_EQ(JobParams("CreateNFCe").back()["payment"].size(), 1u);
}

TEST_F(PDVPaymentTest, WithNothingToPayEnterIssuesWithoutAPaymentRow) {
    StartServices();
    auto form = OpenScreen();
    dialogs.QueueNo();    // "Deseja identificar o vendedor?"
    form->Label15Click(); // a sale of 0,00
    // The same 0,00 that is refused while 100,00 is owed passes here, since nothing remains to be
    // paid.
    PayCash(*form, "0,00");
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(Issues(), 2u); // 103 taken, 104 issued
    EXPECT_TRUE(NFCeIssued);
}

TEST_F(PDVPaymentTest, CardThenCashIssuesAfterTheSecondPayment) {
    StartServices();
    auto form = SaleOfHundred();
    // The last two arguments are the network's place in the dialog's list and the instalments.
    // They come back in the row as 01425787000104 and 2.
    PayCard(*form, 1, 0, "60,00", "000123", 1, "2");
    // 40,00 is still owed, so no job may have gone out yet.
    EXPECT_EQ(Issues(), 0u);
    PayCash(*form, "40,00");
    EXPECT_EQ(Rows(form->tbPagamentos),
              (std::vector<Row>{
                  {1, "CARTÃO DE CRÉDITO", "VISA", 60.0, "000123", 2, "01425787000104", 103},
                  {2, "DINHEIRO", "", 40.0, "", 0, "", 103}}));
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(Issues(), 2u);
    EXPECT_TRUE(NFCeIssued);
    // The card's network CNPJ is that of the network picked in the card dialog (Rede), not
    // the first enabled issuer's (Cielo).
    const Json payments = JobParams("CreateNFCe").back()["payment"];
    // Fatal, because the lines below index both payments.
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0]["cNPJ"], "01425787000104");
    EXPECT_EQ(payments[1]["cNPJ"], "");
}

TEST_F(PDVPaymentTest, ManySmallAmountsAddUpToTheCent) {
    StartServices();
    auto form = OpenScreen();
    // 37 x 0,99 is 36,63 and 23 x 3,30 is 75,90, together 112,53 over 60 lines. Amounts like 0,99
    // have no exact binary form, so a sum that drifts would show here.
    for (int i = 0; i < 37; ++i)
        AddItem(*form, 6, 1); // 0,99
    for (int i = 0; i < 23; ++i)
        AddItem(*form, 8, 3); // 3 x 1,10
    EXPECT_EQ(Shown(form->eTotalCupom), "112,53");
    EXPECT_TRUE(form->eCupom->toPlainText().endsWith("060 8 Pirulito 3 1,10 3,30"));
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    form->FormKeyDown(Key::F3);
    EXPECT_EQ(Shown(form->eValor), "112,53");

    PayCash(*form, "50,00");
    // 112,53 less 50,00 is 62,53, and the card's 60,00 then leaves 2,53. The last 5,00 covers that
    // and gives 2,47 back.
    EXPECT_EQ(Shown(form->eValor), "62,53");
    PayCard(*form, 1, 0, "60,00", "1");
    EXPECT_EQ(Shown(form->eValor), "2,53");
    EXPECT_EQ(Remaining.Format("0.00"), "2,53");
    PayCash(*form, "5,00");
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"Valor do troco: R$ 2,47"}));
    EXPECT_EQ(Remaining.Format("0.00"), "-2,47");
    EXPECT_TRUE(NFCeIssued);

    const Json param = JobParams("CreateNFCe").back();
    ASSERT_EQ(param["products"].size(), 60u);
    // Each line is rounded to a whole cent before it is added, so the total is an exact integer
    // and not a sum of doubles.
    int64_t productCents = 0;
    for (const Json& product : param["products"])
        productCents +=
            std::llround(product["ammount"].get<int>() * product["price"].get<double>() * 100);
    EXPECT_EQ(productCents, 11253);
    const Json& payments = param["payment"];
    ASSERT_EQ(payments.size(), 3u);
    EXPECT_EQ(payments[0]["value"], 50.0);
    EXPECT_EQ(payments[1]["value"], 60.0);
    // The last cash payment is sent as the 2,53 owed, not the 5,00 handed over. The exact
    // comparison also catches a residue that subtracting doubles could leave.
    EXPECT_EQ(payments[2]["value"], 2.53);
    const auto records = BackendWrites("POST", "/system/1007/loja01/nfce");
    // One record for the whole sale, worth its total of 112,53 and not the 115,00 the customer
    // handed over.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Element(records[0])["value"], 112.53);
}

TEST_F(PDVPaymentTest, F3AgainDuringThePaymentsKeepsWhatWasPaid) {
    StartServices();
    auto form = SaleOfHundred();
    PayCash(*form, "30,00");
    dialogs.QueueNo(); // asked again: the default seller is no identified one
    form->FormKeyDown(Key::F3);
    // Entering the stage a second time must not put the full 100,00 back: the 30,00 already paid
    // still counts.
    EXPECT_EQ(Shown(form->eValor), "70,00");
    EXPECT_EQ(Remaining.Format("0.00"), "70,00");
    PayCash(*form, "70,00");
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_TRUE(NFCeIssued);
    const Json param = JobParams("CreateNFCe").back();
    double sent = 0;
    for (const Json& payment : param["payment"])
        sent += payment["value"].get<double>();
    EXPECT_DOUBLE_EQ(sent, 100.0);
}

TEST_F(PDVPaymentTest, CardValueAboveWhatRemainsIsRefused) {
    StartServices();
    auto form = SaleOfHundred();
    // One cent over is enough to be refused. Cash may exceed what is owed and give change, a card
    // may not.
    CardValue(*form, 2, 1, "100,01");
    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{
                  "O valor digitado está superior ao valor do cupom para pagamento com cartão!"}));
    EXPECT_EQ(Shown(form->eValor), "100,00");
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);

    Type("eValor", "100,01"); // over the proposed 100,00, then out of the box
    // Leaving the box with Tab runs the same check as Enter, so a second message appears and the
    // proposed value returns.
    Press("eValor", Qt::Key_Tab);
    EXPECT_EQ(dialogs.Messages().size(), 2u);
    EXPECT_EQ(Shown(form->eValor), "100,00");
}

TEST_F(PDVPaymentTest, CardWithoutBrandIsRefused) {
    StartServices();
    auto form = SaleOfHundred();
    CardValue(*form, 1, -1, "50,00");
    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{"Favor selecionar a bandeira do cartão!"}));
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
}

TEST_F(PDVPaymentTest, CancelledOrUnreadableCardDataRecordsNothing) {
    StartServices();
    auto form = SaleOfHundred();
    // The handler runs when the card dialog opens, so it is queued first. The cast to a reference
    // throws if some other window opens instead.
    dialogs.QueueModal(
        [](QDialog& window) { dynamic_cast<TFormPOS&>(window).btCancelar->click(); });
    CardValue(*form, 1, 0, "50,00");
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);

    // Each case has one wrong field, so the refusal can be traced to it: letters as authorization,
    // no authorization, letters as instalments.
    for (const auto& [authorization, instalments] :
         {std::pair<std::string, std::string>{"ABC", "1"}, {"", "1"}, {"123", "x"}}) {
        // Captured by value, so the handler owns its strings whenever the dialog gets to run it.
        dialogs.QueueModal([=](QDialog& window) {
            auto& pos = dynamic_cast<TFormPOS&>(window);
            pos.eAutorizacao->setText(QString::fromStdString(authorization));
            pos.eParcelas->setText(QString::fromStdString(instalments));
            pos.eRede->setCurrentIndex(0);
            pos.btOK->click();
        });
        // The dialog refuses the data and stays open; the driver leaves it with Cancel.
        EXPECT_FALSE(form->CardPayment(50)) << authorization << instalments;
        EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    }
    // One cancelled and three refused attempts, and still nothing is deducted.
    EXPECT_EQ(Remaining.Format("0.00"), "100,00");
}

TEST_F(PDVPaymentTest, IntegratedTEFWithoutAPreparedHandlerRecordsNoCardPayment) {
    StartServices(Seed(), "TEF=integrado\r\n");
    auto form = SaleOfHundred();
    // No card dialog is queued here: with the integrated setting the attempt ends in a message
    // instead.
    CardValue(*form, 1, 0, "50,00");
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"TEF não inicializado."});
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 0);
    EXPECT_EQ(Remaining.Format("0.00"), "100,00");
}

TEST_F(PDVPaymentTest, BrandListAndPanelMoves) {
    StartServices();
    auto form = SaleOfHundred();
    EXPECT_EQ(form->eBandeira->count(), 2); // the enabled brands
    EXPECT_EQ(form->eBandeira->itemText(0).toStdString(), "VISA");
    // Already set before a card is chosen. The card then cash test shows that a payment carries
    // the network picked in the dialog instead.
    EXPECT_EQ(CardIssuerCNPJ, "01027058000191");
    form->ePagamento->setCurrentIndex(0);
    form->eBandeira->setCurrentIndex(1);
    // Setting the index from code does not move the focus, so the test calls the leave handler
    // itself.
    form->ePagamentoExit();
    // Index -1 is no selection: a brand picked earlier cannot stay with a form of payment that
    // takes none.
    EXPECT_EQ(form->eBandeira->currentIndex(), -1);
    EXPECT_FALSE(form->eBandeira->isEnabled());
    form->ePagamento->setCurrentIndex(2);
    form->ePagamentoExit();
    EXPECT_TRUE(form->eBandeira->isEnabled());
}

TEST_F(PDVPaymentTest, ObservationsReplacedOnlyWhenConfirmed) {
    StartServices();
    auto form = SaleOfHundred();
    dialogs.QueueInput("Entregar no balcão");
    form->SpeedButton1Click();
    EXPECT_EQ(Observations, "Entregar no balcão");
    // Cancelling is not the same as confirming an empty text: the earlier observations stay.
    dialogs.QueueInputCancel();
    form->SpeedButton1Click();
    EXPECT_EQ(Observations, "Entregar no balcão");
    EXPECT_EQ(dialogs.AllShown().back().caption, "Inserir Observações");
    EXPECT_EQ(dialogs.AllShown().back().text, "Observações");
}

} // namespace
