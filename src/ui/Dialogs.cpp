#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

#include <exception>

namespace {

TDialogs* installed = nullptr;

QWidget* Owner() {
    return QApplication::activeWindow();
}

} // namespace

TModalResult ModalResultOf(int dialogCode) {
    if (dialogCode == QDialog::Rejected)
        return TModalResult::mrCancel;
    return static_cast<TModalResult>(dialogCode);
}

void CloseModal(QDialog& window, TModalResult result) {
    window.done(result == TModalResult::mrCancel ? QDialog::Rejected : static_cast<int>(result));
}

TDialogs& Dialogs() {
    static TQtDialogs qt;
    return installed ? *installed : qt;
}

void SetDialogs(TDialogs* dialogs) {
    installed = dialogs;
}

// ---------------------------------------------------------------- Qt

void TQtDialogs::ShowMessage(const std::string& text) {
    QMessageBox::information(Owner(), QApplication::applicationDisplayName(), Q(text));
}

void TQtDialogs::ShowError(const std::string& text) {
    QMessageBox::critical(Owner(), QApplication::applicationDisplayName(), Q(text));
}

bool TQtDialogs::Confirm(const std::string& caption, const std::string& text) {
    return QMessageBox::question(Owner(), Q(caption), Q(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TQtDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(Owner(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    if (ok)
        value = text.toStdString();
    return ok;
}

TModalResult TQtDialogs::ShowModal(QDialog& window) {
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
    shown_.push_back({Kind::Input, caption, prompt, value});
    const auto answer = Take<InputAnswer>("input \"" + caption + "\"");
    if (!answer || !answer->confirmed)
        return false;
    value = answer->text;
    return true;
}

TModalResult TScriptedDialogs::ShowModal(QDialog& window) {
    shown_.push_back({Kind::Modal, window.windowTitle().toStdString(), "", ""});
    auto driver = Take<Driver>("window \"" + window.windowTitle().toStdString() + "\"");
    window.setResult(-1);
    if (driver) {
        try {
            (*driver)(window);
        } catch (const std::exception& e) {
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
