// The sale of the sale screen without its widgets: clearing it, the issue parameter, the
// issue's number retries and the recording of an issued sale in the back-end.

#include "app/UPDV.h"

#include "app/PendingWrites.h"
#include "app/UClientes.h"
#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/DFeConfig.h"
#include "models/HttpClient.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Request.h"
#include "models/Routes.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

#include <algorithm>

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
    const TField* network = Payments.FindField("Rede");
    payment.CNPJ = CardIssuerCNPJOf(network ? network->AsString() : std::string());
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

template <class M>
TPendingWrite WriteOf(const char* method, std::string route, const char* model, const char* message,
                      const M& element, std::vector<std::string> keys) {
    return {method, std::move(route), model, message, element.ToJsonString(), std::move(keys)};
}

TPendingWrite PreSaleWrite(int PreSaleId, int IssuedNumber, int Seller) {
    TPreSaleNFCe update;
    update.Id = 0;
    update.Date = Now();
    update.IdNFCe = IssuedNumber;
    update.User = UserName;
    update.Saler = IntToStr(Seller);
    std::vector<std::string> removed = Seller != 0
                                           ? std::vector<std::string>{"id", "canceled"}
                                           : std::vector<std::string>{"id", "saler", "canceled"};
    return WriteOf("PATCH",
                   FormatRoute(Routes::Update, {Enterprise, std::string("PreSaleNFCe"), PreSaleId}),
                   "PreSaleNFCe", "Atualizando Tabela BR_Prevenda", update, std::move(removed));
}

// The writes that record an answer with status 100, in the order they are sent.
std::vector<TPendingWrite> IssuedSaleWrites(const TDFeParam& Param, const TDFeBasicResponse& Answer,
                                            bool Issued) {
    TDFeConfig numbering;
    numbering.Id = 0;
    numbering.CNPJ = CurrentIssuer.CorporateCode;
    numbering.NFCe = Param.Number;

    TNFCe record;
    record.Id = 0;
    record.Number = Param.Number;
    record.Date = Now();
    record.Cashier = Enterprise == "fenwick" ? 2 : 1;
    record.Client = CustomerId;
    record.Value = Answer.Total;
    record.Key = Answer.Key;
    record.Saler = SellerId;
    record.Status = 1;
    record.Operation = "S";
    record.Issuer = CurrentIssuer.ID;
    record.Protocol = Answer.Protocol;

    std::vector<TPendingWrite> writes{
        WriteOf("PATCH",
                FormatRoute(Routes::Update,
                            {std::string("suporte"), std::string("DFeConfig"), NumberingRecordId}),
                "DFeConfig", "Gravando Numero de NFC-e", numbering, {"id", "nfe", "mdfe"}),
        WriteOf("POST", FormatRoute(Routes::PostNFCe, {Enterprise}), "NFCe", "Gravando NFC-e",
                record, {"id"})};
    if (Issued)
        for (const std::string& preSale : PreSaleIds)
            writes.push_back(PreSaleWrite(StrToInt(preSale), Param.Number, SellerId));
    return writes;
}

} // namespace

int UnansweredNumber = 0;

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
    UnansweredNumber = 0;
    Payments.EmptyDataSet();
}

int GetNFCeNumber() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::DFeConfig, {CurrentIssuer.CorporateCode})));
    // Only an answer that lists no record means the issuer has none; a failed read must not
    // issue under number 1.
    if (!ResultSet->GetValidDataModel("dfeconfig"))
        throw Exception("Não foi possível ler a numeração de NFC-e do emitente no back-end (" +
                        DB->URLBase +
                        "). Nenhuma NFC-e foi emitida; verifique a conexão com o back-end e "
                        "tente novamente.");
    if (ResultSet->Count() > 0) {
        ResultSet->First();
        NumberingRecordId = ResultSet->FieldByName("id").AsInteger();
        return ResultSet->FieldByName("nfce").AsInteger() + 1;
    }
    return 1;
}

void UpdatePreSale(int PreSaleId, int IssuedNumber, int Seller) {
    KeepPendingWrites({PreSaleWrite(PreSaleId, IssuedNumber, Seller)});
    SendPendingWrites();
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
        try {
            attempt.Answer = SendIssue(*attempt.Param);
        } catch (const EHTTPClientError&) {
            // The service may have issued the number before the connection failed.
            UnansweredNumber = NFCeNumber;
            throw;
        }
        if (attempt.Answer->Stat != JobAnswer::NumberTaken)
            return attempt;
        if (NFCeNumber == UnansweredNumber) {
            attempt.MaybeIssued = true;
            return attempt;
        }
        if (++taken >= MaxNumberRetries)
            return attempt;
        Status(TIssueStep::NumberTaken,
               "NFC-e Nº " + IntToStr(NFCeNumber) + " NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!");
        ++NFCeNumber;
    }
}

bool RecordIssuedSale(const TDFeParam& Param, const TDFeBasicResponse& Answer, bool Issued) {
    const std::vector<TPendingWrite> writes = IssuedSaleWrites(Param, Answer, Issued);
    try {
        KeepPendingWrites(writes);
    } catch (const Exception&) {
        // Without the file the writes are still sent once; what the back-end did not take
        // then has nowhere to wait, and the file's failure is reported.
        bool taken = true;
        for (const TPendingWrite& write : writes)
            taken = SendWrite(write) && taken;
        if (taken)
            return true;
        throw;
    }
    const std::vector<TPendingWrite> left = SendPendingWrites();
    for (const TPendingWrite& write : writes)
        if (std::find(left.begin(), left.end(), write) != left.end())
            return false;
    return true;
}
