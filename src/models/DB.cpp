/*
 * Sends requests to the back-end and turns its JSON answers into objects or rows. TDB signs each
 * request, sends it over one kept connection, checks the envelope in ParseResponse and passes send
 * and parse failures to OnError, giving the caller an empty or null result. Bodies of Post, Patch
 * and Put first go through StripKeys, which cuts named members out of the data rows and copies the
 * other members as written. A TResultSet holds the rows of one envelope, and the TValue it hands
 * out converts a single member when asked.
 */
#include "models/DB.h"

#include "models/Controller.h"
#include "models/HttpClient.h"
#include "models/Request.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using json = nlohmann::json;

// A member read as text the way the envelope readers expect: strings as they are, other
// values as their JSON text.
std::string MemberText(const json& value) {
    // A boolean and its text come out alike, so ParseResponse can test success with one comparison
    // for false and "false".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Accepts an integer, a float without a fraction or decimal text: 12, 12.0 and " 12 " give 12,
// while 12.5, "12a", true and null give false. The result is written only on success, so a
// caller's preset value survives a failure.
bool TryMemberInteger(const json& value, int& result) {
    if (value.is_number_integer()) {
        // Read into a wider type first, so that 3000000000 is refused instead of being cut down to
        // an int.
        const auto wide = value.get<long long>();
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            return false;
        result = static_cast<int>(wide);
        return true;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The range is tested before the cast, because casting a double that does not fit an int
        // is undefined.
        if (d != std::floor(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return false;
        result = static_cast<int>(d);
        return true;
    }
    if (value.is_string()) {
        const std::string text = Trim(value.get<std::string>());
        if (text.empty())
            return false;
        size_t used = 0;
        try {
            // stoll stops at the first character it cannot use and reports how far it came: "12a"
            // gives 2 against a length of 3 and is refused. Text without digits or too large for
            // long long throws, which also ends as false.
            const long long wide = std::stoll(text, &used, 10);
            if (used != text.size() || wide < std::numeric_limits<int>::min() ||
                wide > std::numeric_limits<int>::max())
                return false;
            result = static_cast<int>(wide);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

// The named member as an integer; EConvertError when it is missing or not a whole number.
int RequiredInteger(const json& object, const char* name) {
    // A missing member raises EJSONException; one that is present but not a whole number raises
    // EConvertError quoting its text.
    const auto it = object.find(name);
    if (it == object.end())
        throw EJSONException(std::string("Value '") + name + "' not found");
    int result = 0;
    if (!TryMemberInteger(*it, result))
        throw EConvertError("'" + MemberText(*it) + "' is not a valid integer value");
    return result;
}

// For members that may be absent: missing and unreadable values both give 0, so the caller cannot
// tell them from a real zero.
int IntegerOrZero(const json& object, const char* name) {
    const auto it = object.find(name);
    int result = 0;
    if (it == object.end() || !TryMemberInteger(*it, result))
        return 0;
    return result;
}

THttpHeaders RequestHeaders(const std::string& authorization) {
    return {{"Authorization", authorization},
            {"Content-Type", "application/json"},
            {"Content-Encoding", "utf-8"}};
}

// Walks JSON text without building values, so a member can be copied exactly as written.
class TJsonScanner {
public:
    // Only a reference to the text is kept, so the text must outlive the scanner; a temporary
    // string would leave it dangling.
    explicit TJsonScanner(const std::string& text) : FText(text) {}

    size_t Position() const { return FPos; }
    bool AtEnd() const { return FPos >= FText.size(); }

    void SkipBlanks() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' ||
                                       FText[FPos] == '\r' || FText[FPos] == '\n'))
            ++FPos;
    }

    // Moves past blanks first, so the position then stands on the returned character. The end of
    // the text gives '\0', which StripKeys uses to check that nothing follows the object.
    char Peek() {
        SkipBlanks();
        return FPos < FText.size() ? FText[FPos] : '\0';
    }

    void Expect(char c) {
        if (Peek() != c)
            Fail();
        ++FPos;
    }

    // Consumes the character only on a match. The member and element loops depend on this: when no
    // comma follows, the position stays put and the Expect after the loop checks the closing
    // bracket.
    bool Accept(char c) {
        if (Peek() != c)
            return false;
        ++FPos;
        return true;
    }

    // A string token, its escapes decoded.
    std::string ReadString() {
        Expect('"');
        std::string value;
        while (true) {
            if (AtEnd())
                Fail();
            const char c = FText[FPos++];
            if (c == '"')
                return value;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (AtEnd())
                Fail();
            const char e = FText[FPos++];
            switch (e) {
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u':
                AppendUtf8(value, ReadUnicodeEscape());
                break;
            default:
                // Quote, backslash and slash stand for themselves after a backslash; a letter
                // without a case above is taken the same way.
                value += e;
                break;
            }
        }
    }

    // Any value, nested ones included.
    void SkipValue() {
        const char c = Peek();
        if (c == '"') {
            ReadString();
            return;
        }
        if (c == '{' || c == '[') {
            // One counter serves braces and brackets. For {"a":[1,2]} it goes 1, 2, 1, 0, and the
            // scan stops just after the last brace.
            int depth = 0;
            do {
                if (AtEnd())
                    Fail();
                const char d = FText[FPos];
                // Strings are read whole so that a brace inside a text does not change the depth.
                // The continue jumps to the loop condition, which holds because the opening
                // bracket has already been counted.
                if (d == '"') {
                    ReadString();
                    continue;
                }
                if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']')
                    --depth;
                ++FPos;
            } while (depth > 0);
            return;
        }
        // Numbers, true, false and null run up to the next delimiter; their spelling is not
        // checked.
        const size_t start = FPos;
        while (FPos < FText.size() && FText[FPos] != ',' && FText[FPos] != '}' &&
               FText[FPos] != ']' && FText[FPos] != ' ' && FText[FPos] != '\t' &&
               FText[FPos] != '\r' && FText[FPos] != '\n')
            ++FPos;
        // Nothing consumed means the value is absent, as in {"a":,}.
        if (FPos == start)
            Fail();
    }

    std::string Slice(size_t from, size_t to) const { return FText.substr(from, to - from); }

    // Static, so StripArray and StripKeys can raise the same error as the scanner's own methods.
    [[noreturn]] static void Fail() {
        throw EConvertError("The input value is not a valid Object");
    }

private:
    unsigned ReadHex4() {
        // One length test covers all four digits, so the loop can read without checking again.
        if (FPos + 4 > FText.size())
            Fail();
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = FText[FPos++];
            // Each digit moves the earlier ones up by four bits: 00e9 goes 0, 0, 14, 233.
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail();
        }
        return value;
    }

    uint32_t ReadUnicodeEscape() {
        const unsigned high = ReadHex4();
        // Characters above U+FFFF are written as two escapes. The six characters of the second one
        // must still fit in the text before it is looked at.
        if (high >= 0xD800 && high <= 0xDBFF && FPos + 6 <= FText.size() && FText[FPos] == '\\' &&
            FText[FPos + 1] == 'u') {
            FPos += 2;
            const unsigned low = ReadHex4();
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (low >= 0xDC00 && low <= 0xDFFF)
                return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
            // The second escape was already consumed, so the mismatched pair becomes a single
            // replacement character.
            return 0xFFFD;
        }
        return high;
    }

    const std::string& FText;
    size_t FPos = 0;
};

// From stands on the opening quote of the name and To just past the value, so the slice is the
// whole member without its comma or the blanks around it.
struct TMemberSpan {
    std::string Name;
    size_t From;
    size_t To;
    bool Removed = false;
};

// One element of "data": its members in order, without those the keys name.
void StripElement(TJsonScanner& scan, const std::vector<std::string>& keys, std::string& out) {
    // Works in three passes: record where each member lies, mark those to drop, then copy the
    // rest. With the key "fid", {"FId":1,"FName":"x"} becomes {"FName":"x"}.
    std::vector<TMemberSpan> members;
    scan.Expect('{');
    if (!scan.Accept('}')) {
        do {
            scan.SkipBlanks();
            const size_t from = scan.Position();
            std::string name = scan.ReadString();
            scan.Expect(':');
            // A nested object is skipped as one value, so the keys never remove members inside it.
            scan.SkipValue();
            members.push_back({std::move(name), from, scan.Position()});
        } while (scan.Accept(','));
        scan.Expect('}');
    }
    // Case is ignored. Each key drops the first matching member not yet dropped, so a repeated
    // member needs its key listed as often.
    for (const std::string& key : keys) {
        for (TMemberSpan& member : members) {
            if (!member.Removed && SameText(member.Name, key)) {
                member.Removed = true;
                break;
            }
        }
    }
    out += '{';
    bool first = true;
    for (const TMemberSpan& member : members) {
        if (member.Removed)
            continue;
        // The comma goes before each kept member except the first, so a removal at either end
        // leaves no stray comma.
        if (!first)
            out += ',';
        first = false;
        out += scan.Slice(member.From, member.To);
    }
    out += '}';
}

std::string StripArray(TJsonScanner& scan, const std::vector<std::string>& keys) {
    std::string out = "[";
    scan.Expect('[');
    if (!scan.Accept(']')) {
        bool first = true;
        do {
            if (!first)
                out += ',';
            first = false;
            // Rows must be objects; a number, a text or a nested array in the list raises the
            // conversion error.
            if (scan.Peek() != '{')
                TJsonScanner::Fail();
            StripElement(scan, keys, out);
        } while (scan.Accept(','));
        scan.Expect(']');
    }
    out += ']';
    return out;
}

} // namespace

// Accepted does not mean successful. Listed 4xx and 5xx answers pass so that ParseResponse can
// read the envelope they carry; codes such as 308, 418 or 506 make Send throw.
bool IsAcceptedStatus(long status) {
    return (status >= 200 && status <= 299) || (status >= 300 && status <= 307) ||
           (status >= 400 && status <= 417) || (status >= 500 && status <= 505);
}

// The data array is always written last, and as "[]" when the text has none. With the key FId,
// {"data":[{"FId":1,"FName":"x"}],"code":1} becomes {"code":1,"data":[{"FName":"x"}]}.
std::string StripKeys(const std::string& Text, const std::vector<std::string>& Keys) {
    TJsonScanner scan(Text);
    std::string out = "{";
    std::string data = "[]";
    bool haveData = false;
    bool first = true;
    scan.Expect('{');
    if (!scan.Accept('}')) {
        do {
            scan.SkipBlanks();
            const size_t from = scan.Position();
            const std::string name = scan.ReadString();
            scan.Expect(':');
            // This name must match in exact case, unlike the keys removed from the rows.
            if (name == "data" && !haveData) {
                if (scan.Peek() != '[')
                    TJsonScanner::Fail();
                data = StripArray(scan, Keys);
                haveData = true;
                // In a do-while the jump still evaluates the condition, so the comma after the
                // array is consumed as usual.
                continue;
            }
            scan.SkipValue();
            if (!first)
                out += ',';
            first = false;
            out += scan.Slice(from, scan.Position());
        } while (scan.Accept(','));
        scan.Expect('}');
    }
    // Text left over after the closing brace is refused.
    if (scan.Peek() != '\0')
        TJsonScanner::Fail();
    // first is still true when no other member was copied; "{}" therefore gives {"data":[]}
    // without a leading comma.
    if (!first)
        out += ',';
    out += "\"data\":";
    out += data;
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------------------
// TDB

TDB::TDB(std::string AURLBase, std::string AuthUser, std::string AuthPassword,
         std::string AuthRealm)
    : URLBase(std::move(AURLBase)), FDigest(std::move(AuthUser), std::move(AuthPassword)),
      FConnection(std::make_unique<THttpConnection>()) {
    // With the challenge known beforehand, even the first request carries an Authorization header
    // and need not wait for the server to ask.
    FDigest.SetPresetChallenge("Digest", "realm=\"" + AuthRealm + "\", qop=auth");
}

TDB::~TDB() = default;

std::string TDB::GetAuthentication(const std::string& URI, const std::string& Method) {
    // The order is reversed here: the URI comes first in this method and second in Authorization.
    // Both are strings, so the compiler would not notice a swap.
    return FDigest.Authorization(Method, URI);
}

THttpReply TDB::Send(const std::string& Method, const std::string& Route, const std::string& Body) {
    // The second limit is twice the first: a TimeOut of 5000 gives 5000 and 10000, with the
    // product computed as long.
    const THttpTimeouts timeouts{TimeOut, 2L * TimeOut, 0, {}};
    // The slash is added here, so Route is given without a leading one.
    const std::string url = URLBase + "/" + Route;
    THttpReply reply = FConnection->Send(
        Method, url, RequestHeaders(GetAuthentication(Route, Method)), Body, timeouts);
    if (!IsAcceptedStatus(reply.Status))
        throw EHTTPProtocolError(reply.Status, url + " respondeu com o status HTTP " +
                                                   std::to_string(reply.Status) + ".");
    return reply;
}

// Without a handler the error is dropped, and the caller sees only the empty or null result.
void TDB::ReportError(const std::string& ClassName, const std::string& Message) {
    if (OnError)
        OnError(this, ClassName, Message);
}

std::optional<nlohmann::json> TDB::ParseResponse(const std::string& Text) {
    // Stored before any check, so SaveToFile can write out even an answer that could not be
    // parsed.
    FLastMessage = Text;
    // A blank body is not an error here: it gives an empty object, and Write then judges by the
    // status.
    if (Trim(Text).empty())
        return json::object();

    std::optional<json> parsed;
    {
        // Answers are UTF-8; a body that is not falls back to Windows-1252 so no letter is lost.
        const std::string utf8 = IsValidUtf8(Text) ? Text : Win1252ToUtf8(Text);
        // The last argument turns exceptions off, so malformed JSON comes back as a discarded
        // value and ends as nullopt. A well-formed answer that is no object, or lacks success,
        // throws instead.
        json value = json::parse(utf8, nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        parsed = std::move(value);
    }
    const json& envelope = *parsed;
    if (!envelope.is_object())
        throw EJSONException("The answer is not a JSON object");

    const auto success = envelope.find("success");
    if (success == envelope.end())
        throw EJSONException("Value 'success' not found");
    // Only false, as a boolean or as this exact text, counts as failure here; GetValidDataModel is
    // stricter and asks for true.
    if (MemberText(*success) != "false") {
        const int code = RequiredInteger(envelope, "code");
        // From code 300 up, count may be missing: DataCount keeps its earlier value and no event
        // is raised.
        if (code < 300) {
            DataCount = RequiredInteger(envelope, "count");
            if (OnResponse)
                OnResponse(this, IntegerOrZero(envelope, "count"),
                           IntegerOrZero(envelope, "offset"), IntegerOrZero(envelope, "limit"));
            // A DataLimit of zero or less turns this check off. With a limit of 100 and a count of
            // 250 the handler is called, but the envelope is still returned.
            if (DataLimit > 0 && IntegerOrZero(envelope, "count") > DataLimit && OnCancelled)
                OnCancelled(this);
        }
    }
    return parsed;
}

std::optional<nlohmann::json> TDB::Get(const std::string& Route, bool ToJson) {
    (void)ToJson;
    // A reported failure gives an empty object, while malformed JSON gives nullopt without a
    // report; GetController treats both as no answer.
    try {
        return ParseResponse(Send("GET", Route, std::string()).Body);
    } catch (const Exception& e) {
        ReportError(e.ClassName(), e.Message());
    } catch (const std::exception& e) {
        ReportError("Exception", e.what());
    }
    return json::object();
}

// The result is an array in every case, so a caller can loop over it without checks; a failed
// read, a missing data member and data holding a single object all give an empty one.
nlohmann::json TDB::GetData(const std::string& Route) {
    const std::optional<json> envelope = Get(Route, true);
    if (!envelope || !envelope->is_object())
        return json::array();
    const auto data = envelope->find("data");
    if (data == envelope->end() || !data->is_array())
        return json::array();
    return *data;
}

std::unique_ptr<TController> TDB::Post(const std::string& Route, const TRequest& ARequest,
                                       const std::vector<std::string>& AIgnoreDataAttributes) {
    // The body is built before Write is entered, so an error raised by StripKeys reaches the
    // caller and not OnError. Patch and Put behave alike.
    return Write("POST", Route, StripKeys(ARequest.ToJsonString(), AIgnoreDataAttributes));
}

std::unique_ptr<TController> TDB::Patch(const std::string& Route, const TRequest& ARequest,
                                        const std::vector<std::string>& AIgnoreDataAttributes) {
    return Write("PATCH", Route, StripKeys(ARequest.ToJsonString(), AIgnoreDataAttributes));
}

std::unique_ptr<TController> TDB::Put(const std::string& Route, const TRequest& ARequest,
                                      const std::vector<std::string>& AIgnoreDataAttributes) {
    return Write("PUT", Route, StripKeys(ARequest.ToJsonString(), AIgnoreDataAttributes));
}

std::unique_ptr<TController> TDB::Delete(const std::string& Route) {
    return Write("DELETE", Route, std::string());
}

// Null means that the failure was reported or that the body was not JSON.
std::unique_ptr<TController> TDB::Write(const std::string& Method, const std::string& Route,
                                        const std::string& Body) {
    try {
        const THttpReply reply = Send(Method, Route, Body);
        const std::optional<json> envelope = ParseResponse(reply.Body);
        if (!envelope)
            return nullptr;
        if (envelope->empty() && Trim(reply.Body).empty()) {
            // A blank body: the status alone says whether the write was done.
            if (reply.Status >= 300)
                throw EHTTPProtocolError(reply.Status,
                                         URLBase + "/" + Route + " respondeu com o status HTTP " +
                                             std::to_string(reply.Status) + " sem corpo.");
            // The defaults stand for success, so Code reads 200 even when the status was 204.
            return std::make_unique<TController>();
        }
        // An error status with an envelope also arrives here, so a non-null result does not prove
        // that the write was done; Success and Code tell.
        return CreateController(*envelope, std::string());
    } catch (const Exception& e) {
        ReportError(e.ClassName(), e.Message());
    } catch (const std::exception& e) {
        ReportError("Exception", e.what());
    }
    return nullptr;
}

std::unique_ptr<TController> TDB::GetController(const std::string& Route,
                                                const std::string& ModelReturnName) {
    const std::optional<json> envelope = Get(Route, true);
    // A failed read gives the empty envelope, which must not read as a successful answer.
    if (!envelope || envelope->empty())
        return nullptr;
    // Get has already handled its own errors; this block covers the reading of the envelope into
    // the object.
    try {
        return CreateController(*envelope, ModelReturnName);
    } catch (const Exception& e) {
        ReportError(e.ClassName(), e.Message());
    } catch (const std::exception& e) {
        ReportError("Exception", e.what());
    }
    return nullptr;
}

std::unique_ptr<TController> TDB::CreateController(const nlohmann::json& Envelope,
                                                   const std::string& DataTypeName) {
    // No controller class is registered per data type, so every envelope becomes a plain
    // TController whatever DataTypeName or the envelope's "datatype" say.
    (void)DataTypeName;
    auto controller = std::make_unique<TController>();
    ReadJson(*controller, Envelope);
    return controller;
}

// Writes the last body that reached ParseResponse. A request that failed earlier leaves the
// previous answer in place, and that one is written.
void TDB::SaveToFile(const std::string& FileName) const {
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    if (!file)
        throw EInOutError("Cannot create file \"" + FileName + "\"");
    file << Utf8ToWin1252(FLastMessage);
    if (!file)
        throw EInOutError("Cannot write file \"" + FileName + "\"");
}

// ---------------------------------------------------------------------------------------
// TResultSet and TValue

TResultSet::TResultSet(std::optional<nlohmann::json> AResponse) {
    LoadData(std::move(AResponse));
}

void TResultSet::LoadData(std::optional<nlohmann::json> AResponse) {
    // Position and rows are reset before the answer is looked at, so an unusable one leaves an
    // empty set and not the rows of the last load.
    RecNo = -1;
    Response = std::move(AResponse);
    Data = json::array();
    if (!Response || !Response->is_object() || Response->empty())
        return;
    const auto data = Response->find("data");
    if (data != Response->end() && data->is_array())
        Data = *data;
}

// Records count from 1, so RecNo 1 is Data[0]. Reading before any move selects the first record.
TValue TResultSet::FieldByName(const std::string& FieldName) {
    if (RecNo < 0 && Count() > 0)
        RecNo = 1;
    // Outside the rows the pointer stays null, and the error comes only when the value is read.
    const json* record = nullptr;
    if (RecNo >= 1 && RecNo <= Count())
        record = &Data[static_cast<size_t>(RecNo - 1)];
    // The TValue points into Data, so it must not be used after the next LoadData or after the
    // result set is gone.
    return TValue(record, FieldName);
}

bool TResultSet::GetValidDataModel(const std::string& ModelName) const {
    if (!Response || !Response->is_object())
        return false;
    const auto success = Response->find("success");
    if (success == Response->end())
        return false;
    // Takes true as a boolean or as text in any case; a number such as 1 is refused.
    const bool ok = success->is_boolean()
                        ? success->get<bool>()
                        : success->is_string() && SameText(success->get<std::string>(), "true");
    if (!ok)
        return false;
    const auto dataType = Response->find("datatype");
    if (dataType == Response->end() || !dataType->is_string())
        return false;
    return LowerCase(dataType->get<std::string>()) == LowerCase(ModelName);
}

// A missing record, a record that is no object and an unknown field all raise the same error.
// Field names match in exact case.
const nlohmann::json& TValue::Member() const {
    if (Record && Record->is_object()) {
        const auto it = Record->find(FieldName);
        if (it != Record->end())
            return *it;
    }
    throw EJSONException("Value '" + FieldName + "' not found");
}

// Null reads as an empty text, whereas the numeric and date readers refuse it. Other values give
// their JSON text, so 12.5 becomes "12.5".
std::string TValue::AsString() const {
    const json& value = Member();
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::string();
    return value.dump();
}

int TValue::AsInteger() const {
    const json& value = Member();
    int result = 0;
    if (!TryMemberInteger(value, result))
        throw EConvertError("'" + MemberText(value) + "' is not a valid integer value");
    return result;
}

double TValue::AsFloat() const {
    const json& value = Member();
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        double result = 0;
        // Invariant settings keep the decimal point independent of the user's locale: "1.5" is one
        // and a half everywhere.
        if (TryStrToFloat(Trim(value.get<std::string>()), result, TFormatSettings::Invariant()))
            return result;
    }
    throw EConvertError("'" + MemberText(value) + "' is not a valid floating point value");
}

// Only ISO 8601 text is accepted; a number is refused even though TDateTime is itself numeric.
TDateTime TValue::AsDateTime() const {
    const json& value = Member();
    TDateTime result = 0;
    if (value.is_string() && TryISO8601ToDate(value.get<std::string>(), result))
        return result;
    throw EConvertError("'" + MemberText(value) + "' is not a valid date and time");
}

// A TDateTime counts days, with the time as the fraction: 45000.75 gives 45000 here and 0.75, or
// 18:00, in AsTime. Both parse the whole text first.
TDateTime TValue::AsDate() const {
    return DateOf(AsDateTime());
}

TDateTime TValue::AsTime() const {
    return TimeOf(AsDateTime());
}
