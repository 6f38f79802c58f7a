// The window shown while a report is prepared: it never holds the program in a loop of its
// own, and it takes no focus.

#include "report/preview/ReportProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>

namespace {

TEST(ReportProgressWindow, ShowsTheStepsWithoutModalLoopOrFocus) {
    QLineEdit caixa;
    caixa.show();
    QApplication::setActiveWindow(&caixa);
    // Focus has to sit on a known widget first, otherwise the later comparison could not tell
    // whether the progress window took it.
    caixa.setFocus();
    QApplication::processEvents();
    QWidget* const foco = QApplication::focusWidget();
    ASSERT_EQ(foco, &caixa);

    TReportProgressWindow janela;
    // The scope below reaches the window through this registration, which is cleared at the end of
    // the test, before the local window is destroyed.
    SetReportProgress(&janela);
    {
        // The inner block sets the lifetime: the window appears with the scope's constructor and
        // must be hidden once its destructor has run.
        TReportProgressScope progresso(true, "Preparando o relatório...");
        ASSERT_NE(janela.Window(), nullptr);
        EXPECT_TRUE(janela.Window()->isVisible());
        EXPECT_FALSE(janela.Window()->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        progresso.Step(1, 2);
        const auto* barra = janela.Window()->findChild<QProgressBar*>();
        ASSERT_NE(barra, nullptr);
        EXPECT_EQ(barra->maximum(), 2);
        EXPECT_EQ(barra->value(), 1);
        EXPECT_EQ(QApplication::focusWidget(), foco) << "the focus stays where it was";
    }
    EXPECT_FALSE(janela.Window()->isVisible()) << "the window closes with the preparation";

    // With false as first argument the scope must leave the registered window hidden.
    TReportProgressScope desligado(false, "x");
    EXPECT_FALSE(janela.Window()->isVisible()) << "not shown when the report does not ask";
    SetReportProgress(nullptr);
}

} // namespace
