/*
 * Shows the prepared pages of a report in a modal dialog and drives navigation, zoom, printing and
 * PDF export from its buttons. Navigation and zoom end in ShowPage, which settles the page index,
 * makes the page view resize and repaint, and then refreshes the label and buttons. The window and
 * its view hold references, not copies, so the report must outlive them. The action buttons run
 * through Guarded, which turns a std::exception into a message. InstallReportPreview registers the
 * dialog and the progress window for reports to use.
 */
#include "ReportPreview.h"
#include "ReportProgressWindow.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Paints one prepared page at the preview's zoom.
class TReportPageView : public QWidget {
public:
    explicit TReportPageView(const TPreparedPages& pages) : pages_(pages) {}

    // A page outside the prepared range, such as -1, shrinks the view to one pixel. Otherwise
    // millimetres become pixels: 210 mm at 96 dpi and zoom 1 gives 210 * 96 / 25.4, rounded to
    // 794.
    void Show(int page, double zoom) {
        page_ = page;
        zoom_ = zoom;
        QSize size(1, 1);
        if (page_ >= 0 && page_ < pages_.Count()) {
            const TPreparedPage& p = pages_.Page(page_);
            size = QSize(static_cast<int>(std::lround(p.Width * Dpi() / 25.4)),
                         static_cast<int>(std::lround(p.Height * Dpi() / 25.4)));
        }
        setFixedSize(size);
        // Moving to a page of the same size changes no geometry, so the repaint has to be
        // requested here.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // Checked again because a paint can arrive while page_ is still -1. Rendering uses the
        // same Dpi() as Show, so the drawing fits the widget.
        if (page_ >= 0 && page_ < pages_.Count())
            pages_.Render(page_, painter, Dpi());
    }

private:
    // The horizontal resolution serves both axes, which keeps the page's proportions.
    double Dpi() const { return logicalDpiX() * zoom_; }

    const TPreparedPages& pages_;
    int page_ = -1;
    double zoom_ = 1;
};

namespace {

QToolButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    return button;
}

} // namespace

TReportPreviewWindow::TReportPreviewWindow(TReport& report, QWidget* parent)
    : QDialog(parent), report_(report) {
    setObjectName("TReportPreviewWindow");
    setWindowTitle("Visualização");
    FitInScreen();

    btFirst_ = Button(this, "btFirst", "|<");
    btPrior_ = Button(this, "btPrior", "<");
    btNext_ = Button(this, "btNext", ">");
    btLast_ = Button(this, "btLast", ">|");
    auto* btZoomIn = Button(this, "btZoomIn", "+");
    auto* btZoomOut = Button(this, "btZoomOut", "-");
    auto* btPageWidth = Button(this, "btPageWidth", "Largura");
    auto* btPrint = Button(this, "btPrint", "Imprimir");
    auto* btPdf = Button(this, "btPdf", "PDF");
    auto* btClose = Button(this, "btClose", "Fechar");
    lPagina_ = new QLabel(this);
    lPagina_->setObjectName("lPagina");

    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{btFirst_, btPrior_, lPagina_, btNext_, btLast_, btZoomOut,
                                         btZoomIn, btPageWidth, btPrint, btPdf})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(btClose);

    // Created without a parent; setWidget below hands it to the scroll area, which then owns and
    // deletes it.
    view_ = new TReportPageView(report_.PreparedPages());
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("scPaginas");
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setWidget(view_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_);

    // The button's handler is wrapped in Guarded because an exception must not travel through Qt's
    // signal delivery.
    auto on = [this](QToolButton* button, void (TReportPreviewWindow::*handler)()) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(btFirst_, &TReportPreviewWindow::btFirstClick);
    on(btPrior_, &TReportPreviewWindow::btPriorClick);
    on(btNext_, &TReportPreviewWindow::btNextClick);
    on(btLast_, &TReportPreviewWindow::btLastClick);
    on(btZoomIn, &TReportPreviewWindow::btZoomInClick);
    on(btZoomOut, &TReportPreviewWindow::btZoomOutClick);
    on(btPageWidth, &TReportPreviewWindow::btPageWidthClick);
    on(btPrint, &TReportPreviewWindow::btPrintClick);
    on(btPdf, &TReportPreviewWindow::btPdfClick);
    connect(btClose, &QToolButton::clicked, this, &QDialog::accept);

    // Both callbacks are public members, so a caller can replace these defaults after
    // construction, for instance to run without dialogs.
    AskPdfFileName = [this] {
        return QFileDialog::getSaveFileName(this, "Exportar PDF", QString(), "PDF (*.pdf)");
    };
    ShowError = [this](const QString& message) {
        QMessageBox::critical(this, windowTitle(), message);
    };
    // Must come last: it uses the view, the label and the four navigation buttons created above.
    ShowPage(0);
}

void TReportPreviewWindow::ShowPage(int index) {
    const int count = report_.PreparedPages().Count();
    // With 3 pages, -1 becomes 0 and 7 becomes 2. An empty report is handled apart, since
    // std::clamp needs a lower bound no greater than the upper; page_ stays 0 and the view
    // receives -1.
    page_ = count == 0 ? 0 : std::clamp(index, 0, count - 1);
    view_->Show(count == 0 ? -1 : page_, zoom_);
    UpdateControls();
}

void TReportPreviewWindow::SetZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    ShowPage(page_);
}

void TReportPreviewWindow::btPageWidthClick() {
    const TPreparedPages& pages = report_.PreparedPages();
    if (pages.Empty())
        return;
    // Width in pixels at zoom 1, so the quotient below is the new zoom itself, not a factor on the
    // current one. A viewport of 808 leaves 800, and 800 / 793.7 gives about 1.01.
    const double pageWidth = pages.Page(page_).Width * logicalDpiX() / 25.4;
    const double room = scroll_->viewport()->width() - 8;
    if (pageWidth > 0 && room > 0)
        SetZoom(room / pageWidth);
}

// 900 x 700 where there is room; inside the available screen (800 x 600 included) with room
// for the title bar, centred, so that the buttons are always reachable.
void TReportPreviewWindow::FitInScreen() {
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) {
        resize(900, 700);
        return;
    }
    const QRect room = where->availableGeometry();
    constexpr int kFrame = 16;    // the window manager's borders
    constexpr int kTitleBar = 40; // and its title bar
    // A screen area of 800 x 600 gives 784 x 560, placed at 8, 20 from its corner by the move
    // below.
    const QSize size(std::min(900, room.width() - kFrame),
                     std::min(700, room.height() - kTitleBar));
    resize(size);
    move(room.left() + (room.width() - size.width()) / 2,
         room.top() + std::max(0, (room.height() - size.height() - kTitleBar) / 2) + kTitleBar / 2);
}

// The dialog is forced for this one print. The caller's options are put back on success and on
// failure alike, and the exception goes on to Guarded.
void TReportPreviewWindow::btPrintClick() {
    const TPrintOptions saved = report_.PrintOptions;
    report_.PrintOptions.ShowDialog = true;
    try {
        report_.Print();
    } catch (...) {
        report_.PrintOptions = saved;
        throw;
    }
    report_.PrintOptions = saved;
}

void TReportPreviewWindow::btPdfClick() {
    // A missing callback counts as cancelled, just like an empty name.
    const QString fileName = AskPdfFileName ? AskPdfFileName() : QString();
    if (!fileName.isEmpty())
        report_.ExportPdf(fileName.toStdString());
}

// The message is read as UTF-8. With ShowError emptied the error is dropped silently, but it still
// stops here.
void TReportPreviewWindow::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        if (ShowError)
            ShowError(QString::fromUtf8(e.what()));
    }
}

void TReportPreviewWindow::UpdateControls() {
    const int count = report_.PreparedPages().Count();
    // page_ counts from 0 and the label from 1. Without pages it reads "0 / 0", and the conditions
    // below disable all four buttons.
    lPagina_->setText(QString("%1 / %2").arg(count == 0 ? 0 : page_ + 1).arg(count));
    btFirst_->setEnabled(page_ > 0);
    btPrior_->setEnabled(page_ > 0);
    btNext_->setEnabled(page_ + 1 < count);
    btLast_->setEnabled(page_ + 1 < count);
}

void TReportPreviewUi::Preview(TReport& report) {
    TReportPreviewWindow window(report);
    // Blocks until the dialog closes, so the window never outlives the report it refers to.
    window.exec();
}

bool TReportPreviewUi::PrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer);
    // On acceptance Qt has already written the user's choices into the printer.
    return dialog.exec() == QDialog::Accepted;
}

void InstallReportPreview() {
    // Static because only the addresses are registered: both objects must last until the program
    // ends, and a repeated call registers the same ones.
    static TReportPreviewUi ui;
    SetReportUi(&ui);
    static TReportProgressWindow progress;
    SetReportProgress(&progress);
}
