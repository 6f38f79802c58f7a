// The sale of the sale screen without its widgets: clearing it, the issue parameter, the
// issue's number retries and the recording of an issued sale in the back-end.

#include "app/UPDV.h"

#include "app/ErrorLog.h"
#include "app/IssueJournal.h"
#include "app/OperatorMessages.h"
#include "app/PendingWrites.h"
#include "app/UClientes.h"
#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/DFeConfig.h"
#include "models/HttpClient.h"
#include "models/Jobs.h"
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

// Sends the parameter's text. A failure to get a whole answer is logged and raised as
// EServiceUnreachable, in words for the operator, naming the service and the number.
std::unique_ptr<TDFeBasicResponse> SendIssue(const std::string& Param, int Number,
                                             const TIssueWaiting& Waiting) {
    const TJobRequest job = CreateNFCeRequest(Param);
    bool stopped = false;
    TJobRequest::OnIssueWaiting = Waiting ? [&](long waited) {
        stopped = !Waiting(waited);
        return !stopped;
    } : std::function<bool(long)>();
    const std::unique_ptr<std::function<bool(long)>, void (*)(std::function<bool(long)>*)> restore(
        &TJobRequest::OnIssueWaiting, [](std::function<bool(long)>* hook) { *hook = nullptr; });
    std::string text;
    try {
        text = job.Execute();
    } catch (const EHTTPClientError& e) {
        try {
            SaveLogError(e.Message(), e.ClassName(), "serviço DFe", "");
        } catch (...) {
        }
        const std::string what =
            stopped ? "A espera pela resposta do serviço DFe em " + DFeBaseAddress() +
                          " à emissão da NFC-e Nº " + IntToStr(Number) + " foi interrompida."
                    : "O serviço DFe em " + DFeBaseAddress() +
                          " não respondeu à emissão da NFC-e Nº " + IntToStr(Number) + ".";
        throw EServiceUnreachable(
            what +
            " A NFC-e pode ter sido autorizada: ela fica anotada e será conferida antes de "
            "qualquer outra emissão. Verifique se o serviço DFe está em execução e se \"Host "
            "DFe\" e \"Porta\" em Configurações estão corretos; depois pressione Enter no valor "
            "do pagamento para conferir e tentar novamente.");
    }
    return ReadJobAnswer<TDFeBasicResponse>(text);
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

TIssueAttempt IssueSale(const std::string& SaleKey, TMemTable& Payments, const TCardFlags& Flags,
                        const TIssueStatus& Status, const TIssueWaiting& Waiting) {
    TIssueAttempt attempt;
    attempt.SaleKey = SaleKey;
    for (int taken = 0;;) {
        Status(TIssueStep::Sending, "EMITINDO NFC-e Nº " + IntToStr(NFCeNumber) + " AGUARDE!");
        attempt.Param = BuildIssueParam(Payments, Flags);
        TIssueEntry entry;
        entry.SaleKey = SaleKey;
        entry.Number = NFCeNumber;
        entry.Param = attempt.Param->ToJsonString();
        entry.Sale = CurrentSaleContext();
        attempt.Sale = entry.Sale;
        {
            const TIssueSendLock sending;
            // Written down before it goes out: whatever happens next, the number is known.
            JournalAttempt(entry);
            try {
                attempt.Answer = SendIssue(entry.Param, NFCeNumber, Waiting);
            } catch (const EServiceUnreachable&) {
                UnansweredNumber = NFCeNumber;
                throw;
            } catch (const EHTTPProtocolError&) {
                // The service answered with an error: it did not issue.
                JournalDrop(SaleKey, NFCeNumber);
                throw;
            }
            JournalAnswer(SaleKey, NFCeNumber, *attempt.Answer);
        }
        if (attempt.Answer->Stat != JobAnswer::NumberTaken)
            return attempt;
        // Every earlier attempt of this sale was settled before this one went out: the number
        // is another document's.
        JournalDrop(SaleKey, NFCeNumber);
        if (++taken >= MaxNumberRetries)
            return attempt;
        attempt.PassedOver.push_back(NFCeNumber);
        Status(TIssueStep::NumberTaken,
               "NFC-e Nº " + IntToStr(NFCeNumber) + " NÃO DISPONÍVEL! TENTANDO PRÓXIMO NÚMERO!");
        ++NFCeNumber;
    }
}

bool RecordIssuedSale(const TIssueAttempt& Attempt, bool Issued) {
    const TDFeParam& param = *Attempt.Param;
    const std::vector<TPendingWrite> writes =
        SaleRecordWrites(Attempt.Sale, param.Number, *Attempt.Answer, Issued);
    try {
        KeepPendingWrites(writes);
    } catch (const Exception&) {
        // Without the file the writes are still sent once; what the back-end did not take
        // then has nowhere to wait, and the file's failure is reported.
        bool taken = true;
        for (const TPendingWrite& write : writes)
            taken = SendWrite(write) && taken;
        if (!taken)
            throw; // the journal keeps the answer: the record is made again later
        JournalRecorded(Attempt.SaleKey, param.Number);
        return true;
    }
    JournalRecorded(Attempt.SaleKey, param.Number);
    const std::vector<TPendingWrite> left = SendPendingWrites();
    for (const TPendingWrite& write : writes)
        if (std::find(left.begin(), left.end(), write) != left.end())
            return false;
    return true;
}
