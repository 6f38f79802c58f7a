#pragma once

// The DFe job service: the base of its parameters, its configuration document and the
// request that runs one of its jobs.

#include "models/Model.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Base of the job parameters: the store identifier, written after the derived fields.
class TBasicParam : public TModel {
public:
    std::string Enterprise;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Configuration document ---------------------------------------------------------------

class TPath : public TModel {
public:
    std::string DFe; // folder of the documents
    std::string Balance;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

class TWebService : public TModel {
public:
    std::string UF;
    std::string Environment;
    int32_t WaitReturn = 0;
    int32_t Attempts = 0;
    int32_t AttemptsInterval = 0;
    int32_t TimeOut = 0;
    std::string SSLType;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

class TCertificate : public TModel {
public:
    std::string FileName;
    std::string Password;
    std::string Serial;
    std::string SSLlib;
    std::string SSLCryptLib;
    std::string SSLHttpLib;
    std::string SSLXmlSignLib;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Document settings of one store.
class TDFe : public TModel {
public:
    std::string Enterprise;
    std::string IssueType;
    std::string IdToken;
    std::string Token;
    std::string DANFEType;
    std::string DANFETemplate;
    std::string DANFCETemplate;
    std::unique_ptr<TWebService> WebService;
    std::unique_ptr<TCertificate> Certificate;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// A card issuer known to a store.
class TTEFIssuer : public TModel {
public:
    std::string Code;
    std::string Name;
    std::string CorporateCode; // CNPJ

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TArrayTEFIssuer = std::vector<TTEFIssuer>;

// TEF settings of one store.
class TTEF : public TModel {
public:
    std::string Enterprise;
    std::string GP; // name of the TEF provider
    bool GPAuto = false;
    bool MultiCards = false;
    int32_t WaitSleep = 0;
    int32_t STS = 0;
    TArrayTEFIssuer Issuer;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

class TBinding : public TModel {
public:
    std::string Name;
    int32_t Port = 0;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// A job pair run at a time.
class TSchedule : public TModel {
public:
    std::string Name;
    std::string Time;
    std::string Module;
    std::string Proc;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TArraySchedule = std::vector<TSchedule>;

class TTriggers : public TModel {
public:
    int32_t Interval = 0;
    TArraySchedule Schedules;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

class TSMTP : public TModel {
public:
    std::string FromName;
    std::string Host;
    int32_t Port = 0;
    std::string User;
    std::string Password;
    bool SecureSSL = false;
    bool SecureTLS = false;
    bool ReadConfirmation = false;
    std::string Subject;
    std::string Body;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TArrayDFe = std::vector<TDFe>;
using TArrayTEF = std::vector<TTEF>;
using TArrayBindings = std::vector<TBinding>;

// The job service's configuration document.
class TJobs : public TModel {
public:
    std::unique_ptr<TPath> Path;
    TArrayDFe DFe;
    TArrayTEF TEF;
    TArrayBindings Bindings;
    std::unique_ptr<TTriggers> Triggers;
    std::unique_ptr<TSMTP> SMTP;

    // Reads the file (Windows-1252), joins its lines without separators and reads the text.
    // EInOutError when the file cannot be read; EJsonNotObject when it holds no JSON object.
    static std::unique_ptr<TJobs> Create(const std::string& FileName);

    // The first entry of the store (compared with A-Z lower-cased), or an empty entry when
    // the store has none. The empty entry is shared and never changes.
    const TDFe& GetDFe(const std::string& Enterprise) const;
    const TTEF& GetTEF(const std::string& Enterprise) const;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Job request --------------------------------------------------------------------------

// What to run: module ("nfce" or "tef"), procedure and the parameter's own JSON text.
class TModule : public TModel {
public:
    std::string Name;
    std::string Proc;
    std::string Param;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// One request to the job service.
class TJobRequest : public TModel {
public:
    TJobRequest();

    std::unique_ptr<TModule> Module; // made here, owned by the request
    std::string Host;
    int32_t Port = 0;

    // Posts ToJsonString to "http://" + Host + ":" + Port over the connection kept for that
    // address and gives the answer body of a 2xx reply. A reply with another status raises
    // EHTTPProtocolError (the service answered); no whole reply (no connection, a time-out,
    // the connection lost while waiting) raises EHTTPClientError, and then the service may
    // have done the job. "CreateNFCe" waits as long as the service keeps the connection, up to
    // CreateNFCeIdleLimit seconds without a byte from it and CreateNFCeTotalLimit seconds in all,
    // while OnIssueWaiting lets it.
    std::string Execute() const;

    // A setting (docs/settings.md); below 1 the default applies.
    static constexpr int DefaultCreateNFCeIdleLimit = 600;
    static inline int CreateNFCeIdleLimit = DefaultCreateNFCeIdleLimit;
    // The longest a "CreateNFCe" may take in all, in seconds; below 1 the default applies.
    static constexpr int DefaultCreateNFCeTotalLimit = 900;
    static inline int CreateNFCeTotalLimit = DefaultCreateNFCeTotalLimit;
    // Asked while a "CreateNFCe" waits, with the seconds waited; false stops waiting (the
    // request then fails with EHTTPClientError). None: the request waits to its limits.
    static inline std::function<bool(long ElapsedSeconds)> OnIssueWaiting;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
