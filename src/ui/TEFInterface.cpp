/*
 * Shows a TEF handler's messages, questions, menus and typed fields on the screen, and holds back
 * the operator's input between them. One event filter, installed on the application object,
 * decides for each key and mouse event whether it goes through. The block and busy calls only set
 * flags that the filter reads when the next event arrives. Each dialog method holds a suspension
 * for as long as it runs, so its own dialog can be answered while those flags stay set.
 */
#include "ui/TEFInterface.h"

#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

// Swallows the operator's keys and clicks on every window of the application while the TEF
// client works or the component blocks input; a dialog shown meanwhile lifts it until the
// dialog closes.
class TInputBlocker : public QObject {
public:
    // Kept apart from busy, so that clearing one does not let input through while the other is
    // still set.
    bool blocked = false;
    bool busy = false;
    // A count, not a flag: with two suspensions nested it goes 0, 1, 2, 1, 0, and blocking resumes
    // only when the outer one ends.
    int suspended = 0;
    // Drops keys even during a suspension; mouse events do not look at it.
    bool discardKeys = false;

    // Returning true ends the event here, before the watched object sees it. Paint, timer and
    // other events fall through to the base, so the windows keep repainting while input is
    // blocked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (discardKeys || Blocking())
                return true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (Blocking())
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool Blocking() const { return (blocked || busy) && suspended == 0; }
};

namespace {

// Lifts the input block while the operator answers a dialog.
class TSuspension {
public:
    explicit TSuspension(TInputBlocker& blocker) : blocker_(blocker) { ++blocker_.suspended; }
    ~TSuspension() { --blocker_.suspended; }
    TSuspension(const TSuspension&) = delete;
    TSuspension& operator=(const TSuspension&) = delete;

private:
    TInputBlocker& blocker_;
};

} // namespace

// Selects the first option at the start, so OK without moving gives row 0. With no options there
// is no current row, and currentRow() is -1.
TFormTEFMenu::TFormTEFMenu(const std::string& Title, const std::vector<std::string>& Options,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("FormTEFMenu");
    MarkOwnWindow(*this);
    setWindowTitle(Q(Title));
    lbOpcoes = Named(new QListWidget(this), "lbOpcoes");
    for (const std::string& option : Options)
        lbOpcoes->addItem(Q(option));
    if (!Options.empty())
        lbOpcoes->setCurrentRow(0);
    btOK = Named(new QPushButton("OK", this), "btOK");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(Title), this));
    layout->addWidget(lbOpcoes, 1);
    layout->addLayout(
        ModalButtons(*this, {{btOK, TModalResult::mrOk}, {btCancelar, TModalResult::mrCancel}}));
    // Activating a line closes the menu with the same result as OK.
    connect(lbOpcoes, &QListWidget::itemActivated, this,
            [this] { CloseModal(*this, TModalResult::mrOk); });
}

// A filter on the application object sees the events of its windows. With no application yet
// nothing is installed, and the flags then have no effect on input, so the application must be
// made first.
TQtTEFInterface::TQtTEFInterface() : blocker_(std::make_unique<TInputBlocker>()) {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(blocker_.get());
}

TQtTEFInterface::~TQtTEFInterface() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(blocker_.get());
}

// A negative time becomes 0, since the cast to unsigned would turn it into a huge wait. The thread
// handles no events while it sleeps.
void TQtTEFInterface::Sleep(int Milisegundos) {
    QThread::msleep(static_cast<unsigned long>(Milisegundos < 0 ? 0 : Milisegundos));
}

// Handles input events as well as repaints; the filter drops the input if it is blocking at that
// moment.
void TQtTEFInterface::ProcessarMensagens() {
    QApplication::processEvents(QEventLoop::AllEvents);
}

bool TQtTEFInterface::BloquearEntrada(bool Bloqueia) {
    blocker_->blocked = Bloqueia;
    return true;
}

void TQtTEFInterface::Busy(bool Working) {
    blocker_->busy = Working;
}

// Ignores suspensions: it stays true while a dialog has the block lifted.
bool TQtTEFInterface::InputBlocked() const {
    return blocker_->blocked || blocker_->busy;
}

// Empties the queue with the flag up, so waiting key events reach the filter and end there. The
// flag must be lowered afterwards, or the keyboard would stay dead. Other pending events are
// handled normally.
void TQtTEFInterface::RemoverMensagensTeclado() {
    blocker_->discardKeys = true;
    QApplication::processEvents(QEventLoop::AllEvents);
    blocker_->discardKeys = false;
}

void TQtTEFInterface::TrazerAplicacaoParaFrente() {
    if (QWidget* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
}

void TQtTEFInterface::MessageBox(const std::string& Text) {
    const TSuspension suspension(*blocker_);
    Dialogs().ShowMessage(Text);
}

bool TQtTEFInterface::Question(const std::string& Text) {
    const TSuspension suspension(*blocker_);
    return Dialogs().Confirm("Confirmação", Text);
}

// Returns the option's position counted from 0, or -1 when the menu is closed other than by OK.
int TQtTEFInterface::Menu(const std::string& Title, const std::vector<std::string>& Options) {
    const TSuspension suspension(*blocker_);
    TFormTEFMenu menu(Title, Options, QApplication::activeWindow());
    if (Dialogs().ShowModal(menu) != TModalResult::mrOk)
        return -1;
    return menu.lbOpcoes->currentRow();
}

// Asks again until the length fits or the operator cancels. Answer supplies the starting text and
// is written only on success, so a cancel leaves it as it was.
bool TQtTEFInterface::Field(const std::string& Prompt, int MinLength, int MaxLength,
                            std::string& Answer) {
    const TSuspension suspension(*blocker_);
    std::string text = Answer;
    for (;;) {
        if (!Dialogs().InputQuery("TEF", Prompt, text))
            return false;
        // Counts QString characters, not UTF-8 bytes: "ação" has length 4 here, though it takes 6
        // bytes.
        const int length = static_cast<int>(QString::fromStdString(text).size());
        // A MaxLength of 0 or less means no upper limit. With 4 and 6, "123" is refused and "1234"
        // accepted.
        if (length >= MinLength && (MaxLength <= 0 || length <= MaxLength))
            break;
        Dialogs().ShowMessage(MaxLength > 0 ? "Digite de " + std::to_string(MinLength) + " a " +
                                                  std::to_string(MaxLength) + " caracteres."
                                            : "Digite ao menos " + std::to_string(MinLength) +
                                                  " caracteres.");
    }
    Answer = text;
    return true;
}
