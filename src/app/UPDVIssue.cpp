// Issuing of the sale's NFC-e through the job service and its recording in the back-end.

#include "app/UPDV.h"

#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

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
           "número. Confira na lista de NFC-e antes de emitir esta venda novamente.";
}

} // namespace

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
    // A number that could not be read when the payments began is read now; nothing is issued
    // without it.
    if (NFCeNumber < 1)
        NFCeNumber = GetNFCeNumber();
    const TIssueAttempt issue =
        IssueSale(tbPagamentos, cardFlags_, [this](TIssueStep Step, const std::string& Text) {
            ShowIssueStatus(Step, Text);
        });
    const TDFeParam& param = *issue.Param;
    const TDFeBasicResponse& answer = *issue.Answer;

    std::string title = ErrorTitle(answer.Stat);
    std::string detail = issue.MaybeIssued ? MaybeIssuedDetail(param.Number) : answer.Motive;
    if (answer.Stat == JobAnswer::Issued) {
        const bool issued = !answer.Protocol.empty();
        if (issued) {
            NFCeIssued = true;
            title = "NFC-e " + IntToStr(NFCeNumber) + " AUTORIZADA COM SUCESSO!";
            detail = "\rProtocolo: " + answer.Protocol;
        }
        bool recorded = false;
        AfterIssue([&] { recorded = RecordIssuedSale(param, answer, issued); });
        if (!recorded)
            detail += RecordPending;
        if (issued)
            FinishIssuedSale(param, answer);
    }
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
