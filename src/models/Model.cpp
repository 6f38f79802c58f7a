/*
 * Converts model objects to and from JSON by walking the field table that an object gives through
 * Fields(). ToJsonString starts one output string, WriteJson appends keys and values to it, and
 * nested objects append to the same string. Reading parses the text first, then ReadJson matches
 * members to fields by name and lets the field convert the value, with the JsonValue functions as
 * the conversions for single values. Reading changes the target in place: when a value is refused,
 * the members read before it keep their new values.
 */
#include "Model.h"

#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

using ojson = nlohmann::ordered_json;

// The key is made from FName because name has been moved from by then. This needs FName to be
// declared before FKey in the class, since members are initialized in the order of declaration.
TFieldInfo::TFieldInfo(std::string name) : FName(std::move(name)), FKey(FieldNameToKey(FName)) {}

std::string FieldNameToKey(const std::string& name) {
    std::string key = name;
    // One F at most is removed: "FFileName" gives "fileName", and "F" alone gives an empty key.
    if (!key.empty() && (key[0] == 'F' || key[0] == 'f')) {
        key.erase(0, 1);
    }
    if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') {
        key[0] = static_cast<char>(key[0] - 'A' + 'a');
    }
    return key;
}

TFieldList MakeFields(std::initializer_list<std::shared_ptr<const TFieldInfo>> own,
                      const TFieldList& inherited) {
    // Own fields come first, so they are written first and also win when an inherited field has
    // the same name while reading. The lists share the field objects through the pointers;
    // duplicates are not removed.
    TFieldList fields(own);
    fields.insert(fields.end(), inherited.begin(), inherited.end());
    return fields;
}

const TFieldList& TModel::FieldList() {
    // The inheritance chain ends here: a class directly below TModel adds nothing to its own
    // fields.
    static const TFieldList fields;
    return fields;
}

// Writing ----------------------------------------------------------------------------------

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& out, uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HexDigits[(unit >> shift) & 0xF];
    }
}

void AppendCodeUnit(std::string& out, uint32_t unit) {
    switch (unit) {
    case '"':
        out += "\\\"";
        return;
    // JSON allows a slash with or without the backslash, and both read back as the same character.
    case '/':
        out += "\\/";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    default:
        break;
    }
    // Everything outside 32 to 127 becomes an escape, which keeps the whole output ASCII.
    if (unit >= 32 && unit <= 127) {
        out += static_cast<char>(unit);
    } else {
        AppendUnicodeEscape(out, unit);
    }
}

// Must accept only characters that AppendCodeUnit would write unchanged, because WriteJsonString
// copies them without calling it.
bool IsPlain(unsigned char c) {
    return c >= 32 && c <= 127 && c != '"' && c != '/' && c != '\\';
}

} // namespace

void WriteJsonString(std::string& out, const std::string& text) {
    out += '"';
    std::size_t index = 0;
    while (index < text.size()) {
        // Runs of characters written as they are go in one piece.
        std::size_t plain = index;
        while (plain < text.size() && IsPlain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        out.append(text, index, plain - index);
        index = plain;
        if (index >= text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            AppendCodeUnit(out, byte);
            ++index;
            continue;
        }
        // An invalid sequence gives its first byte as the code unit.
        bool valid = false;
        // This call moves index past the sequence, which is what carries the loop forward for
        // non-ASCII text. The valid flag need not be looked at, since the value returned is
        // written in either case.
        const uint32_t codePoint = NextUtf8CodePoint(text, index, valid);
        if (codePoint > 0xFFFF) {
            const uint32_t offset = codePoint - 0x10000;
            AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
            AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
        } else {
            AppendCodeUnit(out, codePoint);
        }
    }
    out += '"';
}

void WriteJsonNumber(std::string& out, double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 gives
    // "0.1" and 2.0 gives "2". No terminating zero is written, so the length comes from
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void TJsonObject::WriteJson(std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& field : Fields()) {
        // The comma goes before each field but the first, so an object without fields gives "{}".
        if (!first) {
            out += ',';
        }
        first = false;
        WriteJsonString(out, field->Key());
        out += ':';
        field->Write(*this, out);
    }
    out += '}';
}

std::string TJsonObject::ToJsonString() const {
    std::string out;
    WriteJson(out);
    return out;
}

namespace {

// Serves both JSON types of the library: ordered_json keeps its members in insertion order, json
// sorts them by key. Strings and floating-point numbers go through this file's own writers instead
// of dump(), so they look the same as in a model's output.
template <class Json> void WriteAnyValue(std::string& out, const Json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += ',';
            }
            first = false;
            WriteJsonString(out, it.key());
            out += ':';
            WriteAnyValue(out, it.value());
        }
        out += '}';
        return;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (index > 0) {
                out += ',';
            }
            WriteAnyValue(out, value[index]);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::string:
        WriteJsonString(out, value.template get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::number_float:
        WriteJsonNumber(out, value.template get<double>());
        return;
    default: // integers, booleans, null, discarded
        out += value.dump();
        return;
    }
}

} // namespace

void WriteJsonValue(std::string& out, const nlohmann::ordered_json& value) {
    WriteAnyValue(out, value);
}
void WriteJsonValue(std::string& out, const nlohmann::json& value) {
    WriteAnyValue(out, value);
}

std::string JsonValueToString(const nlohmann::json& value) {
    std::string out;
    WriteAnyValue(out, value);
    return out;
}
std::string JsonValueToString(const nlohmann::ordered_json& value) {
    std::string out;
    WriteAnyValue(out, value);
    return out;
}

// Reading ----------------------------------------------------------------------------------

void ReadJson(TJsonObject& target, const nlohmann::ordered_json& value) {
    if (!value.is_object()) {
        throw EJsonNotObject();
    }
    const TFieldList& fields = target.Fields();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Puts back the F that FieldNameToKey removed: the key "enterprise" becomes "Fenterprise",
        // which SameText matches with "FEnterprise". A member without a matching field is ignored,
        // and a field without a member keeps its value.
        const std::string name = "F" + it.key();
        for (const auto& field : fields) {
            if (SameText(field->Name(), name)) {
                field->Read(target, it.value());
                break;
            }
        }
    }
}

void ReadJson(TJsonObject& target, const nlohmann::json& value) {
    if (!value.is_object()) {
        throw EJsonNotObject();
    }
    // The copy is made only after the check above. Its members come in key order, since json has
    // already sorted them.
    ReadJson(target, ojson(value));
}

void ReadJson(TJsonObject& target, const std::string& text) {
    // The last argument turns parse exceptions off, so malformed or empty text comes back as a
    // discarded value. The target is still untouched when that is reported.
    ojson value = ojson::parse(text, nullptr, false);
    if (value.is_discarded()) {
        throw EJsonNotObject();
    }
    ReadJson(target, value);
}

// A string literal converts equally well to std::string and to a JSON value; this overload settles
// the choice. The text must not be null.
void ReadJson(TJsonObject& target, const char* text) {
    ReadJson(target, std::string(text));
}

namespace JsonValue {

// Always throws, and the readers rely on that as their last step. The value is quoted as JSON, so
// the string abc in an integer field gives '"abc"' is not a valid integer value.
void Fail(const ojson& value, const char* kind) {
    throw EConvertError("'" + JsonValueToString(value) + "' is not a valid " + kind + " value");
}

void Write(std::string& out, const std::string& value) {
    WriteJsonString(out, value);
}
void Write(std::string& out, int32_t value) {
    out += std::to_string(value);
}
void Write(std::string& out, double value) {
    WriteJsonNumber(out, value);
}
void Write(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void Read(std::string& field, const ojson& value) {
    if (value.is_string()) {
        field = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
        // A number or boolean is kept as its JSON text, so 12 gives "12" and true gives "true".
        // Null, arrays and objects are refused.
        field = JsonValueToString(value);
    } else {
        Fail(value, "string");
    }
}

void Read(int32_t& field, const ojson& value) {
    constexpr auto low = std::numeric_limits<int32_t>::min();
    constexpr auto high = std::numeric_limits<int32_t>::max();
    // This test must come first, because is_number_integer is also true for unsigned values.
    // 3000000000 arrives here, exceeds the limit of 2147483647 and goes on to Fail.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(high)) {
            field = static_cast<int32_t>(number);
            return;
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number >= low && number <= high) {
            field = static_cast<int32_t>(number);
            return;
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Accepts 5.0 and refuses 5.5. The range is tested before the cast, since casting a double
        // that does not fit is undefined.
        if (std::trunc(number) == number && number >= low && number <= high) {
            field = static_cast<int32_t>(number);
            return;
        }
    } else if (value.is_string()) {
        int number = 0;
        if (TryStrToInt(value.get<std::string>(), number)) {
            field = number;
            return;
        }
    }
    Fail(value, "integer");
}

void Read(double& field, const ojson& value) {
    if (value.is_number()) {
        field = value.get<double>();
        return;
    }
    // Parsing goes into a local variable, so the field keeps its old value when the text is
    // refused. The settings are passed explicitly to keep the decimal separator independent of the
    // machine's own.
    double number = 0;
    if (value.is_string() &&
        TryStrToFloat(value.get<std::string>(), number, TFormatSettings::Invariant())) {
        field = number;
        return;
    }
    Fail(value, "floating point");
}

void Read(bool& field, const ojson& value) {
    if (value.is_boolean()) {
        field = value.get<bool>();
        return;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Text is accepted in either case, such as "TRUE", but the numbers 0 and 1 are refused.
        if (SameText(text, "true") || SameText(text, "false")) {
            field = SameText(text, "true");
            return;
        }
    }
    Fail(value, "boolean");
}

void WriteDate(std::string& out, TDateTime value) {
    // The date text holds no character that needs escaping, so the quotes are added directly.
    out += '"' + DateToISO8601(value) + '"';
}

void ReadDate(TDateTime& field, const ojson& value) {
    TDateTime date = 0;
    if (value.is_string() && TryISO8601ToDate(value.get<std::string>(), date)) {
        field = date;
        return;
    }
    Fail(value, "ISO 8601 date and time");
}

// An ordinal without an identifier is written as a bare number. ReadIdentifier takes numbers only
// within the list, so such a value does not read back.
void WriteIdentifier(std::string& out, std::span<const char* const> identifiers, int ordinal) {
    if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < identifiers.size()) {
        WriteJsonString(out, identifiers[ordinal]);
    } else {
        out += std::to_string(ordinal);
    }
}

int ReadIdentifier(std::span<const char* const> identifiers, const ojson& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        for (std::size_t index = 0; index < identifiers.size(); ++index) {
            if (SameText(text, identifiers[index])) {
                return static_cast<int>(index);
            }
        }
    } else if (value.is_number_integer()) {
        // An unsigned number too large for int64_t turns negative here and is refused by the test
        // below.
        const auto ordinal = value.get<int64_t>();
        if (ordinal >= 0 && static_cast<uint64_t>(ordinal) < identifiers.size()) {
            return static_cast<int>(ordinal);
        }
    }
    Fail(value, "enumeration");
}

void ReadObject(TJsonObject& target, const ojson& value) {
    // Checked here as well as in ReadJson, so that a wrong nested value raises EConvertError
    // showing that value instead of EJsonNotObject.
    if (!value.is_object()) {
        Fail(value, "object");
    }
    ReadJson(target, value);
}

void Write(std::string& out, const TArrayModel& values) {
    out += '[';
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) {
            out += ',';
        }
        // An empty pointer is written as null to keep the positions of the other elements; Read
        // turns it back into an empty pointer.
        if (values[index]) {
            values[index]->WriteJson(out);
        } else {
            out += "null";
        }
    }
    out += ']';
}

void Read(TArrayModel& field, const ojson& value) {
    if (!value.is_array()) {
        Fail(value, "array");
    }
    // The elements are gathered aside and moved into the field at the end, so a refused element
    // leaves the old array whole.
    TArrayModel items;
    items.reserve(value.size());
    for (const auto& element : value) {
        if (element.is_null()) {
            items.push_back(nullptr);
            continue;
        }
        auto item = std::make_unique<TModel>();
        ReadObject(*item, element);
        items.push_back(std::move(item));
    }
    field = std::move(items);
}

} // namespace JsonValue
