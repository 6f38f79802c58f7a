#include "PDVFixture.h"

#include "app/ErrorLog.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace {

// ---------------------------------------------------------------- money and coupon texts

TEST(PDVMoneyTest, RoundTo2RoundsHalvesToEven) {
    // 0.125 and 0.375 are exact in binary, so they are true halves and go to the even digit: 0.12
    // and 0.38. 2.675 and 1.005 are stored slightly below their written value and therefore go
    // down to 2.67 and 1.00.
    const struct {
        double value;
        double rounded;
    } cases[] = {{0.125, 0.12}, {0.375, 0.38}, {-0.125, -0.12}, {2.675, 2.67},
                 {1.005, 1.0},  {0.135, 0.14}, {7.999, 8.0},    {100.0, 100.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo2(c.value), c.rounded) << c.value;
}

TEST(PDVMoneyTest, RoundTo2OfCurrencyRoundsHalvesToEven) {
    // A raw unit is a ten-thousandth, so 1250 is 0.1250 and becomes 1200, or 0.12. Halves are
    // exact here, unlike in a double; 1249 and 1251 lie just beside one and go to the nearer side.
    const struct {
        int64_t raw;
        int64_t rounded;
    } cases[] = {{1250, 1200}, {1350, 1400}, {-1250, -1200}, {50, 0},
                 {150, 200},   {-150, -200}, {1249, 1200},   {1251, 1300}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundTo2(Currency::FromRaw(c.raw)).Raw(), c.rounded) << c.raw;
}

// 0.1 has no exact binary value, but as a Currency it is exactly 1000 raw units, so a thousand
// additions make exactly 100.
TEST(PDVMoneyTest, RunningTotalsDoNotDrift) {
    Currency total;
    for (int i = 0; i < 1000; ++i)
        total += Currency(1) * Currency::FromDouble(0.1);
    EXPECT_EQ(total.Format("###,###,##0.00"), "100,00");
}

// Dots, blanks and the currency sign are dropped and the comma is the decimal sign, so "1.234,56"
// reads as 1234.56. Text that leaves no digit, even if a comma remains, throws instead of giving
// zero.
TEST(PDVMoneyTest, ParseMoneyKeepsDigitsAndCommas) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1.234,56", 1234.56}, {"R$ 7,99", 7.99}, {"10", 10}, {"0,00", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseMoney(c.text), c.value) << c.text;
    for (const char* bad : {"", "abc", "R$ ,"})
        EXPECT_THROW(ParseMoney(bad), EConvertError) << bad;
}

// The fields are item number, product code, name, quantity, price and item total, here 2 x
// 1.234,50 = 2.469,00. The padding is a minimum width only, so item 1000 keeps its four digits.
TEST(PDVMoneyTest, CouponLineNumbersItemsWithAtLeastThreeDigits) {
    TDFeProduct coffee;
    coffee.Id = 1;
    coffee.Name = "Café Torrado 500g";
    coffee.Ammount = 2;
    coffee.Price = 1234.5;
    EXPECT_EQ(CouponLine(1, coffee), "001 1 Café Torrado 500g 2 1.234,50 2.469,00");
    EXPECT_EQ(CouponLine(11, coffee).substr(0, 4), "011 ");
    EXPECT_EQ(CouponLine(1000, coffee).substr(0, 5), "1000 ");
}

// ---------------------------------------------------------------- item entry

class PDVSaleTest : public PDVFixture {
protected:
    // The count covers everything since the services started, so a test that has already opened a
    // screen compares it with an earlier count.
    int ProductLookups() const {
        int count = 0;
        for (const TLoggedRequest& request : services->Requests("backend", "GET"))
            count += request.path.find("/viewdfeproduct/") != std::string::npos;
        return count;
    }
};

TEST_F(PDVSaleTest, CodeLooksUpTheProductOnce) {
    StartServices();
    auto form = OpenScreen();
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    EXPECT_TRUE(SaleIdle);

    // The first Enter fills in a quantity of 1 with the list price, so the item total is right
    // before anything else is typed.
    Type("eCodigo", "1");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eDisplay), "Café Torrado 500g");
    EXPECT_EQ(Shown(form->ePreco), "18,90");
    EXPECT_EQ(Shown(form->eTotalItem), "18,90");
    EXPECT_EQ(Shown(form->eQuantidade), "1");
    EXPECT_FALSE(SaleIdle);
    EXPECT_EQ(ProductLookups(), 1);

    Press("eQuantidade", Qt::Key_Backtab); // back in the code box and out with the same code
    Press("eCodigo", Qt::Key_Tab);
    EXPECT_EQ(ProductLookups(), 1);

    // A new quantity recalculates the total, 3 x 18,90 = 56,70. The Enter presses that follow walk
    // through the remaining boxes, and only the one on the item total adds the item.
    Type("eQuantidade", "3");
    Press("eQuantidade", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eTotalItem), "56,70");
    Press("ePreco", Qt::Key_Return);
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_EQ(form->eCupom->toPlainText().toStdString(),
              "Item | Código | Descrição | Qtd. | Preço | Valor\n"
              "001 1 Café Torrado 500g 3 18,90 56,70");
    EXPECT_EQ(Shown(form->eTotalCupom), "56,70");
    EXPECT_EQ(Shown(form->eItens), "1");
    EXPECT_EQ(Shown(form->eCodigo), "");
}

TEST_F(PDVSaleTest, UnknownCodeClearsTheEntryBoxes) {
    StartServices();
    auto form = OpenScreen();
    // A known product is loaded first, so the test shows that an unknown code also drops what was
    // loaded before it.
    Type("eCodigo", "1");
    Press("eCodigo", Qt::Key_Tab);
    Press("eQuantidade", Qt::Key_Backtab);
    Type("eCodigo", "99");
    Press("eCodigo", Qt::Key_Tab);
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");
    for (QLineEdit* box : {form->eQuantidade, form->ePreco, form->eTotalItem, form->eTotalCupom})
        EXPECT_EQ(Shown(box), "") << box->objectName().toStdString();
    Press("eCodigo", Qt::Key_A, Qt::ControlModifier); // the unknown code goes
    Press("eCodigo", Qt::Key_Backspace);
    // With the code box emptied, Enter on the total must find no product to add; otherwise the
    // coffee loaded earlier could be sold by mistake.
    form->eTotalItem->setFocus();
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_TRUE(Products.empty());
}

TEST_F(PDVSaleTest, ACodeLookedUpWithTheBackendDownNamesTheBackend) {
    StartServices();
    auto form = OpenScreen();
    // The address is read before the services are destroyed, since it is needed afterwards for the
    // expected message.
    const std::string address = "http://" + services->BackendHost() + ":8000";
    services.reset();
    Type("eCodigo", "1");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(dialogs.Messages(),
              (std::vector<std::string>{
                  "Não foi possível conectar ao back-end em " + address +
                  ". O produto não foi consultado. Verifique se o back-end está em execução e "
                  "se o \"Host\" em Configurações está correto."}));
    // A back-end that cannot be reached says nothing about the product, so the display must not
    // claim that the code is unknown.
    EXPECT_NE(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("EHTTPClientError"), std::string::npos);
    Focused("eCodigo");
    EXPECT_TRUE(Products.empty());
}

// With a list price of 10,00 the limit is 8,00. At 7,99 the question comes: No restores 10,00 and
// a total of 30,00, Yes keeps 7,99 and gives 23,97. A price at the limit or above the list price
// is accepted without asking.
TEST_F(PDVSaleTest, DiscountAboveTwentyPercentIsQuestioned) {
    StartServices();
    const struct {
        const char* price;
        bool asked;
        bool yes;
        const char* kept;
        const char* total;
    } cases[] = {{"7,99", true, false, "10,00", "30,00"},
                 {"7,99", true, true, "7,99", "23,97"},
                 {"8,00", false, false, "8,00", "24,00"},
                 {"12,00", false, false, "12,00", "36,00"}};
    for (const auto& c : cases) {
        auto form = OpenScreen();
        if (c.asked) {
            if (c.yes)
                dialogs.QueueYes();
            else
                dialogs.QueueNo();
        }
        // The dialogs of earlier cases stay in the list, so only the growth since this point
        // counts.
        const size_t before = dialogs.AllShown().size();
        form->eCodigo->setText("4"); // list price 10,00
        // The leave handlers are called directly, in the order an operator would trigger them. The
        // product must be loaded first, because the price check compares with its list price.
        form->eCodigoExit();
        form->eQuantidade->setText("3");
        form->eQuantidadeExit();
        form->ePreco->setText(c.price);
        form->ePrecoExit();
        EXPECT_EQ(dialogs.AllShown().size() - before, c.asked ? 1u : 0u) << c.price;
        if (c.asked) {
            EXPECT_EQ(dialogs.AllShown().back().text,
                      "Desconto acima de 20%! Deseja incluir assim mesmo?");
        }
        EXPECT_EQ(Shown(form->ePreco), c.kept) << c.price;
        EXPECT_EQ(Shown(form->eTotalItem), c.total) << c.price;
    }
}

// Eighty percent of 18,90 is exactly 15,12, which must pass although neither price is exact in
// binary. For 0,99 the limit is 0,792, so 0,80 passes and 0,79 is asked about.
TEST_F(PDVSaleTest, ExactlyTwentyPercentOffIsNoDiscountAboveTheLimit) {
    StartServices();
    const struct {
        int code;
        const char* price;
        bool asked;
    } cases[] = {{8, "0,88", false},  {8, "0,87", true},  {6, "0,80", false}, {6, "0,79", true},
                 {1, "15,12", false}, {1, "15,11", true}, {3, "9,88", false}, {3, "9,87", true}};
    for (const auto& c : cases) {
        auto form = OpenScreen();
        // Yes keeps the typed price, so the last check can expect it in every case, asked or not.
        if (c.asked)
            dialogs.QueueYes();
        const size_t before = dialogs.AllShown().size();
        form->eCodigo->setText(QString::number(c.code));
        form->eCodigoExit();
        form->eQuantidade->setText("1");
        form->eQuantidadeExit();
        form->ePreco->setText(c.price);
        form->ePrecoExit();
        EXPECT_EQ(dialogs.AllShown().size() - before, c.asked ? 1u : 0u)
            << c.code << " at " << c.price;
        EXPECT_EQ(Shown(form->ePreco), c.price);
    }
}

TEST_F(PDVSaleTest, SaleTotalAndItemNumbers) {
    StartServices();
    auto form = OpenScreen();
    AddItem(*form, 5, 2); // 2 x 1,50
    AddItem(*form, 6, 1); // 1 x 0,99
    EXPECT_EQ(Shown(form->eTotalCupom), "3,99");
    EXPECT_EQ(Shown(form->eItens), "2");
    // Nine more at 0,99 add 8,91 to 3,99 and give 12,90. That makes eleven items, and the coupon's
    // heading line brings the text to twelve lines.
    for (int i = 0; i < 9; ++i)
        AddItem(*form, 6, 1);
    const QStringList lines = form->eCupom->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines.last().startsWith("011 6 Chiclete 1 0,99 0,99"))
        << lines.last().toStdString();
    EXPECT_EQ(Shown(form->eTotalCupom), "12,90");
    EXPECT_EQ(SaleTotal.Format("0.00"), "12,90");
}

// Leaving an empty code box loads nothing, so a quantity typed afterwards is cleared. Even a full
// price and Enter on the total must neither add an item nor end the idle state.
TEST_F(PDVSaleTest, EntryWithoutALoadedProductIsRefused) {
    StartServices();
    auto form = OpenScreen();
    Press("eCodigo", Qt::Key_Tab);
    Type("eQuantidade", "3");
    Press("eQuantidade", Qt::Key_Tab);
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");
    EXPECT_EQ(Shown(form->eQuantidade), "");
    form->ePreco->setFocus();
    Type("ePreco", "5,00");
    Press("ePreco", Qt::Key_Tab);
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_TRUE(Products.empty());
    EXPECT_TRUE(SaleIdle);
}

TEST_F(PDVSaleTest, ProductWithoutPriceIsNotTaken) {
    StartServices();
    auto form = OpenScreen();
    Type("eCodigo", "7");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO SEM PREÇO DE VENDA DEFINIDO!");
    EXPECT_EQ(Shown(form->ePreco), "");
    Press("eCodigo", Qt::Key_Backspace); // the refused code, selected, goes
    form->eTotalItem->setFocus();
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_TRUE(Products.empty());

    // A price typed down to zero for a priced product is refused as well.
    form->eCodigo->setFocus();
    Type("eCodigo", "1");
    Press("eCodigo", Qt::Key_Return);
    Press("eQuantidade", Qt::Key_Return);
    // The check has to look at the price typed and not only at the one loaded: product 1 is priced
    // at 18,90, yet it must not be sold for nothing.
    Type("ePreco", "0,00");
    Press("ePreco", Qt::Key_Tab);
    Press("eTotalItem", Qt::Key_Return);
    EXPECT_TRUE(Products.empty());
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO SEM PREÇO DE VENDA DEFINIDO!");
}

TEST_F(PDVSaleTest, PricesLongerThanThePriceBoxTakesAreKeptWhole) {
    Json seed = Seed();
    // The index counts from zero, so 3 is the fourth product. The price is changed before the
    // services start, since they take the seed then.
    seed["backend"]["loja01"]["viewdfeproduct"][3]["price"] = 123456.78; // product 4
    StartServices(seed);
    auto form = OpenScreen();
    Type("eCodigo", "4");
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(Shown(form->ePreco), "123.456,78");
    Type("eQuantidade", "2");
    Press("eQuantidade", Qt::Key_Return);
    // "123.456,78" has ten characters, one more than may be typed. Passing through the box must
    // not shorten it, or the item would be sold at a wrong price; the total is 2 x 123.456,78 =
    // 246.913,56.
    Press("ePreco", Qt::Key_Return); // the proposed price, whole
    EXPECT_EQ(Shown(form->ePreco), "123.456,78");
    EXPECT_EQ(Shown(form->eTotalItem), "246.913,56");
    Press("eTotalItem", Qt::Key_Return);
    ASSERT_EQ(Products.size(), 1u);
    EXPECT_DOUBLE_EQ(Products[0].Price, 123456.78);
    EXPECT_EQ(Shown(form->eTotalCupom), "246.913,56");

    // What the operator types is still held to nine characters.
    ASSERT_TRUE(ShowActive(*form));
    form->ePreco->clear();
    form->ePreco->setFocus();
    // Eleven characters are typed and the first nine stay, so the last two decimals are dropped.
    QTest::keyClicks(form->ePreco, "1234567,891");
    EXPECT_EQ(Shown(form->ePreco), "1234567,8");
    form->hide();
}

// The handlers take the key by reference and set it to 0 to swallow it. The dot is refused too,
// although the boxes show it as a thousands separator, and the comma is let through.
TEST_F(PDVSaleTest, KeyFiltersOfThePriceAndValueBoxes) {
    StartServices();
    auto form = OpenScreen();
    for (int key : {'a', '.', '-', ' '}) {
        // Each handler gets a fresh copy, because the first one has already changed the value to
        // 0.
        int k = key;
        form->ePrecoKeyPress(k);
        EXPECT_EQ(k, 0) << char(key);
        k = key;
        form->eValorKeyPress(k);
        EXPECT_EQ(k, 0) << char(key);
    }
    for (int key : {int('0'), int('9'), int(','), Key::Backspace}) {
        int k = key;
        form->ePrecoKeyPress(k);
        EXPECT_EQ(k, key);
    }
}

// F3 needs a sale in progress, but a click on the legend opens the payment with no item and a
// value of 0,00. Answering No to the seller question leaves seller 1.
TEST_F(PDVSaleTest, F3OnAnIdleScreenDoesNothingButTheLegendOpensPayment) {
    StartServices();
    auto form = OpenScreen();
    form->FormKeyDown(Key::F3);
    EXPECT_TRUE(form->pPagamento->isHidden());

    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    form->Label15Click();
    EXPECT_FALSE(form->pPagamento->isHidden());
    EXPECT_EQ(Shown(form->eValor), "0,00");
    EXPECT_EQ(Shown(form->eDisplay), "EM PAGAMENTO");
    EXPECT_EQ(SellerId, 1);
    EXPECT_EQ(NFCeNumber, 103); // the issuer's numbering record holds 102
    EXPECT_EQ(dialogs.AllShown().back().text, "Deseja identificar o vendedor?");
}

TEST_F(PDVSaleTest, CancelSaleDiscardsTheItems) {
    StartServices();
    auto form = OpenScreen();
    AddItem(*form, 1, 1);
    // The refusal comes first, to show that the question alone changes nothing; the item must
    // still be there for the second F4.
    dialogs.QueueNo();
    form->FormKeyDown(Key::F4);
    EXPECT_EQ(Products.size(), 1u);
    dialogs.QueueYes();
    form->FormKeyDown(Key::F4);
    EXPECT_TRUE(SaleIdle);
    EXPECT_TRUE(Products.empty());
    EXPECT_EQ(form->eCupom->toPlainText().toStdString(), "");
    EXPECT_EQ(Shown(form->eItens), "0");
    EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    EXPECT_EQ(SaleTotal, Currency());
}

TEST_F(PDVSaleTest, F12AsksBeforeLeaving) {
    StartServices();
    auto form = OpenScreen();
    // The mark -1 is a value that closing does not give, so finding it unchanged proves that No
    // left the dialog open. The menu entry then takes the same way out as F12.
    form->setResult(-1);
    dialogs.QueueNo();
    form->FormKeyDown(Key::F12);
    EXPECT_EQ(form->result(), -1);
    dialogs.QueueYes();
    form->Sair1Click();
    EXPECT_EQ(ModalResultOf(form->result()), TModalResult::mrCancel);
    EXPECT_EQ(CurrentProduct, nullptr);
}

} // namespace

namespace {

TEST_F(PDVSaleTest, LeaveHandlersRunWhenTheFocusMoves) {
    StartServices();
    auto form = OpenScreen();
    // Focus moves only in an active window. Without it the leave handlers, which this test relies
    // on instead of calling them, would not run.
    ASSERT_TRUE(ShowActive(*form));
    form->eCodigo->setFocus();
    QTest::keyClicks(form->eCodigo, "4");
    QTest::keyClick(form->eCodigo, Qt::Key_Tab);
    EXPECT_EQ(Shown(form->ePreco), "10,00");
    form->ePreco->setFocus();
    Type("ePreco", "5,00");
    // 5,00 is below 8,00, the limit for a list price of 10,00. Refusing puts the list price back.
    dialogs.QueueNo(); // the discount question when the price box is left
    Press("ePreco", Qt::Key_Tab);
    EXPECT_EQ(Shown(form->ePreco), "10,00");

    // A cancelled sale empties the boxes without complaints about them.
    form->ePreco->setFocus();
    dialogs.QueueYes();
    // F4 is pressed while the price box has the focus, so emptying the boxes could set off its
    // checks. The questions themselves do not count in Messages, which must stay empty.
    QTest::keyClick(form->ePreco, Qt::Key_F4);
    EXPECT_TRUE(SaleIdle);
    EXPECT_TRUE(dialogs.Messages().empty());
    form->hide();
}

// Enter both looks up the code and would move the focus, and moving it runs the leave handler. The
// two together must send only one request.
TEST_F(PDVSaleTest, EnterOnAnUnknownCodeLooksItUpOnceAndStaysThere) {
    StartServices();
    auto form = OpenScreen();
    ASSERT_TRUE(ShowActive(*form));
    form->eCodigo->setFocus();
    const int before = ProductLookups();
    QTest::keyClicks(form->eCodigo, "99");
    QTest::keyClick(form->eCodigo, Qt::Key_Return);
    EXPECT_EQ(ProductLookups() - before, 1);
    EXPECT_EQ(QApplication::focusWidget(), form->eCodigo);
    // The refused code stays selected, so the next digits replace it instead of being added to it.
    // The second code then costs one more lookup and moves on to the quantity.
    EXPECT_EQ(form->eCodigo->selectedText().toStdString(), "99");
    EXPECT_EQ(Shown(form->eDisplay), "PRODUTO NÃO LOCALIZADO!");

    Type("eCodigo", "4"); // over the selected unknown code
    Press("eCodigo", Qt::Key_Return);
    EXPECT_EQ(ProductLookups() - before, 2);
    EXPECT_EQ(QApplication::focusWidget(), form->eQuantidade);
    form->hide();
}

TEST_F(PDVSaleTest, FunctionKeysWorkWithoutAFocusedBox) {
    StartServices();
    auto form = OpenScreen();
    ASSERT_TRUE(ShowActive(*form));
    dialogs.QueueNo(); // "Deseja sair do PDV?"
    // The key goes to the form itself and not to one of its boxes, so the form has to handle it on
    // its own.
    QTest::keyClick(form.get(), Qt::Key_F12);
    // back() on an empty list is undefined, so the test stops here if no question came.
    ASSERT_FALSE(dialogs.AllShown().empty());
    EXPECT_EQ(dialogs.AllShown().back().text, "Deseja sair do PDV?");
    form->hide();
}

} // namespace
