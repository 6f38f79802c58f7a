// The sale of the sale screen without its widgets: clearing it, the issue parameter, the
// issue's number retries and the recording of an issued sale in the back-end.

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
#include "platform/StrUtils.h"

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

std::unique_ptr<TDFeBasicResponse> SendIssue(const TDFeParam& Param) {
    TJobRequest job;
    job.Host = DFeHost;
    job.Port = DFePort;
    job.Module->Name = "nfce";
    job.Module->Proc = "CreateNFCe";
    job.Module->Param = Param.ToJsonString();
    return JsonToObject<TDFeBasicResponse>(job.Execute());
}

} // namespace

void ClearSale(TMemTable& Payments) {
    SaleIdle = true;
    NFCeIssued = false;
    Products.clear();
    CurrentProduct.reset();
    SaleCustomer = std::make_unique<TDFeCustomer>();
    CustomerId = 1;
    CustomerEMail.clear();
    SellerId = 0;
    PreSaleIds.clear();
    SaleTotal = Currency();
    Remaining = Currency();
    ItemCount = 0;
    NFCeNumber = 0;
    NumberingRecordId = 0;
    Observations.clear();
    AccessKey.clear();
    Payments.EmptyDataSet();
}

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

TIssueAttempt IssueSale(TMemTable& Payments, const TCardFlags& Flags, const TIssueStatus& Status) {
    TIssueAttempt attempt;
    for (int taken = 0;;) {
        Status(TIssueStep::Sending, "EMITINDO NFC-e Nº " + IntToStr(NFCeNumber) + " AGUARDE!");
        attempt.Param = BuildIssueParam(Payments, Flags);
        attempt.Answer = SendIssue(*attempt.Param);
        if (attempt.Answer->Stat != JobAnswer::NumberTaken || ++taken >= MaxNumberRetries)
            return attempt;
        Status(TIssueStep::NumberTaken,
               "NFC-e Nº " + IntToStr(NFCeNumber) + " NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!");
        ++NFCeNumber;
    }
}

void RecordIssuedSale(const TDFeParam& Param, const TDFeBasicResponse& Answer) {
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
