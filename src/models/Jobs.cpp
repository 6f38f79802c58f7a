/*
 * Ties the members of the configuration and job request classes to their JSON names, and loads the
 * configuration file. A FieldList builds its table once, at its first call, and the reader and
 * writer in Model.cpp walk that table, so its order is the order of the written keys.
 * TJobs::Create turns the file into UTF-8 text and hands it to JsonToObject; GetDFe and GetTEF
 * then search the loaded arrays by store. They give references and no copies, so the TJobs object
 * must outlive their use.
 */
#include "Jobs.h"

#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <fstream>

const TFieldList& TBasicParam::FieldList() {
    // A static inside the function is built at the first call, which lets a derived class's list
    // use this one whatever the order in which source files are initialized. A derived class
    // passes this list to MakeFields as the inherited part.
    static const TFieldList fields =
        MakeFields({Field("FEnterprise", &TBasicParam::Enterprise)}, TModel::FieldList());
    return fields;
}

const TFieldList& TPath::FieldList() {
    // The key drops the leading F and lower-cases one letter, so "FDFe" is written as "dFe" and
    // "FBalance" as "balance".
    static const TFieldList fields = MakeFields(
        {Field("FDFe", &TPath::DFe), Field("FBalance", &TPath::Balance)}, TModel::FieldList());
    return fields;
}

const TFieldList& TWebService::FieldList() {
    // Only the first letter after the F changes case: "FUF" is written as "uF" and "FSSLType" as
    // "sSLType". Reading ignores case, so "UF" in a file also matches.
    static const TFieldList fields = MakeFields(
        {
            Field("FUF", &TWebService::UF),
            Field("FEnvironment", &TWebService::Environment),
            Field("FWaitReturn", &TWebService::WaitReturn),
            Field("FAttempts", &TWebService::Attempts),
            Field("FAttemptsInterval", &TWebService::AttemptsInterval),
            Field("FTimeOut", &TWebService::TimeOut),
            Field("FSSLType", &TWebService::SSLType),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TCertificate::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FFileName", &TCertificate::FileName),
            Field("FPassword", &TCertificate::Password),
            Field("FSerial", &TCertificate::Serial),
            Field("FSSLlib", &TCertificate::SSLlib),
            Field("FSSLCryptLib", &TCertificate::SSLCryptLib),
            Field("FSSLHttpLib", &TCertificate::SSLHttpLib),
            Field("FSSLXmlSignLib", &TCertificate::SSLXmlSignLib),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TDFe::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FEnterprise", &TDFe::Enterprise),
            Field("FIssueType", &TDFe::IssueType),
            Field("FIdToken", &TDFe::IdToken),
            Field("FToken", &TDFe::Token),
            Field("FDANFEType", &TDFe::DANFEType),
            Field("FDANFETemplate", &TDFe::DANFETemplate),
            Field("FDANFCETemplate", &TDFe::DANFCETemplate),
            Field("FWebService", &TDFe::WebService),
            Field("FCertificate", &TDFe::Certificate),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TTEFIssuer::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FCode", &TTEFIssuer::Code),
            Field("FName", &TTEFIssuer::Name),
            Field("FCorporateCode", &TTEFIssuer::CorporateCode),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TTEF::FieldList() {
    // FIssuer holds a list of objects, and TTEFIssuer has its own table for their members.
    static const TFieldList fields = MakeFields(
        {
            Field("FEnterprise", &TTEF::Enterprise),
            Field("FGP", &TTEF::GP),
            Field("FGPAuto", &TTEF::GPAuto),
            Field("FMultiCards", &TTEF::MultiCards),
            Field("FWaitSleep", &TTEF::WaitSleep),
            Field("FSTS", &TTEF::STS),
            Field("FIssuer", &TTEF::Issuer),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TBinding::FieldList() {
    static const TFieldList fields = MakeFields(
        {Field("FName", &TBinding::Name), Field("FPort", &TBinding::Port)}, TModel::FieldList());
    return fields;
}

const TFieldList& TSchedule::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FName", &TSchedule::Name),
            Field("FTime", &TSchedule::Time),
            Field("FModule", &TSchedule::Module),
            Field("FProc", &TSchedule::Proc),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TTriggers::FieldList() {
    static const TFieldList fields = MakeFields(
        {Field("FInterval", &TTriggers::Interval), Field("FSchedules", &TTriggers::Schedules)},
        TModel::FieldList());
    return fields;
}

const TFieldList& TSMTP::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FFromName", &TSMTP::FromName),
            Field("FHost", &TSMTP::Host),
            Field("FPort", &TSMTP::Port),
            Field("FUser", &TSMTP::User),
            Field("FPassword", &TSMTP::Password),
            Field("FSecureSSL", &TSMTP::SecureSSL),
            Field("FSecureTLS", &TSMTP::SecureTLS),
            Field("FReadConfirmation", &TSMTP::ReadConfirmation),
            Field("FSubject", &TSMTP::Subject),
            Field("FBody", &TSMTP::Body),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TJobs::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FPath", &TJobs::Path),
            Field("FDFe", &TJobs::DFe),
            Field("FTEF", &TJobs::TEF),
            Field("FBindings", &TJobs::Bindings),
            Field("FTriggers", &TJobs::Triggers),
            Field("FSMTP", &TJobs::SMTP),
        },
        TModel::FieldList());
    return fields;
}

std::unique_ptr<TJobs> TJobs::Create(const std::string& FileName) {
    // Binary mode hands over the bytes as stored, so the loop below sees both characters of a CR
    // LF pair and drops them itself.
    std::ifstream file(FileName, std::ios::binary);
    if (!file) {
        throw EInOutError("Cannot open file \"" + FileName + "\"");
    }
    std::string joined;
    // Nothing takes the place of a line break: "ab", CR, LF, "cd" becomes "abcd". A string value
    // split over two lines is therefore joined, where the JSON parser would refuse a raw line
    // break inside it.
    for (char c; file.get(c);) {
        if (c != '\r' && c != '\n') {
            joined += c;
        }
    }
    // The loop ends in the same way at the end of the file and at a read error. Reaching the end
    // also sets the fail bit, so only bad() tells the two apart.
    if (file.bad()) {
        throw EInOutError("Cannot read file \"" + FileName + "\"");
    }
    // The conversion must come before parsing, because the JSON parser takes UTF-8.
    return JsonToObject<TJobs>(Win1252ToUtf8(joined));
}

namespace {

// Searches from the front, so of two entries for one store the earlier is used. T needs an
// Enterprise string and a default constructor.
template <class T>
const T& FirstOfStore(const std::vector<T>& entries, const std::string& enterprise) {
    const std::string wanted = LowerCase(enterprise);
    for (const auto& entry : entries) {
        if (LowerCase(entry.Enterprise) == wanted) {
            return entry;
        }
    }
    // There is one empty entry for each T, and being static it can be returned by reference. In an
    // empty TDFe the WebService and Certificate pointers are null, so a caller must test them
    // before use.
    static const T empty;
    return empty;
}

} // namespace

const TDFe& TJobs::GetDFe(const std::string& Enterprise) const {
    return FirstOfStore(DFe, Enterprise);
}

const TTEF& TJobs::GetTEF(const std::string& Enterprise) const {
    return FirstOfStore(TEF, Enterprise);
}

const TFieldList& TModule::FieldList() {
    // Param is JSON text carried as a string, so its quotes are escaped once more when the module
    // is written: {"a":1} goes out as "{\"a\":1}".
    static const TFieldList fields = MakeFields(
        {
            Field("FName", &TModule::Name),
            Field("FProc", &TModule::Proc),
            Field("FParam", &TModule::Param),
        },
        TModel::FieldList());
    return fields;
}

// Execute dereferences Module without testing it, so the pointer must still hold an object when
// the request is sent.
TJobRequest::TJobRequest() : Module(std::make_unique<TModule>()) {}

const TFieldList& TJobRequest::FieldList() {
    // Host and Port go into the posted body as well as into the address that Execute builds.
    static const TFieldList fields = MakeFields(
        {
            Field("FModule", &TJobRequest::Module),
            Field("FHost", &TJobRequest::Host),
            Field("FPort", &TJobRequest::Port),
        },
        TModel::FieldList());
    return fields;
}
