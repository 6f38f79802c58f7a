#include "ui/Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window with two filled boxes, shown as the active window.
class AutoSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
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

} // namespace
