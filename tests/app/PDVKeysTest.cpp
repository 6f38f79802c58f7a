// The sale screen driven the way an operator drives it: keys typed into whatever box has the
// focus, buttons clicked with the mouse.

#include "PDVFixture.h"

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

} // namespace
