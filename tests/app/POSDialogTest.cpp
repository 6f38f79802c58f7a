/*
 * Drives the card data dialog TFormPOS: its network list, the way Enter and Escape work in its
 * boxes, the refusal of wrong data and the layout at its smallest size. The services are started
 * before the dialog is built. A modal test first queues a callback that plays the user, then calls
 * ShowModal, whose result tells how the dialog closed. Inside the callback a result() of -1 means
 * that the dialog is still open.
 */
#include "PDVFixture.h"
#include "WidgetTesting.h"

#include "app/ErrorLog.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

class POSDialogTest : public PDVFixture {
protected:
    // Delivers one key press straight to target, whichever widget has the focus, and sends no
    // release. sendEvent returns after the event is handled, so its effect can be checked on the
    // next line.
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
    // The list is filled but starts with no row selected, and SelectedNetwork throws then instead
    // of falling back to the first network.
    EXPECT_THROW(pos.SelectedNetwork(), Exception);
    pos.eRede->setCurrentIndex(1);
    EXPECT_EQ(pos.SelectedNetwork().SocialCode, "01425787000104");
    EXPECT_EQ(pos.SelectedNetwork().Code, "REDE");
}

TEST_F(POSDialogTest, EnterOnTheNetworkPressesOKAndEscCancels) {
    StartServices();
    TFormPOS pos;
    // Queued before ShowModal, which does not return until the dialog has closed.
    dialogs.QueueModal([](QDialog& window) {
        auto& dialog = dynamic_cast<TFormPOS&>(window);
        QTest::keyClicks(dialog.eAutorizacao, "123");
        Press(dialog.eAutorizacao, Qt::Key_Return); // Enter moves on, it does not close
        EXPECT_EQ(dialog.result(), -1);
        QTest::keyClicks(dialog.eParcelas, "1");
        dialog.eRede->setCurrentIndex(0);
        Press(dialog.eRede, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrOk);

    dialogs.QueueModal(
        [](QDialog& window) { Press(dynamic_cast<TFormPOS&>(window).eParcelas, Qt::Key_Escape); });
    EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrCancel);
}

TEST_F(POSDialogTest, WrongCardDataIsRefusedInPortugueseAtTheBoxAtFault) {
    using namespace WidgetTesting;
    StartServices();
    // Each row has one fault. The user gets message, with the focus at box, while logged is the
    // English error text that goes to the log.
    const struct {
        const char* authorization;
        const char* instalments;
        int networkDowns; // Down presses in the network list; 0 leaves it unselected
        const char* message;
        const char* box;
        const char* logged;
    } cases[] = {
        {"123", "", 1, "Quantidade de parcelas inválida", "eParcelas",
         "'' is not a valid integer value"},
        {"123", "2x", 1, "Quantidade de parcelas inválida", "eParcelas",
         "'2x' is not a valid integer value"},
        {"123", "1", 0, "Nenhuma rede selecionada", "eRede", "List index out of bounds (-1)"},
        {"", "1", 1, "Autorização inválida", "eAutorizacao", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        // A new dialog for each row, so no text or selection is carried over.
        TFormPOS pos;
        dialogs.QueueModal([&](QDialog& window) {
            ShowActiveWindow(window);
            ASSERT_EQ(FocusedName(), "eAutorizacao");
            TypeText(c.authorization);
            PressKey(Qt::Key_Return);
            TypeText(c.instalments);
            PressKey(Qt::Key_Return);
            ASSERT_EQ(FocusedName(), "eRede");
            // From the unselected list, one Down selects the first network.
            for (int i = 0; i < c.networkDowns; ++i)
                PressKey(Qt::Key_Down);
            PressKey(Qt::Key_Return); // presses OK
            EXPECT_EQ(window.result(), -1) << "closed with " << c.message;
            EXPECT_EQ(FocusedName(), c.box);
            PressKey(Qt::Key_Escape);
        });
        EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrCancel);
        ASSERT_FALSE(dialogs.Messages().empty());
        // rfind from position 0 tests the start alone, so the message may go on after this text.
        EXPECT_EQ(dialogs.Messages().back().rfind(c.message, 0), 0u) << dialogs.Messages().back();
        // No English error text may reach the user. "inválida" has an á where "valid" has an a, so
        // the Portuguese messages do not match.
        EXPECT_EQ(dialogs.Messages().back().find("valid"), std::string::npos);
        EXPECT_NE(ReadFileText(ErrorLogFileName()).find(c.logged), std::string::npos) << c.logged;
    }

    // Right data closes with OK.
    TFormPOS pos;
    dialogs.QueueModal([](QDialog& window) {
        ShowActiveWindow(window);
        TypeText("000123");
        PressKey(Qt::Key_Return);
        TypeText("3");
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Down);
        PressKey(Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs().ShowModal(pos), TModalResult::mrOk);
    EXPECT_EQ(pos.SelectedNetwork().Name, "Cielo");
}

TEST_F(POSDialogTest, SmallestSizeShowsTheTitleAndEveryNetworkWhole) {
    using namespace WidgetTesting;
    StartServices();
    TFormPOS pos;
    dialogs.QueueModal([](QDialog& window) {
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{});
        EXPECT_GE(window.width(), TitleWidth(window));
        auto& dialog = dynamic_cast<TFormPOS&>(window);
        // Each name must fit in the box less 30 pixels: a box 130 wide takes a text of up to 100.
        for (int i = 0; i < dialog.eRede->count(); ++i)
            EXPECT_LE(dialog.eRede->fontMetrics().horizontalAdvance(dialog.eRede->itemText(i)),
                      dialog.eRede->width() - 30)
                << dialog.eRede->itemText(i).toStdString();
    });
    Dialogs().ShowModal(pos);
}

} // namespace
