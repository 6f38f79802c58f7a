// Whole JSON texts of the models, as the services receive them.

#include "models/ClassesDFe.h"
#include "models/Controller.h"
#include "models/Customer.h"
#include "models/DFeConfig.h"
#include "models/Jobs.h"
#include "models/NFCe.h"
#include "models/PreSaleNFCe.h"
#include "models/Request.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

namespace {

// Made on call: the platform date constants are not ready during static initialisation.
TDateTime March1st() {
    return EncodeDateTime(2019, 3, 1, 10, 20, 30, 0);
}

// Builds the largest sale text: nested objects, a product list and two payments. Fields are
// written in the order the model declares for JSON, not in the order assigned here, so Enterprise
// is set first yet closes the expected text, after obs.
std::string SaleParam() {
    TDFeParam param;
    param.Enterprise = "LJ01";
    param.Number = 123;
    param.Lot = 1;
    // NatureOperation, Issuer and Customer are owning pointers and must be created before their
    // fields are touched. One left null would be dereferenced on the next line.
    param.NatureOperation = std::make_unique<TDFeNatureOperation>();
    param.NatureOperation->Id = 5;
    param.NatureOperation->Name = "Venda";
    param.Issuer = std::make_unique<TDFeIssuer>();
    auto& issuer = *param.Issuer;
    issuer.ID = 1;
    issuer.CorporateCode = "11222333000181";
    issuer.IE = "123456";
    issuer.Name = "Mercado Ação";
    issuer.Trade = "Ação";
    issuer.Phone = "7933334444";
    issuer.ZipCode = 49000000;
    issuer.Street = "Rua A";
    issuer.Number = "10";
    // Assigned empty on purpose of the expected text: an empty string is still written, as
    // "complement":"", and not left out.
    issuer.Complement = "";
    issuer.Neighborhood = "Centro";
    issuer.CodeCity = 2800308;
    issuer.City = "Aracaju";
    issuer.State = "SE";
    issuer.CRT = 1;
    // Only two customer fields are filled. The others are still written with their defaults, ""
    // for text and 0 for zipCode and codeCity.
    param.Customer = std::make_unique<TDFeCustomer>();
    param.Customer->CorporateCode = "12345678909";
    param.Customer->Name = "José";
    auto& product = param.Products.emplace_back();
    product.Id = 42;
    product.EAN = "7891234567895";
    product.Name = "Café 500g";
    product.NCM = "09012100";
    product.CFOP = "5102";
    product.Unity = "UN";
    product.Ammount = 2;
    // Whole amounts lose their fraction in the text: 10.0 is written as 10, while the 18.5 of ICMS
    // keeps its decimal.
    product.Price = 10.0;
    product.CEST = "";
    product.CST = "102";
    product.ICMS = 18.5;
    product.Origin = 0;
    // Payment and Band are not set on this entry, so the expected text shows their defaults,
    // fpDinheiro and bcVisa. Enumerations are written by name, not by number.
    auto& cash = param.Payment.emplace_back();
    cash.Value = 5.5;
    cash.Int = tiPagNaoIntegrado;
    // Finish with cash before this call, because adding an element may move the earlier ones and
    // leave the reference dangling. The two values, 5.5 and 14.5, add up to the 20 of two units at
    // 10.
    auto& card = param.Payment.emplace_back();
    card.Payment = fpCartaoCredito;
    card.Value = 14.5;
    card.Int = tiPagIntegrado;
    card.CNPJ = "01027058000191";
    card.Band = bcMasterCard;
    // The slash is expected escaped, as A1\/2. JSON allows both forms, but the comparison is on
    // text and accepts only this one.
    card.Aut = "A1/2";
    param.Obs = "Obs";
    return param.ToJsonString();
}

// The three cancellation fields stay unset and are expected as empty strings, so a note that was
// not cancelled still carries their keys.
std::string IssuedNFCe() {
    TNFCe nfce;
    nfce.Id = 9;
    nfce.Number = 123;
    nfce.Date = March1st();
    nfce.Cashier = 1;
    nfce.Client = 77;
    nfce.Value = 20;
    // Held as text: its 44 digits would not fit in a 64-bit integer.
    nfce.Key = "28190311222333000181650010000001231000001234";
    nfce.Saler = 3;
    nfce.Status = 1;
    nfce.Operation = "S";
    nfce.Issuer = 1;
    nfce.Protocol = "328190000000001";
    return nfce.ToJsonString();
}

// Shows the naming rule for keys: only the first letter is lowered, so ID becomes iD, CPFCNPJ
// becomes cPFCNPJ and EMail becomes eMail. ZipCode is text here and keeps its hyphen, whereas the
// issuer of a sale holds it as a number.
std::string Customer() {
    TCustomer customer;
    customer.ID = 4;
    customer.CPFCNPJ = "12345678909";
    customer.Name = "Maria";
    customer.EMail = "maria@example.com";
    customer.ZipCode = "49000-000";
    customer.CityCode = 2800308;
    customer.State = "SE";
    return customer.ToJsonString();
}

// Only NFCe gets a number. The counters left alone are written as 0, not omitted.
std::string Numbering() {
    TDFeConfig config;
    config.Id = 2;
    config.CNPJ = "11222333000181";
    config.NFCe = 123;
    return config.ToJsonString();
}

// Covers the empty side of TJobs: unset pointers (Path, Triggers, SMTP) are written as null, while
// empty lists (DFe, Bindings) are written as []. MultiCards is not set and comes out false.
std::string JobsWithTEF() {
    TJobs jobs;
    auto& tef = jobs.TEF.emplace_back();
    tef.Enterprise = "A1";
    tef.GP = "gpCliSiTef";
    tef.GPAuto = true;
    tef.WaitSleep = 250;
    tef.STS = 7;
    auto& issuer = tef.Issuer.emplace_back();
    issuer.Code = "1";
    issuer.Name = "Cielo";
    issuer.CorporateCode = "01027058000191";
    return jobs.ToJsonString();
}

std::string CancelParam() {
    TDFeCancelParam cancel;
    cancel.Enterprise = "LJ01";
    cancel.Key = "K";
    cancel.Protocol = "P";
    cancel.Justify = "Erro de digitação";
    return cancel.ToJsonString();
}

// Param is a string that itself holds JSON, so the inner text is serialised first and then escaped
// as a value: {"enterprise":"S"} becomes "{\"enterprise\":\"S\"}". Module is used without being
// created here, so constructing the request has to supply it.
std::string StatusRequest() {
    TBasicParam status;
    status.Enterprise = "S";
    TJobRequest request;
    request.Host = "127.0.0.1";
    request.Port = 8090;
    request.Module->Name = "nfce";
    request.Module->Proc = "Status";
    request.Module->Param = status.ToJsonString();
    return request.ToJsonString();
}

std::string CancelRecordRequest() {
    // The clock must be fixed before TRequest is constructed, since that is when the timestamp is
    // taken. The reset follows at once, so later code sees the real time again, and the expected
    // text still shows the fixed date.
    SetClock([] { return March1st(); });
    TRequest request;
    ResetClock();
    request.Message = "Tentando Atualizar";
    auto cancel = std::make_unique<TCancelNFCe>();
    cancel->Id = 9;
    cancel->Number = 123;
    cancel->Status = 2;
    cancel->CancelJustify = "Cliente desistiu";
    // The list takes ownership, which leaves cancel null; fill it before this line. The record is
    // written with its own four fields inside the data array.
    request.Data.push_back(std::move(cancel));
    return request.ToJsonString();
}

std::string PreSale() {
    TPreSaleNFCe presale;
    presale.Id = 8;
    // The last millisecond of the year: rounding up while converting the date would give
    // 2020-01-01 in place of the expected 2019-12-31T23:59:59.999Z.
    presale.Date = EncodeDateTime(2019, 12, 31, 23, 59, 59, 999);
    presale.IdNFCe = 123;
    presale.User = "CAIXA";
    presale.Saler = "3";
    return presale.ToJsonString();
}

std::string CardRows() {
    TCreditCardFlag flag;
    flag.ID = 1;
    flag.Code = "02";
    flag.Name = "Master";
    TCreditCardIssuer issuer;
    issuer.ID = 2;
    issuer.Code = "1";
    issuer.Name = "Cielo";
    issuer.SocialCode = "01027058000191";
    TSaler saler;
    saler.ID = 3;
    saler.Name = "Ana";
    saler.SocialCode = "12345678909";
    // Three objects are joined without a separator, so the result is not one valid JSON document.
    // It is only compared as text and must not be parsed.
    return flag.ToJsonString() + issuer.ToJsonString() + saler.ToJsonString();
}

// The counterpart of JobsWithTEF: the objects and lists left empty there are filled here, and TEF
// is the one left empty. SecureSSL and ReadConfirmation are not set and are expected as false.
std::string FullConfiguration() {
    TJobs jobs;
    jobs.Path = std::make_unique<TPath>();
    // The value holds a single backslash. JSON doubles it, and the raw literal in the table shows
    // both characters as they are written.
    jobs.Path->DFe = "C:\\DFe";
    jobs.Path->Balance = "bal";
    auto& dfe = jobs.DFe.emplace_back();
    dfe.Enterprise = "A1";
    dfe.IssueType = "1";
    dfe.IdToken = "000001";
    dfe.Token = "T";
    dfe.DANFEType = "2";
    dfe.DANFETemplate = "nfe.fr3";
    dfe.DANFCETemplate = "nfce.fr3";
    dfe.WebService = std::make_unique<TWebService>();
    dfe.WebService->UF = "SE";
    dfe.WebService->Environment = "2";
    dfe.WebService->WaitReturn = 1;
    dfe.WebService->Attempts = 3;
    dfe.WebService->AttemptsInterval = 4;
    dfe.WebService->TimeOut = 5000;
    dfe.WebService->SSLType = "TLS";
    dfe.Certificate = std::make_unique<TCertificate>();
    dfe.Certificate->FileName = "c.pfx";
    dfe.Certificate->Password = "p";
    dfe.Certificate->Serial = "s";
    dfe.Certificate->SSLlib = "l";
    dfe.Certificate->SSLCryptLib = "c";
    dfe.Certificate->SSLHttpLib = "h";
    dfe.Certificate->SSLXmlSignLib = "x";
    auto& binding = jobs.Bindings.emplace_back();
    binding.Name = "http";
    binding.Port = 8090;
    jobs.Triggers = std::make_unique<TTriggers>();
    jobs.Triggers->Interval = 60;
    auto& schedule = jobs.Triggers->Schedules.emplace_back();
    schedule.Name = "status";
    schedule.Time = "08:00";
    schedule.Module = "nfce";
    schedule.Proc = "Status";
    jobs.SMTP = std::make_unique<TSMTP>();
    jobs.SMTP->FromName = "Loja";
    jobs.SMTP->Host = "smtp";
    jobs.SMTP->Port = 587;
    jobs.SMTP->User = "u";
    jobs.SMTP->Password = "pw";
    jobs.SMTP->SecureTLS = true;
    jobs.SMTP->Subject = "NFC-e";
    jobs.SMTP->Body = "Segue";
    return jobs.ToJsonString();
}

std::string Answer() {
    TDFeBasicResponse response;
    response.Stat = 100;
    response.Motive = "Autorizado o uso da NF-e";
    response.Key = "K";
    response.Protocol = "P";
    response.Total = 20.5;
    return response.ToJsonString();
}

// Build is a function and not a finished text, so the models are created when the test runs and
// not while the table is initialised.
struct TJsonCase {
    const char* Name;
    std::function<std::string()> Build;
    const char* Expected;
};

const TJsonCase JsonCases[] = {
    {"TDFeParam", SaleParam,
     R"({"number":123,"lot":1,"natureOperation":{"id":5,"name":"Venda"},)"
     R"("issuer":{"iD":1,"corporateCode":"11222333000181","iE":"123456",)"
     R"("name":"Mercado A\u00E7\u00E3o","trade":"A\u00E7\u00E3o","phone":"7933334444",)"
     R"("zipCode":49000000,"street":"Rua A","number":"10","complement":"",)"
     R"("neighborhood":"Centro","codeCity":2800308,"city":"Aracaju","state":"SE","cRT":1},)"
     R"("customer":{"corporateCode":"12345678909","iE":"","name":"Jos\u00E9","phone":"",)"
     R"("zipCode":0,"street":"","number":"","complement":"","neighborhood":"",)"
     R"("codeCity":0,"city":"","state":""},)"
     R"("products":[{"id":42,"eAN":"7891234567895","name":"Caf\u00E9 500g",)"
     R"("nCM":"09012100","cFOP":"5102","unity":"UN","ammount":2,"price":10,"cEST":"",)"
     R"("cST":"102","iCMS":18.5,"origin":0}],)"
     R"("payment":[{"payment":"fpDinheiro","value":5.5,"int":"tiPagNaoIntegrado","cNPJ":"",)"
     R"("band":"bcVisa","aut":""},{"payment":"fpCartaoCredito","value":14.5,)"
     R"("int":"tiPagIntegrado","cNPJ":"01027058000191","band":"bcMasterCard",)"
     R"("aut":"A1\/2"}],"obs":"Obs","enterprise":"LJ01"})"},
    {"TNFCe", IssuedNFCe,
     R"({"id":9,"number":123,"date":"2019-03-01T10:20:30.000Z","cashier":1,"client":77,)"
     R"("value":20,"key":"28190311222333000181650010000001231000001234","saler":3,)"
     R"("status":1,"operation":"S","issuer":1,"protocol":"328190000000001","cancelKey":"",)"
     R"("cancelProtocol":"","cancelJustify":""})"},
    {"TCustomer", Customer,
     R"({"iD":4,"cPFCNPJ":"12345678909","iE":"","name":"Maria","phone":"",)"
     R"("eMail":"maria@example.com","street":"","number":"","complement":"",)"
     R"("neighborhood":"","zipCode":"49000-000","city":"","cityCode":2800308,"state":"SE"})"},
    {"TDFeConfig", Numbering, R"({"id":2,"cNPJ":"11222333000181","nFe":0,"nFCe":123,"mDFe":0})"},
    {"TJobs", JobsWithTEF,
     R"({"path":null,"dFe":[],"tEF":[{"enterprise":"A1","gP":"gpCliSiTef","gPAuto":true,)"
     R"("multiCards":false,"waitSleep":250,"sTS":7,"issuer":[{"code":"1","name":"Cielo",)"
     R"("corporateCode":"01027058000191"}]}],"bindings":[],"triggers":null,"sMTP":null})"},
    {"TDFeCancelParam", CancelParam,
     R"({"key":"K","protocol":"P","justify":"Erro de digita\u00E7\u00E3o","enterprise":"LJ01"})"},
    {"TJobRequest", StatusRequest,
     R"({"module":{"name":"nfce","proc":"Status","param":"{\"enterprise\":\"S\"}"},)"
     R"("host":"127.0.0.1","port":8090})"},
    {"TRequest", CancelRecordRequest,
     R"({"message":"Tentando Atualizar","timestamp":"2019-03-01T10:20:30.000Z",)"
     R"("data":[{"id":9,"number":123,"status":2,"cancelJustify":"Cliente desistiu"}]})"},
    {"TPreSaleNFCe", PreSale,
     R"({"id":8,"date":"2019-12-31T23:59:59.999Z","idNFCe":123,"user":"CAIXA","saler":"3",)"
     R"("canceled":""})"},
    {"card rows and seller", CardRows,
     R"({"iD":1,"code":"02","name":"Master"})"
     R"({"iD":2,"code":"1","name":"Cielo","socialCode":"01027058000191"})"
     R"({"iD":3,"name":"Ana","socialCode":"12345678909"})"},
    {"TJobs full configuration", FullConfiguration,
     R"({"path":{"dFe":"C:\\DFe","balance":"bal"},"dFe":[{"enterprise":"A1","issueType":"1",)"
     R"("idToken":"000001","token":"T","dANFEType":"2","dANFETemplate":"nfe.fr3",)"
     R"("dANFCETemplate":"nfce.fr3","webService":{"uF":"SE","environment":"2",)"
     R"("waitReturn":1,"attempts":3,"attemptsInterval":4,"timeOut":5000,"sSLType":"TLS"},)"
     R"("certificate":{"fileName":"c.pfx","password":"p","serial":"s","sSLlib":"l",)"
     R"("sSLCryptLib":"c","sSLHttpLib":"h","sSLXmlSignLib":"x"}}],"tEF":[],)"
     R"("bindings":[{"name":"http","port":8090}],"triggers":{"interval":60,)"
     R"("schedules":[{"name":"status","time":"08:00","module":"nfce","proc":"Status"}]},)"
     R"("sMTP":{"fromName":"Loja","host":"smtp","port":587,"user":"u","password":"pw",)"
     R"("secureSSL":false,"secureTLS":true,"readConfirmation":false,"subject":"NFC-e",)"
     R"("body":"Segue"}})"},
    {"TDFeBasicResponse", Answer,
     R"({"stat":100,"motive":"Autorizado o uso da NF-e","key":"K","protocol":"P","total":20.5})"},
};

class WholeJson : public testing::TestWithParam<TJsonCase> {};

// Compares the complete text, so key order, spacing, escapes and number format all count. A parsed
// comparison would miss changes in these.
TEST_P(WholeJson, IsWrittenExactly) {
    EXPECT_EQ(GetParam().Build(), GetParam().Expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "card rows and
// seller" becomes card_rows_and_seller. Two cases whose names become equal this way would clash.
INSTANTIATE_TEST_SUITE_P(Models, WholeJson, testing::ValuesIn(JsonCases), [](const auto& param) {
    std::string name = param.param.Name;
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

TEST(DateFields, AreWrittenAsStoredWhateverTheTimeZone) {
    const char* saved = std::getenv("TZ");
    // Copied before the loop because setenv may invalidate the text that getenv returned.
    // Afterwards saved serves only to tell an unset variable from an empty one.
    const std::string previous = saved ? saved : "";
    for (const char* zone : {"UTC", "America/Sao_Paulo", "Asia/Tokyo"}) {
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; without it the new zone might not take effect.
        tzset();
        TNFCe nfce;
        nfce.Date = March1st();
        EXPECT_NE(nfce.ToJsonString().find(R"("date":"2019-03-01T10:20:30.000Z")"),
                  std::string::npos)
            << zone;
    }
    // The variable belongs to the whole process, so it is put back for the tests that follow, and
    // removed if it was not set before.
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(DateFields, AreReadWithoutZoneConversion) {
    const auto nfce =
        JsonToObject<TNFCe>(std::string(R"({"date":"2019-03-01T10:20:30.000Z","number":5})"));
    // The trailing Z does not shift the value: 10:20:30 in the text is 10:20:30 in the field. Text
    // in another date format and a bare number are both refused with EConvertError.
    EXPECT_DOUBLE_EQ(nfce->Date, March1st());
    EXPECT_THROW(JsonToObject<TNFCe>(std::string(R"({"date":"01/03/2019"})")), EConvertError);
    EXPECT_THROW(JsonToObject<TNFCe>(std::string(R"({"date":43525})")), EConvertError);
}

} // namespace
