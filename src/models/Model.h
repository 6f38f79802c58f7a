#pragma once

// JSON form of the data objects. Each class lists its fields once (declared name and member);
// writing and reading both walk that list. A field's key is its name without the leading "F"
// and with the next letter lower-cased ("FCorporateCode" -> "corporateCode"); the class's own
// fields come first, then those of its base classes.

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

class TJsonObject;

// One field of a class: the field's declared name, its key, and how its value is written and read.
class TFieldInfo {
public:
    explicit TFieldInfo(std::string name);
    virtual ~TFieldInfo() = default;

    const std::string& Name() const { return FName; }
    const std::string& Key() const { return FKey; }

    virtual void Write(const TJsonObject& object, std::string& out) const = 0;
    // A null value leaves the field as it is; a value of the wrong kind raises EConvertError.
    virtual void Read(TJsonObject& object, const nlohmann::ordered_json& value) const = 0;

private:
    std::string FName;
    std::string FKey;
};

using TFieldList = std::vector<std::shared_ptr<const TFieldInfo>>;

// "FEnterprise" -> "enterprise", "FID" -> "iD".
std::string FieldNameToKey(const std::string& name);

// An object written and read through its field list.
class TJsonObject {
public:
    virtual ~TJsonObject() = default;
    virtual const TFieldList& Fields() const = 0;

    // The JSON object text: no white space, pure ASCII.
    std::string ToJsonString() const;
    // Appends the same text to `out`.
    void WriteJson(std::string& out) const;

protected:
    TJsonObject() = default;
    TJsonObject(const TJsonObject&) = default;
    TJsonObject(TJsonObject&&) = default;
    TJsonObject& operator=(const TJsonObject&) = default;
    TJsonObject& operator=(TJsonObject&&) = default;
};

// Base of the data objects exchanged with the services. It has no fields itself.
class TModel : public TJsonObject {
public:
    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// The models of a back-end write, or the rows of an answer.
using TArrayModel = std::vector<std::unique_ptr<TModel>>;

// The error of reading a text that is not a JSON object.
class EJsonNotObject : public EConvertError {
public:
    EJsonNotObject() : EConvertError("The input value is not a valid Object") {}
    std::string ClassName() const override { return "EConvertError"; }
};

// Fills `target` from a JSON object: each member whose name matches a field ("F" + name,
// ignoring case) is converted; other members are ignored, fields without a member are left
// as they are. A value that is not an object raises EJsonNotObject.
void ReadJson(TJsonObject& target, const nlohmann::ordered_json& value);
void ReadJson(TJsonObject& target, const nlohmann::json& value);
// The same from text; text that is not JSON also raises EJsonNotObject.
void ReadJson(TJsonObject& target, const std::string& text);
void ReadJson(TJsonObject& target, const char* text);

// A new object of class T read from JSON; it belongs to the caller.
template <class T, class Source> std::unique_ptr<T> JsonToObject(const Source& source) {
    auto result = std::make_unique<T>();
    ReadJson(*result, source);
    return result;
}

// Writes any JSON value with the escaping and number forms of the models.
void WriteJsonValue(std::string& out, const nlohmann::ordered_json& value);
void WriteJsonValue(std::string& out, const nlohmann::json& value);
std::string JsonValueToString(const nlohmann::json& value);
std::string JsonValueToString(const nlohmann::ordered_json& value);

// JSON string with code units 32..127 as they are except '"', '/' and '\' (escaped), the
// usual short escapes for \r \n \t \b \f, and every other UTF-16 code unit as \uXXXX.
void WriteJsonString(std::string& out, const std::string& utf8);
// Shortest text that reads back to the same double, "." as decimal point ("10" for 10.0);
// null for NaN and infinities, which JSON cannot hold.
void WriteJsonNumber(std::string& out, double value);

// ---------------------------------------------------------------------------------------
// How each field type is written and read.

namespace JsonValue {

[[noreturn]] void Fail(const nlohmann::ordered_json& value, const char* kind);

void Write(std::string& out, const std::string& value);
void Write(std::string& out, int32_t value);
void Write(std::string& out, double value);
void Write(std::string& out, bool value);
void Read(std::string& field, const nlohmann::ordered_json& value);
void Read(int32_t& field, const nlohmann::ordered_json& value);
void Read(double& field, const nlohmann::ordered_json& value);
void Read(bool& field, const nlohmann::ordered_json& value);

void WriteDate(std::string& out, TDateTime value);
void ReadDate(TDateTime& field, const nlohmann::ordered_json& value);

// Enumerations with an identifier table (EnumIdentifiers, found beside the enumeration).
void WriteIdentifier(std::string& out, std::span<const char* const> identifiers, int ordinal);
int ReadIdentifier(std::span<const char* const> identifiers, const nlohmann::ordered_json& value);

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
    { EnumIdentifiers(e) } -> std::convertible_to<std::span<const char* const>>;
};

template <Enumeration E> void Write(std::string& out, E value) {
    WriteIdentifier(out, EnumIdentifiers(E{}), static_cast<int>(value));
}
template <Enumeration E> void Read(E& field, const nlohmann::ordered_json& value) {
    field = static_cast<E>(ReadIdentifier(EnumIdentifiers(E{}), value));
}

template <class T>
concept Object = std::is_base_of_v<TJsonObject, T>;

void ReadObject(TJsonObject& target, const nlohmann::ordered_json& value);

// A nested model: its object, or null when unset.
template <Object T> void Write(std::string& out, const std::unique_ptr<T>& value) {
    if (value) {
        value->WriteJson(out);
    } else {
        out += "null";
    }
}
template <Object T> void Read(std::unique_ptr<T>& field, const nlohmann::ordered_json& value) {
    auto object = std::make_unique<T>();
    ReadObject(*object, value);
    field = std::move(object);
}

// An array of models of one class, held by value.
template <Object T> void Write(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) {
            out += ',';
        }
        values[index].WriteJson(out);
    }
    out += ']';
}
template <Object T> void Read(std::vector<T>& field, const nlohmann::ordered_json& value) {
    if (!value.is_array()) {
        Fail(value, "array");
    }
    std::vector<T> items(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        ReadObject(items[index], value[index]);
    }
    field = std::move(items);
}

// An array of model references: null for an unset element.
void Write(std::string& out, const TArrayModel& values);
void Read(TArrayModel& field, const nlohmann::ordered_json& value);

} // namespace JsonValue

template <class C, class M> class TMemberField : public TFieldInfo {
public:
    TMemberField(std::string name, M C::*member) : TFieldInfo(std::move(name)), FMember(member) {}

    void Write(const TJsonObject& object, std::string& out) const override {
        JsonValue::Write(out, static_cast<const C&>(object).*FMember);
    }
    void Read(TJsonObject& object, const nlohmann::ordered_json& value) const override {
        if (!value.is_null()) {
            JsonValue::Read(static_cast<C&>(object).*FMember, value);
        }
    }

private:
    M C::*FMember;
};

template <class C> class TDateField : public TFieldInfo {
public:
    TDateField(std::string name, TDateTime C::*member)
        : TFieldInfo(std::move(name)), FMember(member) {}

    void Write(const TJsonObject& object, std::string& out) const override {
        JsonValue::WriteDate(out, static_cast<const C&>(object).*FMember);
    }
    void Read(TJsonObject& object, const nlohmann::ordered_json& value) const override {
        if (!value.is_null()) {
            JsonValue::ReadDate(static_cast<C&>(object).*FMember, value);
        }
    }

private:
    TDateTime C::*FMember;
};

// A field by its declared name and member: Field("FEnterprise", &TBasicParam::Enterprise).
template <class C, class M>
std::shared_ptr<const TFieldInfo> Field(std::string name, M C::*member) {
    return std::make_shared<TMemberField<C, M>>(std::move(name), member);
}
// TDateTime is a double, so date-time fields say so.
template <class C>
std::shared_ptr<const TFieldInfo> DateField(std::string name, TDateTime C::*member) {
    return std::make_shared<TDateField<C>>(std::move(name), member);
}

// The class's own fields followed by those of its base.
TFieldList MakeFields(std::initializer_list<std::shared_ptr<const TFieldInfo>> own,
                      const TFieldList& inherited);
