#pragma once

#include "report/ReportProgress.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// A small window with a caption and a bar, shown while a report is prepared. It is not
// modal and runs no event loop of its own: it paints once per step and lets no input through.
// Without a widget application (a program with no windows) it shows nothing.
class TReportProgressWindow : public TReportProgress {
public:
    TReportProgressWindow() = default;
    ~TReportProgressWindow() override;
    TReportProgressWindow(const TReportProgressWindow&) = delete;
    TReportProgressWindow& operator=(const TReportProgressWindow&) = delete;

    void Begin(const QString& caption) override;
    void Step(int done, int total) override;
    void End() override;

    QWidget* Window() const { return window_; } // nullptr until the first Begin

private:
    void Paint();

    QPointer<QWidget> window_;
    QPointer<QWidget> previous_; // the window active when the preparation began
    QLabel* caption_ = nullptr;
    QProgressBar* bar_ = nullptr;
};
