#include "PDVFixture.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

class POSDialogTest : public PDVFixture {
protected:
    static void Press(QWidget* target, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(POSDialogTest, ListsTheEnabledNetworks) {
    StartServices();
    TFormPOS pos;
    EXPECT_EQ(pos.windowTitle().toStdString(), "Informações do POS");
    ASSERT_EQ(pos.eRede->count(), 2);
    EXPECT_EQ(pos.eRede->itemText(0).toStdString(), "Cielo");
    EXPECT_EQ(pos.eRede->itemText(1).toStdString(), "Rede");
    EXPECT_THROW(pos.SelectedNetwork(), Exception);
    pos.eRede->setCurrentIndex(1);
    EXPECT_EQ(pos.SelectedNetwork().SocialCode, "01425787000104");
    EXPECT_EQ(pos.SelectedNetwork().Code, "REDE");
}

TEST_F(POSDialogTest, EnterOnTheNetworkPressesOKAndEscCancels) {
    StartServices();
    TFormPOS pos;
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormPOS&>(window);
        Press(dialog.eAutorizacao, Qt::Key_Return); // Enter moves on, it does not close
        EXPECT_EQ(dialog.result(), -1);
        dialog.eRede->setCurrentIndex(0);
        Press(dialog.eRede, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrOk);

    dialogs.QueueModal(
        [](QDialog& window) { Press(dynamic_cast<TFormPOS&>(window).eParcelas, Qt::Key_Escape); });
    EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrCancel);
}

} // namespace
