#include "AppFixture.h"
#include "WidgetTesting.h"

#include "app/UPrevendas.h"
#include "app/UVendedores.h"
#include "ui/Keys.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

class PickersTest : public AppFixture {
protected:
    // Sends the press to the widget itself, so these tests need neither an active window nor the
    // focus.
    static void Press(QWidget* target, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(PickersTest, SellerPickerListsTheSellersInOrder) {
    StartServices();
    TFormVendedores picker;
    EXPECT_EQ(picker.windowTitle().toStdString(), "Vendedores");
    std::vector<std::string> names;
    for (picker.tbVendedores.First(); !picker.tbVendedores.Eof(); picker.tbVendedores.Next())
        names.push_back(picker.tbVendedores.FieldByName("nome").AsString());
    // The order is not alphabetical, as "D'Ávila" comes last. Its apostrophe and accent must
    // arrive whole too.
    EXPECT_EQ(names, (std::vector<std::string>{"Caixa", "Maria Souza", "D'Ávila"}));
}

TEST_F(PickersTest, SellerPickerKeys) {
    StartServices();
    TFormVendedores picker;
    dialogs.QueueModal([](QDialog& window) {
        auto& p = static_cast<TFormVendedores&>(window);
        // Grid rows count from 0, so this is the second seller, the one with id 2. SetRecNo, used
        // further down, counts from 1.
        p.DBGrid1->selectRow(1);
        Press(p.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs().ShowModal(picker), TModalResult::mrOk);
    // The choice is read from the table after the dialog has closed: its current record is the
    // picker's result.
    EXPECT_EQ(picker.tbVendedores.FieldByName("id").AsInteger(), 2);
    EXPECT_EQ(picker.tbVendedores.FieldByName("nome").AsString(), "Maria Souza");

    dialogs.QueueModal([](QDialog& window) {
        Press(static_cast<TFormVendedores&>(window).DBGrid1, Qt::Key_Escape);
    });
    EXPECT_EQ(Dialogs().ShowModal(picker), TModalResult::mrCancel);
}

TEST_F(PickersTest, SellerPickerWithoutBackendIsEmpty) {
    // This test starts no services, and the INI names a loopback address of its own. The
    // constructor must come through the failed load with an empty table instead of throwing.
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n");
    GetConfig();
    TFormVendedores picker;
    EXPECT_EQ(picker.tbVendedores.RecordCount(), 0);
}

class PreSalePickerTest : public PickersTest {
protected:
    // The order counts: the services must run before the picker is loaded, and the dates must be
    // set before GetPreSale, which is given them from the picker and fills the picker's own table.
    void SetUp() override {
        PickersTest::SetUp();
        StartServices();
        picker = std::make_unique<TFormPrevenda>();
        picker->SetDates(EncodeDate(2019, 3, 1), EncodeDate(2019, 3, 31));
        TFormPrevenda::GetPreSale(picker->tbPrevenda, picker->Date1(), picker->Date2());
    }
    // Declared in the derived fixture, so it is destroyed before the members of the base fixtures.
    std::unique_ptr<TFormPrevenda> picker;
};

TEST_F(PreSalePickerTest, ListsAndOpensAPreSale) {
    EXPECT_EQ(picker->windowTitle().toStdString(), "Lista de Prevendas");
    // The items page stays hidden until a pre-sale is opened, and is hidden again on the return to
    // the list.
    EXPECT_FALSE(picker->PageControl1->isTabVisible(1));
    ASSERT_EQ(picker->tbPrevenda.RecordCount(), 2);
    EXPECT_EQ(picker->tbPrevenda.FieldByName("ClienteNome").AsString(), "João da Silva");
    // back() is the newest GET, here the one that loaded the list. The dates go into the path as
    // year-month-day.
    EXPECT_EQ(services->Requests("backend", "GET").back().path,
              "/corvid/v1/marlin/index.php//system/1005/loja01/viewpresale/date/between/"
              "2019-03-01/2019-03-31");

    picker->DBGrid1KeyDown(Key::Enter);
    EXPECT_TRUE(picker->PageControl1->isTabVisible(1));
    EXPECT_EQ(picker->PageControl1->currentIndex(), 1);
    EXPECT_EQ(picker->ePreVenda->text().toStdString(), "12");
    EXPECT_EQ(picker->eVendedor->text().toStdString(), "Maria Souza");
    EXPECT_EQ(picker->eValor->text().toStdString(), "35,50");
    // This pre-sale already has a seller, so the button that picks one is disabled. Pre-sale 13,
    // which has none, shows the other case.
    EXPECT_FALSE(picker->btVendedor->isEnabled());
    ASSERT_EQ(picker->tbPrevendaItens.RecordCount(), 3);
    picker->tbPrevendaItens.SetRecNo(2);
    EXPECT_EQ(picker->tbPrevendaItens.FieldByName("Amount").AsInteger(), 2); // 2.5 cut
    EXPECT_EQ(services->Requests("backend", "GET").back().path,
              "/corvid/v1/marlin/index.php//system/1001/loja01/viewpresaleitens/12");

    picker->PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(picker->PageControl1->isTabVisible(1));
}

TEST_F(PreSalePickerTest, ExcluirItemRecomputesTheTotal) {
    picker->DBGrid1DblClick();
    picker->tbPrevendaItens.SetRecNo(2); // the item of 20,00
    // The total starts at 35,50. Without the item of 20,00 it is 15,50, and the next removal takes
    // 5,50 more and leaves 10,00.
    picker->ExcluirItem1Click();
    EXPECT_EQ(picker->eValor->text().toStdString(), "15,50");
    EXPECT_EQ(picker->tbPrevendaItens.RecordCount(), 2);
    picker->ExcluirItem1Click();
    EXPECT_EQ(picker->eValor->text().toStdString(), "10,00");
    picker->ExcluirItem1Click(); // one item left: nothing removed
    EXPECT_EQ(picker->tbPrevendaItens.RecordCount(), 1);
    EXPECT_EQ(picker->eValor->text().toStdString(), "10,00");
    // Removing items changes the box and the item table, while the pre-sale's own record keeps its
    // 35.50.
    EXPECT_DOUBLE_EQ(picker->tbPrevenda.FieldByName("Valor").AsFloat(), 35.5);
}

TEST_F(PreSalePickerTest, SellerButtonSetsAMissingSeller) {
    picker->tbPrevenda.SetRecNo(2); // pre-sale 13, no seller
    picker->DBGrid1DblClick();
    EXPECT_TRUE(picker->btVendedor->isEnabled());
    dialogs.QueueModal([](QDialog& window) {
        auto& p = static_cast<TFormVendedores&>(window);
        // The third record is D'Ávila, whose code is 4, so the check on CodVendedor tells the
        // seller's code from the record number.
        p.tbVendedores.SetRecNo(3);
        p.btOK->click();
    });
    picker->btVendedorClick();
    EXPECT_EQ(picker->eVendedor->text().toStdString(), "D'Ávila");
    EXPECT_EQ(picker->tbPrevenda.FieldByName("Vendedor").AsString(), "D'Ávila");
    EXPECT_EQ(picker->tbPrevenda.FieldByName("CodVendedor").AsInteger(), 4);

    // A cancelled picker must leave the seller chosen before in place.
    dialogs.QueueModal([](QDialog& window) { CloseModal(window, TModalResult::mrCancel); });
    picker->btVendedorClick();
    EXPECT_EQ(picker->tbPrevenda.FieldByName("CodVendedor").AsInteger(), 4);
}

TEST_F(PreSalePickerTest, DateChangesCheckTheRange) {
    // Counted after SetUp has loaded the list, so the differences below come from the date changes
    // alone.
    const size_t before = services->Requests().size();
    // The items page is made current by hand, so that the jump back to the list page can be seen.
    picker->PageControl1->setTabVisible(1, true);
    picker->PageControl1->setCurrentIndex(1);
    picker->show();
    picker->eDate2->setDate(QDate(2019, 2, 1)); // before "De": no reload
    EXPECT_EQ(services->Requests().size(), before);
    EXPECT_EQ(picker->tbPrevenda.RecordCount(), 2);
    EXPECT_EQ(picker->PageControl1->currentIndex(), 0);
    EXPECT_EQ(picker->focusWidget(), picker->eDate2); // the focus goes back to it

    // The range is now 1 January to 1 February: valid, so one request goes out, and it finds no
    // pre-sale. Moving the end to 12 March then brings in one of the two March pre-sales.
    picker->eDate1->setDate(QDate(2019, 1, 1)); // valid again: reload from this picker
    EXPECT_EQ(services->Requests().size(), before + 1);
    EXPECT_EQ(picker->tbPrevenda.RecordCount(), 0);
    picker->eDate2->setDate(QDate(2019, 3, 12));
    EXPECT_EQ(picker->tbPrevenda.RecordCount(), 1);
}

TEST_F(PreSalePickerTest, EnterInADateDoesNotPressAdicionar) {
    using namespace WidgetTesting;
    int added = 0;
    // Counts real presses of the button. The two Enter keys must add none and the mouse click at
    // the end exactly one.
    QObject::connect(picker->btAdicionar, &QPushButton::clicked, [&] { ++added; });
    dialogs.QueueModal([](QDialog& window) {
        ShowActiveWindow(window);
        auto& p = static_cast<TFormPrevenda&>(window);
        p.eDate1->setFocus();
        ASSERT_EQ(FocusedName(), "eDate1");
        // Key_Return is the main Enter key and Key_Enter the one on the keypad. Qt reports them as
        // different keys, so both are tried.
        PressKey(Qt::Key_Return);
        p.eDate2->setFocus(); // Tab walks the parts of a date
        ASSERT_EQ(FocusedName(), "eDate2");
        PressKey(Qt::Key_Enter);
        EXPECT_EQ(window.result(), -1) << "Enter closed the picker";
        MouseClick(p.btAdicionar);
    });
    EXPECT_EQ(Dialogs().ShowModal(*picker), TModalResult::mrOk);
    EXPECT_EQ(added, 1);
}

TEST_F(PreSalePickerTest, SmallestSizeShowsBothPagesWhole) {
    using namespace WidgetTesting;
    dialogs.QueueModal([](QDialog& window) {
        auto& p = static_cast<TFormPrevenda&>(window);
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{}) << "list page";
        p.DBGrid1DblClick(); // the items page, its seller button enabled or not
        // The size is set again because the visible page has changed, and the minimum is read anew
        // with it.
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{}) << "items page";
        EXPECT_GE(window.width(), TitleWidth(window));
    });
    Dialogs().ShowModal(*picker);
}

TEST_F(PickersTest, SellerPickerAtItsSmallestSizeShowsEveryControlWhole) {
    using namespace WidgetTesting;
    StartServices();
    TFormVendedores picker;
    dialogs.QueueModal([](QDialog& window) {
        ShowAtSize(window, window.minimumSize());
        // Comparing with an empty list, instead of testing for emptiness, makes a failure print
        // the faults found.
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{});
        EXPECT_GE(window.width(), TitleWidth(window));
    });
    Dialogs().ShowModal(picker);
}

} // namespace
