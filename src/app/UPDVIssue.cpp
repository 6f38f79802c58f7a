// Issuing of the sale's NFC-e through the job service and its recording in the back-end.

#include "app/UPDV.h"

#include "app/IssueJournal.h"
#include "app/PendingWrites.h"
#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <functional>

namespace {

// Runs one of the steps that follow an issued NFC-e: its failure is shown to the operator
// and does not undo the issue.
void AfterIssue(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        const std::string message = ExceptionMessage(std::current_exception());
        Dialogs().ShowError(message);
    }
}

std::string ErrorTitle(int status) {
    return "ERRO NA EMISSÃO DA NFC-e!  CÓDIGO DO ERRO: " + IntToStr(status);
}

const char* const RecordPending =
    "\r\rATENÇÃO: o registro desta NFC-e no back-end ficou pendente. Ele será enviado "
    "novamente na próxima emissão e ao abrir a lista de NFC-e.";

std::string MaybeIssuedDetail(int number) {
    return "A NFC-e Nº " + IntToStr(number) +
           " pode já ter sido emitida: o serviço DFe não respondeu à tentativa anterior com este "
           "número e ainda não foi possível conferi-la. Ela não será emitida com outro número; "
           "pressione \"Tentar Novamente\" para conferir de novo, ou confira-a no serviço DFe.";
}

std::string PassedOverNote(const std::vector<int>& numbers) {
    if (numbers.empty())
        return "";
    std::vector<std::string> texts;
    for (const int number : numbers)
        texts.push_back(IntToStr(number));
    return "\r\rNúmeros já usados por outras NFC-e no serviço DFe e passados nesta emissão: " +
           JoinStrings(texts, ", ") + ". Confira-os na lista de NFC-e.";
}

// Where the sale stands once a failed request's message is closed, and how to go on.
std::string StoppedStatus(int number) {
    return "NFC-e Nº " + IntToStr(number) + " NÃO EMITIDA! ENTER PARA TENTAR NOVAMENTE";
}

// While an issue waits for its answer the window takes no input, except Escape once the
// operator was offered to stop waiting.
class TIssueWait : public QObject {
public:
    bool Offered = false;
    bool Stop = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (Offered && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                Stop = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void TformPDV::ShowUnsettled(const std::vector<std::string>& Texts) {
    for (const std::string& text : Texts)
        Dialogs().ShowMessage(text);
}

int TformPDV::ShowIssuedByJournal(const TSaleOutcome& Outcome) {
    TDFeBasicResponse answer;
    answer.Stat = JobAnswer::Issued;
    answer.Key = Outcome.AccessKey;
    for (const TIssueEntry& entry : JournalEntries())
        if (entry.SaleKey == SaleKey && entry.Number == Outcome.Number) {
            answer.Protocol = entry.Protocol;
            answer.Total = entry.Total;
        }
    NFCeNumber = Outcome.Number;
    NFCeIssued = true;
    const std::unique_ptr<TDFeParam> param = BuildIssueParam(tbPagamentos, cardFlags_);
    param->Number = Outcome.Number;
    std::string detail = "\rProtocolo: " + answer.Protocol;
    if (!PendingWrites().empty())
        detail += RecordPending;
    AfterIssue([this] { ConfirmTEFPayments(); });
    FinishIssuedSale(*param, answer);
    AccessKey = answer.Key;
    ShowOutcome("NFC-e " + IntToStr(NFCeNumber) + " AUTORIZADA COM SUCESSO!", detail);
    return JobAnswer::Issued;
}

int TformPDV::IssueNFCe() {
    if (NFCeIssued) {
        // This sale has its NFC-e: nothing goes to the job service again.
        ShowOutcome(outcomeTitle_, outcomeDetail_);
        return JobAnswer::Issued;
    }
    if (issuing_)
        return 0;
    issuing_ = true;
    const std::unique_ptr<bool, void (*)(bool*)> done(&issuing_, [](bool* flag) { *flag = false; });
    // What an earlier attempt left without its answer is settled before anything is issued.
    const int settledBefore = SettledIssues();
    ShowUnsettled(ResolvePendingAttempts());
    const TSaleOutcome outcome = SaleOutcomeOf(SaleKey);
    if (outcome.Fate == TSaleFate::Issued)
        return ShowIssuedByJournal(outcome);
    if (outcome.Fate == TSaleFate::Unsettled) {
        NFCeNumber = outcome.Number;
        AccessKey.clear();
        ShowOutcome(ErrorTitle(JobAnswer::NumberTaken), MaybeIssuedDetail(outcome.Number));
        return JobAnswer::NumberTaken;
    }
    // A number that could not be read when the payments began is read now; nothing is issued
    // without it.
    if (NFCeNumber < 1)
        NFCeNumber = GetNFCeNumber();
    // Numbers the resolution just found issued for other sales moved the numbering on.
    if (SettledIssues() != settledBefore)
        try {
            NFCeNumber = std::max(NFCeNumber, GetNFCeNumber());
        } catch (const Exception&) {
        }
    TIssueAttempt issue;
    try {
        TIssueWait wait;
        qApp->installEventFilter(&wait);
        const std::unique_ptr<TIssueWait, void (*)(TIssueWait*)> removeFilter(
            &wait, [](TIssueWait* filter) { qApp->removeEventFilter(filter); });
        issue = IssueSale(
            SaleKey, tbPagamentos, cardFlags_,
            [this](TIssueStep Step, const std::string& Text) { ShowIssueStatus(Step, Text); },
            [this, &wait](long waited) {
                if (!wait.Offered && waited >= StopWaitingAfterSeconds) {
                    wait.Offered = true;
                    SetDisplay("EMITINDO NFC-e Nº " + IntToStr(NFCeNumber) +
                               " AGUARDE! (ESC PARA PARAR DE AGUARDAR)");
                }
                QApplication::processEvents();
                return !wait.Stop;
            });
    } catch (...) {
        SetDisplay(StoppedStatus(NFCeNumber));
        throw;
    }
    const TDFeParam& param = *issue.Param;
    const TDFeBasicResponse& answer = *issue.Answer;

    std::string title = ErrorTitle(answer.Stat);
    std::string detail = answer.Motive;
    if (answer.Stat == JobAnswer::Issued) {
        const bool issued = !answer.Protocol.empty();
        if (issued) {
            NFCeIssued = true;
            title = "NFC-e " + IntToStr(NFCeNumber) + " AUTORIZADA COM SUCESSO!";
            detail = "\rProtocolo: " + answer.Protocol;
        }
        bool recorded = false;
        AfterIssue([&] { recorded = RecordIssuedSale(issue, issued); });
        if (!recorded)
            detail += RecordPending;
        if (issued) {
            // The cards are confirmed for the NFC-e before anything else follows the issue.
            AfterIssue([this] { ConfirmTEFPayments(); });
            FinishIssuedSale(param, answer);
        }
    }
    detail += PassedOverNote(issue.PassedOver);
    AccessKey = answer.Key;
    ShowOutcome(title, detail);
    return answer.Stat;
}

void TformPDV::ShowIssueStatus(TIssueStep Step, const std::string& Text) {
    SetDisplay(Text);
    // Paint the status line before the request; keys typed meanwhile wait until the answer
    // is in.
    if (Step == TIssueStep::Sending)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TformPDV::FinishIssuedSale(const TDFeParam& Param, const TDFeBasicResponse& Answer) {
    if (Param.Customer && !Param.Customer->CorporateCode.empty())
        AfterIssue([&] { AskAndSendMail(Answer.Key); });
    AfterIssue([&] { PrintNFCe(Answer.Key); });
    btMail->setEnabled(true);
    btPrint->setText("Imprimir");
}

void TformPDV::AskAndSendMail(const std::string& Key) {
    std::string address = CustomerEMail;
    if (!Dialogs().InputQuery("Enviar NFC-e por e-mail", "e-Mail", address))
        return;
    CustomerEMail = address;
    const TDateTime today = Date();
    Dialogs().ShowMessage(SendMail(Key, CustomerEMail, MonthOf(today), YearOf(today)));
}

void TformPDV::ShowOutcome(const std::string& Title, const std::string& Detail) {
    outcomeTitle_ = Title;
    outcomeDetail_ = Detail;
    SetDisplay(Title);
    // The cards' networks and NSUs stay in view beside the NFC-e's protocol.
    eMemo->setPlainText(Q(StringReplaceAll(Detail + CardPaymentLines(), "\r", "\n")));
    if (!NFCeIssued) {
        btMail->setEnabled(false);
        btPrint->setText("Tentar Novamente");
    }
    ShowStage(Stage::Outcome);
}

void TformPDV::btMailClick() {
    if (!NFCeIssued)
        return;
    std::string address = CustomerEMail;
    if (!Dialogs().InputQuery("Enviar NFC-e por e-mail", "e-Mail", address))
        return;
    const TDateTime today = Date();
    Dialogs().ShowMessage(SendMail(AccessKey, address, MonthOf(today), YearOf(today)));
}

void TformPDV::btPrintClick() {
    if (NFCeIssued)
        PrintNFCe(AccessKey);
    else
        IssueNFCe();
}

void TformPDV::btCloseClick() {
    SettleTEFPayments();
    SaleIdle = true;
    ResetSale();
}
