/*
 * Checks that exceptions thrown in slots end as error boxes, and that the scripted dialog service
 * used in their place of an operator behaves predictably. A TScriptedDialogs object stands in for
 * the service behind Dialogs() while it lives, so a test declares it first, queues answers or
 * modal drivers and then runs the code. Afterwards it reads back what was shown, what is still
 * queued and which faults were noted.
 */
#include "platform/Exceptions.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class Window : public QObject {
public:
    int calls = 0;
    int lastValue = 0;
    void Fails() {
        ++calls;
        throw EConvertError("'x' is not a valid integer value");
    }
    void Takes(int value) { lastValue = value; }
};

TEST(GuardTest, ExceptionsBecomeAnErrorBoxAndNeverLeaveTheSlot) {
    TScriptedDialogs dialogs;
    Window window;
    QPushButton button;
    // click() emits clicked synchronously, so an exception that got past guard would come out of
    // button.click() itself. The window is declared before the button and therefore outlives the
    // connection that points to it.
    QObject::connect(&button, &QPushButton::clicked, guard(&window, &Window::Fails));
    EXPECT_NO_THROW(button.click());
    // An int carries no text, so it is reported with the fixed message "Erro desconhecido", while
    // the runtime_error below is reported with its what().
    EXPECT_NO_THROW(Guarded([] { throw 42; }));
    EXPECT_NO_THROW(Guarded([] { throw std::runtime_error("boom"); }));
    EXPECT_EQ(window.calls, 1);
    const std::vector<std::string> expected = {"'x' is not a valid integer value",
                                               "Erro desconhecido", "boom"};
    EXPECT_EQ(dialogs.Messages(), expected);
    EXPECT_EQ(dialogs.AllShown().front().kind, TScriptedDialogs::Kind::Error);
}

TEST(GuardTest, HandlerArgumentsArePassedOn) {
    TScriptedDialogs dialogs;
    Window window;
    QLineEdit edit;
    // cursorPositionChanged(old, new): the handler takes the first argument only.
    QObject::connect(&edit, &QLineEdit::cursorPositionChanged, guard(&window, &Window::Takes));
    // setText moves the cursor from 0 to 3 and calls Takes(0); setCursorPosition(1) then calls
    // Takes(3). Ending with 3 shows that the old position was passed; the new one would have given
    // 1.
    edit.setText("abc");
    edit.setCursorPosition(1);
    EXPECT_EQ(window.lastValue, 3);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST(ScriptedDialogsTest, AnswersComeInOrderAndTextsAreRecorded) {
    TScriptedDialogs dialogs;
    dialogs.QueueYes();
    dialogs.QueueInput("ana@example.com");
    dialogs.QueueInputCancel();
    dialogs.QueueNo();

    EXPECT_TRUE(Dialogs().Confirm("Venda", "Confirma?"));
    std::string value = "inicial";
    EXPECT_TRUE(Dialogs().InputQuery("Enviar NFC-e por e-mail", "e-Mail", value));
    EXPECT_EQ(value, "ana@example.com");
    // A cancelled input must leave the caller's string as it was, so it gets a value that differs
    // from the earlier answer.
    value = "kept";
    EXPECT_FALSE(Dialogs().InputQuery("Cancelamento de NFC-e", "Justificativa", value));
    EXPECT_EQ(value, "kept");
    EXPECT_FALSE(Dialogs().Confirm("Venda", "Outra?"));
    Dialogs().ShowMessage("Feito");

    EXPECT_EQ(dialogs.Pending(), 0u);
    EXPECT_TRUE(dialogs.Faults().empty());
    ASSERT_EQ(dialogs.AllShown().size(), 5u);
    EXPECT_EQ(dialogs.AllShown()[1].caption, "Enviar NFC-e por e-mail");
    EXPECT_EQ(dialogs.AllShown()[1].text, "e-Mail");
    // Five dialogs were shown, but Messages() holds just the ShowMessage text; the questions and
    // input prompts are found through AllShown().
    EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Feito"});
}

TEST(ScriptedDialogsTest, QuestionWithoutAnswerIsAFaultAnsweredNo) {
    TScriptedDialogs dialogs;
    dialogs.QueueInput("texto");
    EXPECT_FALSE(Dialogs().Confirm("", "Confirma?")); // the input answer does not fit
    EXPECT_EQ(dialogs.Faults().size(), 1u);
    // The answer of the wrong kind is not consumed: it stays queued, so one fault and one pending
    // answer remain.
    EXPECT_EQ(dialogs.Pending(), 1u);
}

TEST(ScriptedDialogsTest, ModalDriverPressesButtonsWithoutAnEventLoop) {
    TScriptedDialogs dialogs;
    QDialog window;
    window.setWindowTitle("Configurações");
    auto* edit = new QLineEdit(&window);
    auto* ok = new QPushButton("OK", &window);
    QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);

    // Each ShowModal call below takes the next driver in queue order. Here the click runs
    // QDialog::accept, which comes back as mrOk.
    dialogs.QueueModal([&](QDialog& shown) {
        EXPECT_EQ(&shown, &window);
        edit->setText("typed");
        ok->click();
    });
    dialogs.QueueModal([](QDialog& shown) { CloseModal(shown, TModalResult::mrYes); });
    dialogs.QueueModal([](QDialog&) { throw std::runtime_error("no such control"); });
    dialogs.QueueModal([](QDialog&) {}); // leaves it open

    EXPECT_EQ(Dialogs().ShowModal(window), TModalResult::mrOk);
    EXPECT_EQ(edit->text(), "typed");
    EXPECT_EQ(Dialogs().ShowModal(window), TModalResult::mrYes);
    EXPECT_EQ(Dialogs().ShowModal(window), TModalResult::mrCancel);
    EXPECT_EQ(Dialogs().ShowModal(window), TModalResult::mrCancel);
    EXPECT_FALSE(window.isVisible());
    // Two drivers ended in mrCancel, but just the one that threw is a fault; leaving the window
    // open is closed quietly.
    EXPECT_EQ(dialogs.Faults(), std::vector<std::string>{"driver failed: no such control"});
    EXPECT_EQ(dialogs.AllShown().front().caption, "Configurações");
    // A modal call with nothing queued closes at once with Cancel.
    EXPECT_EQ(Dialogs().ShowModal(window), TModalResult::mrCancel);
    // The call with an empty queue adds the second fault, so a dialog that the test did not expect
    // is noticed.
    EXPECT_EQ(dialogs.Faults().size(), 2u);
}

TEST(ScriptedDialogsTest, DoubleRestoresTheServiceBefore) {
    // The address is kept because doubles nest: each one must put back the service it found, not a
    // fixed default.
    TDialogs* qt = &Dialogs();
    {
        TScriptedDialogs outer;
        {
            TScriptedDialogs inner;
            EXPECT_EQ(&Dialogs(), &inner);
        }
        EXPECT_EQ(&Dialogs(), &outer);
    }
    EXPECT_EQ(&Dialogs(), qt);
}

} // namespace
