/*
 * Proves the layout check on two small windows: one with faults placed by hand, which must be
 * reported, and one arranged by a layout, which must give none. Both wait until the window is
 * exposed, since the check relies on real sizes.
 */
#include "LayoutCheck.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(LayoutCheckTest, FindsOverlapsCutTextsAndControlsOutsideTheirContainer) {
    QWidget window;
    window.resize(300, 200);
    auto* first = new QLabel("Forma de Pagamento", &window);
    first->setObjectName("first");
    // Covers x 10 to 209 and y 10 to 29; the second label starts at 20,15, so they share an area
    // of 100 by 15.
    first->setGeometry(10, 10, 200, 20);
    auto* second = new QLabel("Bandeira", &window);
    second->setObjectName("second");
    second->setGeometry(20, 15, 100, 20);
    auto* cut = new QPushButton("Enviar e-Mail", &window);
    cut->setObjectName("cut");
    cut->setGeometry(10, 100, 20, 30);
    auto* outside = new QLabel("x", &window);
    outside->setObjectName("outside");
    // Ends at 330 by 230 in a window of 300 by 200.
    outside->setGeometry(290, 190, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<std::string> faults = LayoutFaults(window);
    // Just these three are looked for, as font sizes may add further faults.
    for (const char* fault :
         {"first overlaps second", "cut cuts its text short", "outside goes beyond its container"})
        EXPECT_NE(std::find(faults.begin(), faults.end(), fault), faults.end()) << fault;
}

TEST(LayoutCheckTest, ALaidOutWindowHasNoFaults) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Forma de Pagamento", &window));
    layout->addWidget(new QPushButton("Enviar e-Mail", &window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{});
}

} // namespace
