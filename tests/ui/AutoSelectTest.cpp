#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window of the plug-in with two filled boxes, shown as the active window.
class AutoSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        MarkOwnWindow(window);
        auto* layout = new QVBoxLayout(&window);
        first = new QLineEdit(Q("primeiro"), &window);
        second = new QLineEdit(Q("segundo"), &window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
    }

    QWidget window;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
};

TEST_F(AutoSelectTest, FocusGivenByTheProgramSelectsTheText) {
    second->setFocus();
    EXPECT_EQ(second->selectedText().toStdString(), "segundo");
    QTest::keyClicks(second, "3");
    EXPECT_EQ(second->text().toStdString(), "3");
}

TEST_F(AutoSelectTest, TabSelectsAndAClickPlacesTheCaret) {
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(second->selectedText().toStdString(), "segundo");
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(2, first->height() / 2));
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_FALSE(first->hasSelectedText());
}

TEST_F(AutoSelectTest, TheWindowBecomingActiveAgainKeepsTheCaret) {
    first->deselect();
    first->end(false);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_FALSE(first->hasSelectedText());
}

// The host's own windows keep their boxes' habits: focus given by the program leaves the
// caret where it was, while a box of the plug-in's window, or of a widget the plug-in placed
// into a host window, is selected.
TEST_F(AutoSelectTest, OnlyThePlugInsBoxesAreSelected) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* hostBox = new QLineEdit(Q("do host"), &host);
    auto* placed = new QWidget(&host);
    MarkOwnWindow(*placed);
    auto* placedBox = new QLineEdit(Q("do plug-in"), placed);
    layout->addWidget(hostBox);
    layout->addWidget(placed);
    hostBox->deselect();
    hostBox->end(false);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    placedBox->setFocus();
    EXPECT_EQ(placedBox->selectedText().toStdString(), "do plug-in");
    hostBox->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), hostBox);
    EXPECT_FALSE(hostBox->hasSelectedText());
    EXPECT_EQ(hostBox->cursorPosition(), hostBox->text().size());
}

// A dialog the plug-in shows through the dialogs service is one of its own windows.
TEST_F(AutoSelectTest, AModalWindowShownByTheServiceIsThePlugIns) {
    TScriptedDialogs dialogs;
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLineEdit(&dialog)); // takes the focus as the dialog shows
    auto* box = new QLineEdit(Q("valor"), &dialog);
    layout->addWidget(box);
    bool selected = false;
    dialogs.QueueModal([&](QDialog& shown) {
        shown.show();
        QApplication::setActiveWindow(&shown);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
        box->setFocus();
        selected = box->selectedText() == Q("valor");
        shown.hide();
    });
    Dialogs().ShowModal(dialog);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(InOwnWindow(*TQtDialogs::InputBox("Cliente", "CPF", "1")->findChild<QLineEdit*>()));
}

} // namespace
