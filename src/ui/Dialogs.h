#pragma once

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// How a modal window closed. QDialog's own Rejected (0) reads as mrCancel.
enum class TModalResult { mrNone = -1, mrCancel = 2, mrOk = 1, mrYes = 6, mrNo = 7 };

class QInputDialog;
class QMessageBox;

TModalResult ModalResultOf(int dialogCode);
// Closes a dialog with a modal result (what a button with ModalResult does).
void CloseModal(QDialog& window, TModalResult result);

// The dialog habits every modal window gets before it shows: it is marked as the plug-in's own
// (its edit boxes select their text on focus, see AutoSelect.h); no push button is a default
// button, so Enter in a box does only what the window's own handlers give it, and Enter on a
// focused button presses it; the window shows dates in Portuguese and is at least as wide as
// its layout and its title need.
void PrepareModal(QDialog& window);
// Makes the window at least as wide as its title needs (TitleWidth).
void FitTitle(QDialog& window);
// The width a window's title bar needs to show its caption whole.
int TitleWidth(const QWidget& window);
// Dates, month and day names in the window and its pop-ups in Brazilian Portuguese. Set on the
// windows the library creates, so the host's own widgets keep their locale.
void UseWindowLocale(QWidget& window);

// Installs Qt's own pt_BR translations (standard buttons "Sim", "Não", "Cancelar", "OK") once,
// beside any translator the host installed. False when the translation file is missing.
bool LoadQtTranslations();

// Every message box, question, text input and modal window of the application goes through
// this service, so that tests can answer them.
class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Information box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // Error box with one OK button (the default display of an unhandled error).
    virtual void ShowError(const std::string& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
    // Text input; false when cancelled. `value` holds the text shown and, on OK, the text typed.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) = 0;
    virtual TModalResult ShowModal(QDialog& window) = 0;
};

// The service in force: the Qt one unless a test installed another.
TDialogs& Dialogs();
// nullptr puts the Qt service back. The caller keeps ownership.
void SetDialogs(TDialogs* dialogs);

class TQtDialogs : public TDialogs {
public:
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& caption, const std::string& text) override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    TModalResult ShowModal(QDialog& window) override;

    // The boxes the service shows, built but not shown.
    static std::unique_ptr<QMessageBox> MessageBox(const std::string& text, bool error);
    static std::unique_ptr<QMessageBox> QuestionBox(const std::string& caption,
                                                    const std::string& text);
    static std::unique_ptr<QInputDialog>
    InputBox(const std::string& caption, const std::string& prompt, const std::string& value);
};

// Test double: answers come from a queue filled by the test, in the order asked; every text
// shown is recorded. A question without a fitting answer is recorded as a fault and answered
// No / Cancel, so nothing blocks.
class TScriptedDialogs : public TDialogs {
public:
    enum class Kind { Message, Error, Confirm, Input, Modal };
    struct Shown {
        Kind kind;
        std::string caption; // question and input captions, the modal window's title
        std::string text;    // message, question or prompt
        std::string value;   // the text an input showed at first
    };
    using Driver = std::function<void(QDialog&)>;

    TScriptedDialogs();
    ~TScriptedDialogs() override;

    void QueueYes();
    void QueueNo();
    void QueueInput(std::string text);
    void QueueInputCancel();
    // The driver fills the window and presses its buttons; a window it leaves open closes
    // with Cancel, and so does one whose driver throws.
    void QueueModal(Driver driver);

    const std::vector<Shown>& AllShown() const { return shown_; }
    // Texts of the message and error boxes, in order.
    std::vector<std::string> Messages() const;
    const std::vector<std::string>& Faults() const { return faults_; }
    size_t Pending() const { return answers_.size(); }

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& caption, const std::string& text) override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    // Runs the queued driver on the window after PrepareModal, as the Qt service shows it.
    TModalResult ShowModal(QDialog& window) override;

private:
    struct InputAnswer {
        bool confirmed;
        std::string text;
    };
    using Answer = std::variant<bool, InputAnswer, Driver>;
    template <typename T> std::optional<T> Take(const std::string& what);

    std::deque<Answer> answers_;
    std::vector<Shown> shown_;
    std::vector<std::string> faults_;
    TDialogs* previous_;
};
