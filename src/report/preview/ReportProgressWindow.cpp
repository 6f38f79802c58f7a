#include "ReportProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

TReportProgressWindow::~TReportProgressWindow() {
    // Once the application is gone a window can no longer be deleted; the process ends with it.
    if (QCoreApplication::instance() != nullptr)
        delete window_.data();
}

void TReportProgressWindow::Begin(const QString& caption) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (!window_) {
        window_ = new QWidget(nullptr,
                              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window_->setObjectName("ReportProgressWindow");
        window_->setAttribute(Qt::WA_ShowWithoutActivating); // the focus stays where it was
        window_->setWindowTitle(QStringLiteral("Relatório"));
        caption_ = new QLabel(window_);
        bar_ = new QProgressBar(window_);
        bar_->setTextVisible(true);
        auto* layout = new QVBoxLayout(window_);
        layout->addWidget(caption_);
        layout->addWidget(bar_);
        window_->setMinimumWidth(caption_->fontMetrics().averageCharWidth() * 40);
    }
    previous_ = QApplication::activeWindow();
    caption_->setText(caption);
    bar_->setRange(0, 0); // busy until the first step tells the total
    window_->show();
    Paint();
}

void TReportProgressWindow::Step(int done, int total) {
    if (!window_ || !window_->isVisible())
        return;
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::clamp(done, 0, std::max(total, 1)));
    Paint();
}

void TReportProgressWindow::End() {
    if (window_)
        window_->hide();
}

void TReportProgressWindow::Paint() {
    // Only what the window needs to appear and paint; clicks and keys wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // A window system that activates every new window gets the operator's window back.
    if (previous_ && QApplication::activeWindow() == window_) {
        previous_->activateWindow();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}
