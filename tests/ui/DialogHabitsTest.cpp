/*
 * Checks the habits shared by the plug-in's dialogs: what Enter does, the locale, room for the
 * title and the button captions. Tests that need a modal run queue a step on TScriptedDialogs
 * first and then call ShowModal, which hands the step the dialog; their remaining checks follow
 * once ShowModal returns. The ready-made question, input and message boxes are built through
 * TQtDialogs and examined directly.
 */
#include "WidgetTesting.h"

#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace WidgetTesting;

// A dialog with one box and two buttons, as the windows build them.
class TSmallDialog : public QDialog {
public:
    TSmallDialog() {
        setWindowTitle("Informações do POS");
        box = Named(new QLineEdit(this), "box");
        ok = Named(new QPushButton("OK", this), "ok");
        cancel = Named(new QPushButton("Cancelar", this), "cancel");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(box);
        layout->addLayout(
            ModalButtons(*this, {{ok, TModalResult::mrOk}, {cancel, TModalResult::mrCancel}}));
        // This comes after ModalButtons, so the default flag must be cleared on the way to showing
        // the window for the first test to pass.
        ok->setDefault(true); // what a designer's default would leave behind
    }
    QLineEdit* box;
    QPushButton* ok;
    QPushButton* cancel;
};

// The click counter and the dialog's result are watched together: one would show a press of OK,
// the other any closing of the window.
TEST(DialogHabitsTest, EnterInABoxPressesNoButton) {
    TScriptedDialogs dialogs;
    TSmallDialog dialog;
    int okClicks = 0;
    QObject::connect(dialog.ok, &QPushButton::clicked, [&] { ++okClicks; });
    dialogs.QueueModal([](QDialog& window) {
        ShowActiveWindow(window);
        // The cast holds because the window handed to the step is the TSmallDialog given to
        // ShowModal below.
        auto& small = static_cast<TSmallDialog&>(window);
        small.box->setFocus();
        ASSERT_EQ(FocusedName(), "box");
        TypeText("abc");
        // Qt has separate codes for the main Enter key and the keypad one, and both must leave the
        // dialog open.
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Enter);
        // Neither Accepted (1) nor Rejected (0) equals -1, so this value means that nothing has
        // closed the dialog yet.
        EXPECT_EQ(window.result(), -1) << "Enter closed the dialog";
        // Enter on a button that has the focus presses it, as Space does.
        small.cancel->setFocus();
        ASSERT_EQ(FocusedName(), "cancel");
        PressKey(Qt::Key_Return);
        EXPECT_EQ(window.result(), static_cast<int>(QDialog::Rejected));
        // Puts back the undecided value after Cancel, so that the click on OK alone decides what
        // ShowModal returns.
        window.setResult(-1);
        // The buttons still work when clicked.
        MouseClick(small.ok);
    });
    EXPECT_EQ(Dialogs().ShowModal(dialog), TModalResult::mrOk);
    // Exactly one click means that none of the three earlier key presses reached OK.
    EXPECT_EQ(okClicks, 1);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    EXPECT_TRUE(dialogs.Faults().empty());
}

TEST(DialogHabitsTest, WindowsAndBoxesShowDatesInPortugueseAndTheDefaultStays) {
    TScriptedDialogs dialogs;
    // A default-constructed QLocale takes the application's default at this moment. The last check
    // builds another and compares, which would reveal a changed default.
    const QLocale before;
    TSmallDialog dialog;
    dialogs.QueueModal([](QDialog& window) { CloseModal(window, TModalResult::mrOk); });
    Dialogs().ShowModal(dialog);
    EXPECT_EQ(dialog.locale().name().toStdString(), "pt_BR");
    // The box gets no locale of its own in this test; it takes the dialog's, as child widgets do
    // in Qt.
    EXPECT_EQ(dialog.box->locale().monthName(12).toStdString(), "dezembro");
    EXPECT_EQ(TQtDialogs::QuestionBox("Venda", "Confirma?")->locale().name().toStdString(),
              "pt_BR");
    EXPECT_EQ(TQtDialogs::InputBox("Venda", "Valor", "")->locale().name().toStdString(), "pt_BR");
    EXPECT_EQ(QLocale(), before) << "the host's widgets would change";
}

TEST(DialogHabitsTest, AModalWindowIsWideEnoughForItsTitle) {
    TScriptedDialogs dialogs;
    TSmallDialog dialog;
    // Starts far narrower than the title, so the width checked below must come from showing the
    // dialog.
    dialog.resize(60, 40);
    dialogs.QueueModal([](QDialog& window) { CloseModal(window, TModalResult::mrOk); });
    Dialogs().ShowModal(dialog);
    EXPECT_GE(dialog.minimumSizeHint().width(), TitleWidth(dialog));
    EXPECT_GE(dialog.width(), TitleWidth(dialog));
    // Guards the measure itself: a TitleWidth that counted only the text, with no room for the
    // frame and its buttons, would make the two checks above too easy.
    EXPECT_GT(TitleWidth(dialog),
              dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 100);
}

TEST(DialogHabitsTest, QuestionAndInputBoxesAreWideEnoughForTheirTitles) {
    struct Case {
        const char* what;
        std::unique_ptr<QDialog> box;
    };
    // Several titles are much longer than the text inside, so the contents alone would not make
    // the box wide enough.
    Case cases[] = {
        {"question", TQtDialogs::QuestionBox("Confirmação", "Deseja sair do PDV?")},
        {"long question",
         TQtDialogs::QuestionBox("Confirmação da exclusão do item da venda", "Sim?")},
        {"input", TQtDialogs::InputBox("Enviar NFC-e por e-mail", "e-Mail", "")},
        {"justification", TQtDialogs::InputBox("Cancelamento de NFC-e", "Justificativa", "")},
        {"message", TQtDialogs::MessageBox("OK", false)},
    };
    for (Case& c : cases) {
        ShowActiveWindow(*c.box);
        // Delivers the pending layout requests of all widgets, so the sizes are measured after the
        // layout has settled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GE(c.box->width(), TitleWidth(*c.box)) << c.what;
        EXPECT_EQ(LayoutFaults(*c.box), std::vector<std::string>{}) << c.what;
        c.box->hide();
    }
}

// Collects captions as a set, so neither the order of the buttons nor repeated captions affect a
// comparison.
std::set<std::string> ButtonTexts(QWidget& box) {
    std::set<std::string> texts;
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        QString text = button->text();
        // Drops the mnemonic mark, so "&Sim" compares as "Sim" wherever the translation puts it.
        text.remove('&');
        if (!text.isEmpty())
            texts.insert(text.toStdString());
    }
    return texts;
}

// Stands in for the host's own translator.
class THostTranslator : public QTranslator {
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator returns false for
    // an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // A null string tells Qt to ask the next translator, so this one answers for the "Host"
        // context and leaves standard button captions to others.
        return QByteArray(context) == "Host" ? "do host: " + QString(source) : QString();
    }
};

TEST(DialogHabitsTest, StandardButtonsAreInPortugueseAndTheHostTranslatorStays) {
    THostTranslator host;
    // Installed before the Qt translations, as a host's would be. Qt asks the newest translator
    // first, so this one is reached only when the later ones have no answer.
    QCoreApplication::installTranslator(&host);
    ASSERT_TRUE(LoadQtTranslations()) << "qtbase_pt_BR.qm not found";
    EXPECT_TRUE(LoadQtTranslations()); // a second entry installs nothing more

    // The expected set is in parentheses because the commas inside its braces would otherwise
    // split the macro's arguments.
    EXPECT_EQ(ButtonTexts(*TQtDialogs::QuestionBox("Venda", "Confirma?")),
              (std::set<std::string>{"Sim", "Não"}));
    EXPECT_EQ(ButtonTexts(*TQtDialogs::MessageBox("Pronto", false)), std::set<std::string>{"OK"});
    EXPECT_EQ(ButtonTexts(*TQtDialogs::MessageBox("Falhou", true)), std::set<std::string>{"OK"});
    const auto input = TQtDialogs::InputBox("Enviar NFC-e por e-mail", "e-Mail", "a@b.c");
    input->show(); // the input box builds its buttons when it first shows
    EXPECT_EQ(ButtonTexts(*input), (std::set<std::string>{"OK", "Cancelar"}));
    EXPECT_EQ(input->textValue().toStdString(), "a@b.c");
    input->hide();

    // With both translators in place, "Abrir" must still come back with the host's prefix, which
    // shows that loading the Qt texts neither removed nor hid it.
    EXPECT_EQ(QCoreApplication::translate("Host", "Abrir").toStdString(), "do host: Abrir");
    QCoreApplication::removeTranslator(&host);
}

} // namespace
