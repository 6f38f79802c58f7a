#pragma once

#include "models/DigestAuth.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TController;
class TRequest;
class TDB;
class THttpConnection;
struct THttpReply;

// A JSON member that a reader asks for and the row does not hold.
class EJSONException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EJSONException"; }
};

using TNotifyError =
    std::function<void(TDB* Sender, const std::string& ClassName, const std::string& ErrorMessage)>;
using TNotifyResponse = std::function<void(TDB* Sender, int Count, int Offset, int Limit)>;
using TNotifyEvent = std::function<void(TDB* Sender)>;

// Client of the back-end REST API. Its calls share one kept-alive connection, each call
// authenticates with a Digest header computed beforehand from the preset challenge, and no
// call raises for the sending and the reading of the answer: failures give the empty results
// below and are reported through OnError.
class TDB {
public:
    TDB(std::string URLBase, std::string AuthUser, std::string AuthPassword, std::string AuthRealm);
    ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    std::string URLBase;
    int TimeOut = 15000; // connect and read time-out, in milliseconds
    int DataLimit = 0;
    int DataCount = 0;
    TNotifyError OnError;
    TNotifyResponse OnResponse;
    TNotifyEvent OnCancelled;

    const std::string& LastMessage() const { return FLastMessage; }
    TDigestAuthentication& DigestAuthentication() { return FDigest; }

    std::string GetAuthentication(const std::string& URI, const std::string& Method);

    // The answer's envelope; an empty object when the call failed; none when the body is not
    // JSON. ToJson is accepted and not consulted.
    std::optional<nlohmann::json> Get(const std::string& Route, bool ToJson = true);
    // The envelope's "data" array, or an empty array.
    nlohmann::json GetData(const std::string& Route);
    // The envelope read into a controller; none when the call failed.
    std::unique_ptr<TController> GetController(const std::string& Route,
                                               const std::string& ModelReturnName);

    // Writes: the request's JSON without the listed keys (ignoring case) in its "data"
    // elements. None when the call failed: no reply, a reply outside the accepted statuses,
    // a body that is not JSON, or an empty body with a status of 300 or more. An empty body
    // with a 2xx status is the write done: a new controller (success, code 200).
    std::unique_ptr<TController> Post(const std::string& Route, const TRequest& ARequest,
                                      const std::vector<std::string>& AIgnoreDataAttributes = {});
    std::unique_ptr<TController> Patch(const std::string& Route, const TRequest& ARequest,
                                       const std::vector<std::string>& AIgnoreDataAttributes = {});
    std::unique_ptr<TController> Put(const std::string& Route, const TRequest& ARequest,
                                     const std::vector<std::string>& AIgnoreDataAttributes = {});
    std::unique_ptr<TController> Delete(const std::string& Route);

    // Writes LastMessage to the file (Windows-1252), replacing it.
    void SaveToFile(const std::string& FileName) const;

    // Records the text as LastMessage and parses it: an empty object for a blank text, none
    // for a text that is not JSON. Raises for a JSON value that is not an object and for a
    // success envelope without a whole "code" (or, below 300, without a whole "count").
    std::optional<nlohmann::json> ParseResponse(const std::string& Text);

    static std::unique_ptr<TController> CreateController(const nlohmann::json& Envelope,
                                                         const std::string& DataTypeName);

private:
    THttpReply Send(const std::string& Method, const std::string& Route, const std::string& Body);
    std::unique_ptr<TController> Write(const std::string& Method, const std::string& Route,
                                       const std::string& Body);
    void ReportError(const std::string& ClassName, const std::string& Message);

    std::string FLastMessage;
    TDigestAuthentication FDigest;
    std::unique_ptr<THttpConnection> FConnection;
};

// The request text with the listed keys removed (ignoring case; the first matching member
// per key) from every element of its "data" array, and "data" moved to the end. The text is
// copied as written, so the escapes of the model writer survive.
std::string StripKeys(const std::string& Text, const std::vector<std::string>& Keys);

// HTTP replies whose bodies are read as answers: 2xx, 300-307, 400-417 and 500-505.
bool IsAcceptedStatus(long status);

class TValue;

// Forward cursor over the "data" array of an envelope. RecNo counts from 1; -1 after loading.
class TResultSet {
public:
    explicit TResultSet(std::optional<nlohmann::json> Response = std::nullopt);

    int RecNo = -1;
    std::optional<nlohmann::json> Response;
    nlohmann::json Data = nlohmann::json::array();

    void LoadData(std::optional<nlohmann::json> AResponse);
    int Count() const { return static_cast<int>(Data.size()); }
    void First() { RecNo = 1; }
    void Next() { ++RecNo; }
    void Prior() { --RecNo; }
    void Last() { RecNo = Count(); }
    bool Bof() const { return RecNo < 0; }
    bool Eof() const { return RecNo > Count(); }

    // A value over the current row (the first one when the cursor was not placed yet). It
    // refers to this set's rows and is valid until the next LoadData.
    TValue FieldByName(const std::string& FieldName);
    // True when the envelope says success and its "datatype" equals ModelName ignoring case.
    bool GetValidDataModel(const std::string& ModelName) const;
};

// One named member of a row. The accessors raise EJSONException "Value '<name>' not found"
// when there is no row or no such member, and EConvertError when the member does not read as
// the type asked for.
class TValue {
public:
    TValue(const nlohmann::json* ARecord, std::string AFieldName)
        : FieldName(std::move(AFieldName)), Record(ARecord) {}

    std::string FieldName;
    const nlohmann::json* Record;

    std::string AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    TDateTime AsDate() const;
    TDateTime AsTime() const;
    TDateTime AsDateTime() const;

private:
    const nlohmann::json& Member() const;
};
