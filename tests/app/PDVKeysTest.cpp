// The sale screen driven the way an operator drives it: keys typed into whatever box has the
// focus, buttons clicked with the mouse.

#include "PDVFixture.h"

#include <QTimer>

namespace {

class PDVKeysTest : public PDVFixture {
protected:
    void TearDown() override {
        if (form)
            form->hide();
        form.reset();
        PDVFixture::TearDown();
    }

    void Open() {
        form = OpenScreen();
        ASSERT_TRUE(ShowActive(*form));
    }

    // Cash for what remains, typed as an operator does.
    void PayCashByKeys() {
        Press("ePagamento", Qt::Key_Down);
        Press("ePagamento", Qt::Key_Return);
        Press("eValor", Qt::Key_Return);
    }

    // Another window is active for a moment (a question, a dialog), then the screen again.
    void SwitchAwayAndBack() {
        QWidget other;
        ASSERT_TRUE(ShowActive(other));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The boxes the screen empties between items and sales keep no undo steps.
    void ExpectNoUndoHistory() {
        for (QLineEdit* box : {form->eCodigo, form->eQuantidade, form->ePreco, form->eTotalItem})
            EXPECT_FALSE(box->isUndoAvailable()) << box->objectName().toStdString();
        EXPECT_FALSE(form->eCupom->document()->isUndoAvailable());
    }

    std::unique_ptr<TformPDV> form;
};

TEST_F(PDVKeysTest, OneWholeSaleByKeys) {
    StartServices();
    dialogs.QueueNo(); // "Deseja identificar o vendedor?", at F3
    Open();
    Type("eCodigo", "1");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eDisplay), "Café Torrado 500g");
    Type("eQuantidade", "2");
    Press("eQuantidade", Qt::Key_Return);
    Press("ePreco", Qt::Key_Return);
    Press("eTotalItem", Qt::Key_Return);
    Type("eCodigo", "2");
    Press("eCodigo", Qt::Key_Return);
    Press("eQuantidade", Qt::Key_Return);
    Press("ePreco", Qt::Key_Return);
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eTotalCupom), "45,30");
    EXPECT_EQ(Shown(form->eItens), "2");
    ExpectNoUndoHistory();

    Press("eCodigo", Qt::Key_F3);
    EXPECT_EQ(Shown(form->eDisplay), "EM PAGAMENTO");
    EXPECT_EQ(Shown(form->eValor), "45,30");
    Press("ePagamento", Qt::Key_Down);
    EXPECT_EQ(form->ePagamento->currentText().toStdString(), PaymentCash);
    Press("ePagamento", Qt::Key_Return);
    Press("eValor", Qt::Key_Return);

    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
    EXPECT_FALSE(form->pMensagem->isHidden());
    const auto params = JobParams("CreateNFCe");
    ASSERT_EQ(params.size(), 2u); // 103 is taken in the stand-in
    EXPECT_EQ(params[1]["products"][0]["ammount"], 2);
    EXPECT_EQ(params[1]["payment"][0]["value"], 45.3);
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 1u);

    Click(form->btClose);
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    EXPECT_TRUE(form->pMensagem->isHidden());
    EXPECT_TRUE(form->pPagamento->isHidden());
    Focused("eCodigo");
    ExpectNoUndoHistory();
    Press("eCodigo", Qt::Key_Z, Qt::ControlModifier); // nothing of the sale comes back
    EXPECT_EQ(Shown(form->eCodigo), "");
}

// A box that gets the focus with text in it has it selected: what the operator types
// replaces it.
TEST_F(PDVKeysTest, TypingIntoAFilledBoxReplacesItsText) {
    StartServices();
    Open();
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    Type("eQuantidade", "3");
    EXPECT_EQ(Shown(form->eQuantidade), "3");
    Press("eQuantidade", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eTotalItem), "30,00");

    EXPECT_EQ(Shown(form->ePreco), "10,00"); // the list price, proposed
    Type("ePreco", "8,00");
    EXPECT_EQ(Shown(form->ePreco), "8,00");
    Press("ePreco", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eTotalItem), "24,00");
    Press("eTotalItem", Qt::Key_Return);
    ASSERT_EQ(Products.size(), 1u);
    EXPECT_EQ(Products[0].Ammount, 3);
    EXPECT_DOUBLE_EQ(Products[0].Price, 8.0);
    EXPECT_TRUE(dialogs.Messages().empty());
}

// A box its leave handler gave back to the operator keeps its text selected once the focus
// change is over (the event loop runs between two keys), so the next keys replace it.
TEST_F(PDVKeysTest, ABoxGivenBackOnLeavingIsSelectedForTheNextKeys) {
    StartServices();
    Open();
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    Type("eQuantidade", "3");
    Press("eQuantidade", Qt::Key_Return);
    Type("ePreco", "7,99");
    dialogs.QueueNo(); // "Desconto acima de 20%! Deseja incluir assim mesmo?"
    Press("ePreco", Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(form->ePreco), "10,00");
    Type("ePreco", "9");
    EXPECT_EQ(Shown(form->ePreco), "9");
    Press("ePreco", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eTotalItem), "27,00");
    Press("eTotalItem", Qt::Key_Return);
    ASSERT_EQ(Products.size(), 1u);
    EXPECT_DOUBLE_EQ(Products[0].Price, 9.0);

    // A card value above what remains, left with Tab.
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    Press("eCodigo", Qt::Key_F3);
    Press("ePagamento", Qt::Key_Down);
    Press("ePagamento", Qt::Key_Down);
    Press("ePagamento", Qt::Key_Return);
    Press("eBandeira", Qt::Key_Down);
    Press("eBandeira", Qt::Key_Return);
    Type("eValor", "50,00");
    Press("eValor", Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{
                  "O valor digitado está superior ao valor do cupom para pagamento com cartão!"}));
    EXPECT_EQ(Shown(form->eValor), "27,00");
    Type("eValor", "20,00");
    EXPECT_EQ(Shown(form->eValor), "20,00");
}

// A price typed with a third decimal is taken in cents: the item total, the coupon line, the
// sale total and the item sent for the issue agree.
TEST_F(PDVKeysTest, APriceWithThreeDecimalsIsTakenInCentsEverywhere) {
    StartServices();
    Open();
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    Type("eQuantidade", "3");
    Press("eQuantidade", Qt::Key_Return);
    dialogs.QueueYes(); // "Desconto acima de 20%! Deseja incluir assim mesmo?"
    Type("ePreco", "4,985");
    Press("ePreco", Qt::Key_Return);
    const std::string price = Shown(form->ePreco);
    const std::string total = Shown(form->eTotalItem);
    EXPECT_EQ(price, "4,99");
    EXPECT_EQ(total, "14,97");
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_TRUE(form->eCupom->toPlainText().endsWith(QString::fromStdString(price + " " + total)))
        << form->eCupom->toPlainText().toStdString();
    EXPECT_EQ(Shown(form->eTotalCupom), total);
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    Press("eCodigo", Qt::Key_F3);
    EXPECT_EQ(Shown(form->eValor), total);
    PayCashByKeys();
    ASSERT_TRUE(NFCeIssued);
    const auto sent = JobParams("CreateNFCe").back();
    EXPECT_DOUBLE_EQ(sent["products"][0]["price"].get<double>(), 4.99);
    EXPECT_DOUBLE_EQ(sent["payment"][0]["value"].get<double>(), 14.97);
}

TEST_F(PDVKeysTest, CashTypedOverTheProposedValueGivesTheChange) {
    StartServices();
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    Open();
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    Press("eQuantidade", Qt::Key_Return);
    Press("ePreco", Qt::Key_Return);
    Press("eTotalItem", Qt::Key_Return);
    Press("eCodigo", Qt::Key_F3);
    Press("ePagamento", Qt::Key_Down);
    Press("ePagamento", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eValor), "10,00");
    Type("eValor", "50");
    Press("eValor", Qt::Key_Return);
    EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"Valor do troco: R$ 40,00"}));
    EXPECT_TRUE(NFCeIssued);
    ASSERT_EQ(JobParams("CreateNFCe").size(), 2u);
    EXPECT_EQ(JobParams("CreateNFCe")[1]["payment"][0]["value"], 10.0);
}

TEST_F(PDVKeysTest, StatusLineStaysWhenTheScreenIsActiveAgain) {
    StartServices(Scripted("CreateNFCe", Json::array({{{"httpStatus", 500}, {"body", "falha"}}})));
    Open();
    SaleOfTen();
    PayCashByKeys();
    ASSERT_EQ(dialogs.Messages().size(), 1u); // the failed request, in an error box
    const std::string stopped = "NFC-e Nº 103 NÃO EMITIDA! ENTER PARA TENTAR NOVAMENTE";
    EXPECT_EQ(Shown(form->eDisplay), stopped);
    SwitchAwayAndBack();
    EXPECT_EQ(Shown(form->eDisplay), stopped);

    Press("ePagamento", Qt::Key_Tab); // moving into the value box and back is entering
    Press("eValor", Qt::Key_Backtab);
    EXPECT_EQ(Shown(form->eDisplay), "EM PAGAMENTO");
    Press("ePagamento", Qt::Key_Tab);
    Press("eValor", Qt::Key_Return); // issued under 104 now
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
    SwitchAwayAndBack();
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
}

TEST_F(PDVKeysTest, IssuedSaleTakesNoMorePaymentKeys) {
    StartServices();
    Open();
    SaleOfTen();
    PayCashByKeys();
    ASSERT_TRUE(NFCeIssued);
    EXPECT_FALSE(form->pPagamento->isEnabled());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Return})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(JobParams("CreateNFCe").size(), 2u); // 103 taken, 104 issued
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");

    // F3 on the outcome, and a click on its legend, leave the outcome as it is.
    Press("eMemo", Qt::Key_F3);
    Click(form->Label15);
    EXPECT_TRUE(form->pMensagem->isVisible());
    EXPECT_TRUE(form->btPrint->isVisible());
    EXPECT_EQ(form->btPrint->text().toStdString(), "Imprimir");
    EXPECT_FALSE(form->pPagamento->isVisible());
    EXPECT_EQ(form->tbPagamentos.RecordCount(), 1);
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");
    Focused("eMemo");
}

TEST_F(PDVKeysTest, ClosingTheWindowDuringASaleAsksAndIsRefusedWhileIssuing) {
    StartServices();
    Open();
    form->setResult(-1);
    SaleOfTen();
    dialogs.QueueNo(); // "Deseja sair do PDV?"
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs.AllShown().back().text, "Deseja sair do PDV?");
    EXPECT_TRUE(form->isVisible());

    // The close button pressed while the job service works is refused without a question.
    bool closed = true;
    size_t asked = 0;
    QTimer::singleShot(0, form.get(), [&] {
        asked = dialogs.AllShown().size();
        closed = form->close();
        asked = dialogs.AllShown().size() - asked;
    });
    PayCashByKeys();
    EXPECT_FALSE(closed);
    EXPECT_EQ(asked, 0u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Shown(form->eDisplay), "NFC-e 104 AUTORIZADA COM SUCESSO!");

    dialogs.QueueYes(); // "Deseja sair do PDV?"
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ModalResultOf(form->result()), TModalResult::mrCancel);
}

TEST_F(PDVKeysTest, PaymentListsStartAgainAtTheirFirstEntries) {
    StartServices();
    Open();
    for (const char* end : {"F4", "Fechar"}) {
        SaleOfTen();
        Press("ePagamento", Qt::Key_Down);
        Press("ePagamento", Qt::Key_Down);
        EXPECT_EQ(form->ePagamento->currentText().toStdString(), PaymentCredit);
        Press("ePagamento", Qt::Key_Return);
        Press("eBandeira", Qt::Key_Down);
        Press("eBandeira", Qt::Key_Down);
        EXPECT_EQ(form->eBandeira->currentIndex(), 1) << end;
        if (std::string(end) == "F4") {
            dialogs.QueueYes(); // "Deseja desistir da venda?"
            Press("eBandeira", Qt::Key_F4);
        } else {
            Press("eBandeira", Qt::Key_Up);
            Press("eBandeira", Qt::Key_Return);
            dialogs.QueueModal([](QDialog& window) {
                ASSERT_TRUE(ShowActive(window));
                Type("eAutorizacao", "1");
                Press("eAutorizacao", Qt::Key_Return);
                Type("eParcelas", "1");
                Press("eParcelas", Qt::Key_Return);
                Press("eRede", Qt::Key_Down);   // the first network
                Press("eRede", Qt::Key_Return); // presses OK
            });
            Press("eValor", Qt::Key_Return);
            QApplication::setActiveWindow(form.get()); // active again once the card dialog closed
            QCoreApplication::processEvents();
            ASSERT_TRUE(NFCeIssued);
            Click(form->btClose);
        }
        EXPECT_EQ(form->ePagamento->currentIndex(), -1) << end;
        EXPECT_EQ(form->eBandeira->currentIndex(), -1) << end;
        Focused("eCodigo");
    }
    SaleOfTen();
    Press("ePagamento", Qt::Key_Down);
    EXPECT_EQ(form->ePagamento->currentText().toStdString(), PaymentCash);
}

TEST_F(PDVKeysTest, APartialPaymentLeavesTheFocusOnThePaymentForms) {
    StartServices();
    Open();
    SaleOfTen();
    Press("ePagamento", Qt::Key_Down);
    Press("ePagamento", Qt::Key_Return);
    Type("eValor", "4");
    Press("eValor", Qt::Key_Return);
    Focused("ePagamento");
    EXPECT_EQ(Shown(form->eValor), "6,00");
    EXPECT_FALSE(NFCeIssued);
    PayCashByKeys(); // the rest, as proposed
    EXPECT_TRUE(NFCeIssued);
    EXPECT_EQ(JobParams("CreateNFCe").back()["payment"].size(), 2u);
}

// The status line shows the sale's state: the refusal of an unknown code goes once the code
// box is emptied (idle screen: "CAIXA LIVRE"; sale under way: empty), once a product is
// found, and when F3 starts the payments.
TEST_F(PDVKeysTest, TheNotFoundTextGoesWhenTheCodeBoxIsClearedOrAProductFound) {
    StartServices();
    Open();
    Type("eCodigo", "999");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");
    Press("eCodigo", Qt::Key_Backspace); // the whole text was selected
    EXPECT_EQ(Shown(form->eCodigo), "");
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");

    Type("eCodigo", "999");
    Press("eCodigo", Qt::Key_Return);
    Press("eCodigo", Qt::Key_Backspace);
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_NE(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");
    Press("eQuantidade", Qt::Key_Return);
    Press("ePreco", Qt::Key_Return);
    Press("eTotalItem", Qt::Key_Return);

    // A sale under way: the box emptied leaves the line empty.
    Type("eCodigo", "999");
    Press("eCodigo", Qt::Key_Return);
    Press("eCodigo", Qt::Key_Backspace);
    EXPECT_EQ(Shown(form->eDisplay), "");

    // F3 with the refused code still in the box: the seller question is asked under
    // "EM PAGAMENTO".
    Type("eCodigo", "999");
    Press("eCodigo", Qt::Key_Return);
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    Press("eCodigo", Qt::Key_F3);
    EXPECT_EQ(Shown(form->eDisplay), "EM PAGAMENTO");
}

// The payment-form list shows that it has the focus, empty as it is when the payments start.
TEST_F(PDVKeysTest, TheFocusedPaymentFormListShowsItsFocus) {
    StartServices();
    Open();
    SaleOfTen();
    QWidget* list = Focused("ePagamento");
    ASSERT_TRUE(list);
    EXPECT_EQ(form->ePagamento->currentIndex(), -1);
    const QImage focused = list->grab().toImage();
    form->eValor->setFocus();
    ASSERT_FALSE(list->hasFocus());
    const QImage unfocused = list->grab().toImage();
    EXPECT_NE(focused, unfocused) << "the focus leaves no mark on the list";
}

// "Fechar" is reached from the outcome by keys: Tab over the buttons, Space presses it.
TEST_F(PDVKeysTest, TheOutcomesButtonsAreReachedWithTabAndPressedWithSpace) {
    StartServices();
    Open();
    SaleOfTen();
    PayCashByKeys();
    ASSERT_TRUE(NFCeIssued);
    Press("eMemo", Qt::Key_Tab);
    Press("btMail", Qt::Key_Tab);
    Press("btPrint", Qt::Key_Tab);
    Press("btClose", Qt::Key_Space);
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    Focused("eCodigo");
}

} // namespace
