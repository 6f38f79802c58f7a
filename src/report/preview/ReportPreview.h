#pragma once

#include "report/Report.h"

#include <QDialog>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class TReportPageView;

// The modal preview of a report's prepared pages: page navigation, zoom, print, PDF export.
class TReportPreviewWindow : public QDialog {
public:
    explicit TReportPreviewWindow(TReport& report, QWidget* parent = nullptr);

    int CurrentPage() const { return page_; }
    double Zoom() const { return zoom_; }
    void ShowPage(int index);  // clamped to the prepared pages
    void SetZoom(double zoom); // 1 = actual size; clamped to 0.25 .. 4

    void btFirstClick() { ShowPage(0); }
    void btPriorClick() { ShowPage(page_ - 1); }
    void btNextClick() { ShowPage(page_ + 1); }
    void btLastClick() { ShowPage(report_.PreparedPages().Count() - 1); }
    void btZoomInClick() { SetZoom(zoom_ * 1.25); }
    void btZoomOutClick() { SetZoom(zoom_ / 1.25); }
    void btPageWidthClick();
    void btPrintClick();
    void btPdfClick();

    // Where the PDF export asks for its file name; empty: cancelled. A file dialog by default.
    std::function<QString()> AskPdfFileName;
    // How an error of a button is shown; a message box by default. The window never lets an
    // exception reach Qt.
    std::function<void(const QString&)> ShowError;

private:
    void Guarded(const std::function<void()>& action);
    void FitInScreen();
    void UpdateControls();

    TReport& report_;
    int page_ = 0;
    double zoom_ = 1;
    TReportPageView* view_;
    QScrollArea* scroll_;
    QLabel* lPagina_;
    QToolButton* btFirst_;
    QToolButton* btPrior_;
    QToolButton* btNext_;
    QToolButton* btLast_;
};

// Preview and print dialog through Qt Widgets; InstallReportPreview makes every report use it
// and installs the progress window (ReportProgressWindow.h).
class TReportPreviewUi : public TReportUi {
public:
    void Preview(TReport& report) override;
    bool PrintDialog(QPrinter& printer) override;
};
void InstallReportPreview();
