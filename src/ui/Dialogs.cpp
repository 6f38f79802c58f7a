/*
 * Runs message boxes, questions, text inputs and modal windows through one replaceable service.
 * Dialogs() hands out the installed service, or a Qt one built on first use. TQtDialogs builds
 * real boxes and waits for the operator, while TScriptedDialogs records what would be shown and
 * takes the answers from a queue. Both send a modal window through PrepareModal and read its
 * outcome with ModalResultOf, so a scripted window gets the same habits and result codes as a real
 * one.
 */
#include "ui/Dialogs.h"
#include "ui/AutoSelect.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTranslator>

#include <exception>

namespace {

// Not owned; null means the Qt service. Each TScriptedDialogs saves the pointer it finds and puts
// it back when destroyed, so nested ones must go in reverse order of creation.
TDialogs* installed = nullptr;

// Null when no window of the application is active; the box then has no parent.
QWidget* Owner() {
    return QApplication::activeWindow();
}

// Enter on a push button that has the focus presses it, as Space does, though no button of
// the window is a default button.
class TEnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter))
            return false;
        // The key is consumed here, so the dialog does not act on the same Enter after the click.
        button->click();
        return true;
    }
};

} // namespace

TModalResult ModalResultOf(int dialogCode) {
    // Rejected is 0, which no TModalResult has. The other codes pass through by value:
    // QDialog::Accepted is 1 and reads as mrOk.
    if (dialogCode == QDialog::Rejected)
        return TModalResult::mrCancel;
    return static_cast<TModalResult>(dialogCode);
}

void CloseModal(QDialog& window, TModalResult result) {
    // mrCancel leaves as Rejected (0) and not as its own 2, so the dialog reports a rejection just
    // as it does for Escape; ModalResultOf turns the 0 back into mrCancel.
    window.done(result == TModalResult::mrCancel ? QDialog::Rejected : static_cast<int>(result));
}

int TitleWidth(const QWidget& window) {
    // The title bar holds the icon and the window buttons beside the caption, in the title
    // font, which is larger and bolder than the dialog's own on most desktops.
    constexpr int TitleBarControls = 140;
    // An estimate of the title font: a 10 point window font is measured as 12 point bold.
    QFont font = window.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + TitleBarControls;
}

void PrepareModal(QDialog& window) {
    MarkOwnWindow(window);
    static auto* const enter = new TEnterPressesButton; // serves every window, never freed
    // Reaches buttons at any depth, but only those that exist by now; a button created later keeps
    // Qt's own habits.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // Clearing the default alone is not enough: QDialog can make an auto-default button the
        // default again, and Enter in an edit box would then press it.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(enter); // once: a second install replaces the first
    }
    UseWindowLocale(window);
    FitTitle(window);
}

void FitTitle(QDialog& window) {
    // A strut or a spacer keeps the layout in charge of the minimum size as the controls
    // change; a message box sizes itself from its layout alone.
    const int title = TitleWidth(window);
    // A strut sets the minimum size across the layout's direction, so it widens the window only in
    // a vertical box layout.
    if (auto* column = qobject_cast<QBoxLayout*>(window.layout());
        column && column->direction() == QBoxLayout::TopToBottom) {
        column->addStrut(title);
    } else if (auto* grid = qobject_cast<QGridLayout*>(window.layout())) {
        // The spacer spans all columns in a new last row. Margins lie outside the cells: a title
        // of 400 with side margins of 11 each needs a spacer of 378.
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(title - margins.left() - margins.right(), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    } else if (window.minimumWidth() < title) {
        window.setMinimumWidth(title);
    }
    // Widens the window at once, without waiting for the layout to apply its new minimum.
    if (window.width() < title)
        window.resize(title, window.height());
}

void UseWindowLocale(QWidget& window) {
    window.setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

bool LoadQtTranslations() {
    // Kept for the library's lifetime; the host's own translators stay as they are.
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    // Held by the unique_ptr until the file has loaded, so a failure frees it and leaves the
    // static pointer null; the next call then tries again.
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator = loaded.release();
    QCoreApplication::installTranslator(translator);
    return true;
}

TDialogs& Dialogs() {
    static TQtDialogs qt;
    return installed ? *installed : qt;
}

void SetDialogs(TDialogs* dialogs) {
    installed = dialogs;
}

// ---------------------------------------------------------------- Qt

std::unique_ptr<QMessageBox> TQtDialogs::MessageBox(const std::string& text, bool error) {
    auto box = std::make_unique<QMessageBox>(
        error ? QMessageBox::Critical : QMessageBox::Information,
        QApplication::applicationDisplayName(), Q(text), QMessageBox::Ok, Owner());
    UseWindowLocale(*box);
    FitTitle(*box);
    return box;
}

std::unique_ptr<QMessageBox> TQtDialogs::QuestionBox(const std::string& caption,
                                                     const std::string& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, Q(caption), Q(text),
                                             QMessageBox::Yes | QMessageBox::No, Owner());
    // Message boxes do not go through PrepareModal, so this default button stays and Enter answers
    // Yes.
    box->setDefaultButton(QMessageBox::Yes);
    UseWindowLocale(*box);
    FitTitle(*box);
    return box;
}

std::unique_ptr<QInputDialog> TQtDialogs::InputBox(const std::string& caption,
                                                   const std::string& prompt,
                                                   const std::string& value) {
    auto box = std::make_unique<QInputDialog>(Owner());
    // The input box skips PrepareModal too, and needs the mark for its edit box to select its text
    // on focus.
    MarkOwnWindow(*box);
    box->setWindowTitle(Q(caption));
    box->setLabelText(Q(prompt));
    box->setInputMode(QInputDialog::TextInput);
    box->setTextValue(Q(value));
    UseWindowLocale(*box);
    // Reading a button text builds the box's layout now rather than when it first shows.
    box->okButtonText();
    // Comes after the title and the layout are in place; with no layout to extend, it could only
    // set a minimum width.
    FitTitle(*box);
    return box;
}

void TQtDialogs::ShowMessage(const std::string& text) {
    MessageBox(text, false)->exec();
}

void TQtDialogs::ShowError(const std::string& text) {
    MessageBox(text, true)->exec();
}

bool TQtDialogs::Confirm(const std::string& caption, const std::string& text) {
    return QuestionBox(caption, text)->exec() == QMessageBox::Yes;
}

bool TQtDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) {
    const auto box = InputBox(caption, prompt, value);
    // On cancel the caller's value stays untouched.
    if (box->exec() != QDialog::Accepted)
        return false;
    value = box->textValue().toStdString();
    return true;
}

TModalResult TQtDialogs::ShowModal(QDialog& window) {
    PrepareModal(window);
    return ModalResultOf(window.exec());
}

// ---------------------------------------------------------------- test double

TScriptedDialogs::TScriptedDialogs() : previous_(installed) {
    SetDialogs(this);
}

TScriptedDialogs::~TScriptedDialogs() {
    SetDialogs(previous_);
}

void TScriptedDialogs::QueueYes() {
    answers_.push_back(true);
}

void TScriptedDialogs::QueueNo() {
    answers_.push_back(false);
}

void TScriptedDialogs::QueueInput(std::string text) {
    answers_.push_back(InputAnswer{true, std::move(text)});
}

void TScriptedDialogs::QueueInputCancel() {
    answers_.push_back(InputAnswer{false, {}});
}

void TScriptedDialogs::QueueModal(Driver driver) {
    answers_.push_back(std::move(driver));
}

std::vector<std::string> TScriptedDialogs::Messages() const {
    std::vector<std::string> texts;
    for (const Shown& s : shown_)
        if (s.kind == Kind::Message || s.kind == Kind::Error)
            texts.push_back(s.text);
    return texts;
}

// Looks only at the front of the queue and leaves an answer of another type there. With one input
// queued, a Confirm records a fault and answers No, and an InputQuery after it still gets the
// text.
template <typename T> std::optional<T> TScriptedDialogs::Take(const std::string& what) {
    if (answers_.empty() || !std::holds_alternative<T>(answers_.front())) {
        faults_.push_back("no answer queued for " + what);
        return std::nullopt;
    }
    T answer = std::get<T>(std::move(answers_.front()));
    answers_.pop_front();
    return answer;
}

void TScriptedDialogs::ShowMessage(const std::string& text) {
    shown_.push_back({Kind::Message, "", text, ""});
}

void TScriptedDialogs::ShowError(const std::string& text) {
    shown_.push_back({Kind::Error, "", text, ""});
}

bool TScriptedDialogs::Confirm(const std::string& caption, const std::string& text) {
    shown_.push_back({Kind::Confirm, caption, text, ""});
    return Take<bool>("question \"" + text + "\"").value_or(false);
}

bool TScriptedDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
    // Recorded before the answer overwrites the value, so the record keeps the text offered at
    // first.
    shown_.push_back({Kind::Input, caption, prompt, value});
    const auto answer = Take<InputAnswer>("input \"" + caption + "\"");
    if (!answer || !answer->confirmed)
        return false;
    value = answer->text;
    return true;
}

TModalResult TScriptedDialogs::ShowModal(QDialog& window) {
    shown_.push_back({Kind::Modal, window.windowTitle().toStdString(), "", ""});
    // Taken off the queue before it runs, so a driver that opens another dialog gets the next
    // answer.
    auto driver = Take<Driver>("window \"" + window.windowTitle().toStdString() + "\"");
    PrepareModal(window);
    // Stands for "still open". A new dialog's result is 0, the same as Rejected, so without this
    // an open window would look like a cancelled one.
    window.setResult(-1);
    if (driver) {
        try {
            (*driver)(window);
        } catch (const std::exception& e) {
            // The exception becomes a fault for the test to find, while the code that opened the
            // window sees an ordinary cancel.
            faults_.push_back(std::string("driver failed: ") + e.what());
            CloseModal(window, TModalResult::mrCancel);
        } catch (...) {
            faults_.push_back("driver failed");
            CloseModal(window, TModalResult::mrCancel);
        }
    }
    if (window.result() == -1)
        CloseModal(window, TModalResult::mrCancel);
    return ModalResultOf(window.result());
}
