/*
 * Exercises the terminal interface against real widgets and scripted dialogs. Blocking is tested
 * with synthetic key and mouse events, waiting with a zero timer, and the operator prompts with
 * queued answers. The fixture holds the dialog double and the interface together, and its TearDown
 * fails a test that leaves answers unused or causes a dialog fault.
 */
#include "ui/TEFInterface.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class TEFInterfaceTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(dialogs.Pending(), 0u) << "answers left unused";
        // Faults are noted, not thrown, so without this loop an unexpected dialog would pass
        // unseen.
        for (const std::string& fault : dialogs.Faults())
            ADD_FAILURE() << fault;
    }

    TScriptedDialogs dialogs;
    TQtTEFInterface tef;
};

TEST_F(TEFInterfaceTest, KeysAndClicksAreSwallowedOnlyWhileInputIsBlocked) {
    QWidget window;
    auto* box = new QLineEdit(&window);
    auto* button = new QPushButton("OK", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus check below needs an active window: focusWidget() is null while the application
    // has none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);

    EXPECT_TRUE(tef.BloquearEntrada(true));
    // The keys go to a live, focused box and still must not arrive; the same steps after
    // unblocking show that the block alone stopped them.
    QTest::keyClicks(QApplication::focusWidget(), "12");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(clicks, 0);

    tef.BloquearEntrada(false);
    // A click sent straight to a widget moves the focus before any filter sees it.
    box->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "34");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(box->text(), "34");
    EXPECT_EQ(clicks, 1);

    box->setFocus();
    box->end(false); // typing goes on after the text
    tef.Busy(true);  // the TEF client works: no input either
    QTest::keyClicks(QApplication::focusWidget(), "5");
    EXPECT_EQ(box->text(), "34");
    tef.Busy(false);
    // The "5" typed while busy is dropped, not saved for later, so the text goes from "34" to
    // "346".
    QTest::keyClicks(QApplication::focusWidget(), "6");
    EXPECT_EQ(box->text(), "346");
}

TEST_F(TEFInterfaceTest, WaitingProcessesPendingWindowMessages) {
    bool ran = false;
    // A zero timer fires as soon as events are processed, which tells a plain sleep from real
    // message handling.
    QTimer::singleShot(0, [&] { ran = true; });
    tef.Sleep(1);
    EXPECT_FALSE(ran) << "sleeping alone processes nothing";
    tef.ProcessarMensagens();
    EXPECT_TRUE(ran);
}

TEST_F(TEFInterfaceTest, MessagesQuestionsMenusAndFieldsGoThroughTheDialogsService) {
    // The block stays on through all the prompts, so the check near the end can tell whether one
    // of them lost it.
    tef.BloquearEntrada(true);
    tef.MessageBox("Retire o cartão");
    dialogs.QueueYes();
    EXPECT_TRUE(tef.Question("Confirma a transação?"));
    dialogs.QueueModal([](QDialog& window) {
        // A different window would make this cast throw; the dialog double turns that into a
        // fault, which TearDown reports.
        auto& menu = dynamic_cast<TFormTEFMenu&>(window);
        EXPECT_EQ(menu.lbOpcoes->count(), 3);
        menu.lbOpcoes->setCurrentRow(2);
        menu.btOK->click();
    });
    // The result is the zero-based row, so the third option gives 2, and -1 is left for a
    // cancelled menu.
    EXPECT_EQ(tef.Menu("Escolha a Transação", {"Cancelamento", "Reimpressão", "Resumo"}), 2);
    dialogs.QueueModal(
        [](QDialog& window) { dynamic_cast<TFormTEFMenu&>(window).btCancelar->click(); });
    EXPECT_EQ(tef.Menu("Escolha a Transação", {"Cancelamento"}), -1);
    // Field asks for 4 to 4 characters: "12" is too short, brings up the length message and is
    // asked again, and "1234" is then accepted. One call thus uses both answers.
    dialogs.QueueInput("12");
    dialogs.QueueInput("1234");
    std::string answer;
    EXPECT_TRUE(tef.Field("Últimos 4 dígitos", 4, 4, answer));
    EXPECT_EQ(answer, "1234");
    dialogs.QueueInputCancel();
    EXPECT_FALSE(tef.Field("Últimos 4 dígitos", 4, 4, answer));
    EXPECT_EQ(answer, "1234");
    EXPECT_TRUE(tef.InputBlocked()) << "the block comes back once the operator answered";

    const std::vector<std::string> messages = {"Retire o cartão", "Digite de 4 a 4 caracteres."};
    EXPECT_EQ(dialogs.Messages(), messages);
    EXPECT_EQ(dialogs.AllShown()[1].text, "Confirma a transação?");
    EXPECT_EQ(dialogs.AllShown()[2].caption, "Escolha a Transação");
    tef.BloquearEntrada(false);
}

} // namespace
