// Issuing of the sale's NFC-e through the job service and its recording in the back-end.

#include "app/UPDV.h"

#include "app/UClientes.h"
#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/DFeConfig.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Request.h"
#include "models/Routes.h"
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

// The card brand of a payment row. The row holds the brand's name as listed; the brand list
// gives its layout code. A brand missing from the list, or whose code the layout does not
// know, is read from its name.
TnfBandeiraCartao BrandOfRow(const std::string& name, const TCardFlags& flags) {
    bool ok = false;
    for (const auto& flag : flags) {
        if (flag->Name != name)
            continue;
        const TnfBandeiraCartao band = CodigoParaBandeiraCartao(ok, flag->Code);
        if (ok)
            return band;
    }
    return CodigoParaBandeiraCartao(ok, name);
}

TPaymentForm PaymentOfRow(TMemTable& Payments, const TCardFlags& flags) {
    TPaymentForm payment;
    const std::string form = Payments.FieldByName("Nome").AsString();
    payment.Value = Payments.FieldByName("Valor").AsFloat();
    if (form == PaymentCash) {
        payment.Payment = fpDinheiro;
        payment.Int = tiNaoInformado;
        payment.Band = bcVisa;
        return payment;
    }
    payment.Payment = form == PaymentCredit  ? fpCartaoCredito
                      : form == PaymentDebit ? fpCartaoDebito
                                             : fpDinheiro;
    payment.Int = IsTEFIntegrated() ? tiPagIntegrado : tiPagNaoIntegrado;
    payment.CNPJ = CardIssuerCNPJ;
    payment.Band = BrandOfRow(Payments.FieldByName("Bandeira").AsString(), flags);
    payment.Aut = IntToStr(StrToInt(Payments.FieldByName("Autorizacao").AsString()));
    return payment;
}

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

} // namespace

int GetNFCeNumber() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::DFeConfig, {CurrentIssuer.CorporateCode})));
    if (ResultSet->GetValidDataModel("dfeconfig") && ResultSet->Count() > 0) {
        ResultSet->First();
        NumberingRecordId = ResultSet->FieldByName("id").AsInteger();
        return ResultSet->FieldByName("nfce").AsInteger() + 1;
    }
    return 1;
}

void UpdatePreSale(int PreSaleId, int IssuedNumber, int Seller) {
    auto update = std::make_unique<TPreSaleNFCe>();
    update->Id = 0;
    update->Date = Now();
    update->IdNFCe = IssuedNumber;
    update->User = UserName;
    update->Saler = IntToStr(Seller);
    TRequest request;
    request.Message = "Atualizando Tabela BR_Prevenda";
    request.Data.push_back(std::move(update));
    const std::vector<std::string> removed =
        Seller != 0 ? std::vector<std::string>{"id", "canceled"}
                    : std::vector<std::string>{"id", "saler", "canceled"};
    DB->Patch(FormatRoute(Routes::Update, {Enterprise, std::string("PreSaleNFCe"), PreSaleId}),
              request, removed);
}

std::unique_ptr<TDFeParam> BuildIssueParam(TMemTable& Payments, const TCardFlags& Flags) {
    auto param = std::make_unique<TDFeParam>();
    param->Enterprise = Enterprise;
    param->Number = NFCeNumber;
    param->Lot = 0;
    param->NatureOperation = std::make_unique<TDFeNatureOperation>();
    param->NatureOperation->Id = 0;
    param->NatureOperation->Name = "VENDA";
    param->Issuer = std::make_unique<TDFeIssuer>(CurrentIssuer);
    param->Customer = SaleCustomer && IsValidCPFCNPJ(SaleCustomer->CorporateCode)
                          ? std::make_unique<TDFeCustomer>(*SaleCustomer)
                          : std::make_unique<TDFeCustomer>();
    param->Products = Products;
    for (Payments.First(); !Payments.Eof(); Payments.Next())
        param->Payment.push_back(PaymentOfRow(Payments, Flags));
    param->Obs = Observations;
    return param;
}

int TformPDV::IssueNFCe() {
    if (NFCeIssued) {
        // This sale has its NFC-e: nothing goes to the job service again.
        ShowOutcome(outcomeTitle_, outcomeDetail_);
        return 100;
    }
    if (issuing_)
        return 0;
    issuing_ = true;
    const std::unique_ptr<bool, void (*)(bool*)> done(&issuing_, [](bool* flag) { *flag = false; });
    std::unique_ptr<TDFeParam> param;
    std::unique_ptr<TDFeBasicResponse> answer;
    for (int taken = 0;;) {
        SetDisplay("EMITINDO NFC-e Nº " + IntToStr(NFCeNumber) + " AGUARDE!");
        // Paint the status line; keys typed meanwhile wait until the answer is in.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        param = BuildIssueParam(tbPagamentos, cardFlags_);
        TJobRequest job;
        job.Host = DFeHost;
        job.Port = DFePort;
        job.Module->Name = "nfce";
        job.Module->Proc = "CreateNFCe";
        job.Module->Param = param->ToJsonString();
        answer = JsonToObject<TDFeBasicResponse>(job.Execute());
        if (answer->Stat != 204 || ++taken >= MaxNumberRetries)
            break;
        SetDisplay("NFC-e Nº " + IntToStr(NFCeNumber) +
                   " NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!");
        ++NFCeNumber;
    }

    pMensagem->raise();
    pMensagem->setEnabled(true);
    std::string title = ErrorTitle(answer->Stat);
    std::string detail = answer->Motive;
    if (answer->Stat == 100) {
        if (!answer->Protocol.empty()) {
            NFCeIssued = true;
            title = "NFC-e " + IntToStr(NFCeNumber) + " AUTORIZADA COM SUCESSO!";
            detail = "\rProtocolo: " + answer->Protocol;
            AfterIssue([&] { RecordIssue(*param, *answer); });
            FinishIssuedSale(*param, *answer);
        } else {
            RecordIssue(*param, *answer);
        }
    }
    AccessKey = answer->Key;
    ShowOutcome(title, detail);
    return answer->Stat;
}

void TformPDV::RecordIssue(const TDFeParam& Param, const TDFeBasicResponse& Answer) {
    auto numbering = std::make_unique<TDFeConfig>();
    numbering->Id = 0;
    numbering->CNPJ = CurrentIssuer.CorporateCode;
    numbering->NFCe = Param.Number;
    TRequest numberingRequest;
    numberingRequest.Message = "Gravando Numero de NFC-e";
    numberingRequest.Data.push_back(std::move(numbering));
    DB->Patch(FormatRoute(Routes::Update,
                          {std::string("suporte"), std::string("DFeConfig"), NumberingRecordId}),
              numberingRequest, {"id", "nfe", "mdfe"});

    auto record = std::make_unique<TNFCe>();
    record->Id = 0;
    record->Number = Param.Number;
    record->Date = Now();
    record->Cashier = Enterprise == "fenwick" ? 2 : 1;
    record->Client = CustomerId;
    record->Value = Answer.Total;
    record->Key = Answer.Key;
    record->Saler = SellerId;
    record->Status = 1;
    record->Operation = "S";
    record->Issuer = CurrentIssuer.ID;
    record->Protocol = Answer.Protocol;
    TRequest recordRequest;
    recordRequest.Message = "Gravando NFC-e";
    recordRequest.Data.push_back(std::move(record));
    DB->Post(FormatRoute(Routes::PostNFCe, {Enterprise}), recordRequest, {"id"});
}

void TformPDV::FinishIssuedSale(const TDFeParam& Param, const TDFeBasicResponse& Answer) {
    for (const std::string& preSale : PreSaleIds)
        AfterIssue([&] { UpdatePreSale(StrToInt(preSale), NFCeNumber, SellerId); });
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
    eMemo->setPlainText(Q(StringReplaceAll(Detail, "\r", "\n")));
    if (!NFCeIssued) {
        btMail->setEnabled(false);
        btPrint->setText("Tentar Novamente");
    }
    pMensagem->raise();
    pMensagem->setEnabled(true);
    pMensagem->setVisible(true);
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
    ShowPanel(pPagamento, false);
    ShowPanel(pMensagem, false);
    SaleIdle = true;
    ResetSale();
}
