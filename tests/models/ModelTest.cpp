/*
 * Pins the JSON format of the model classes in both directions. The first tests cover the parts,
 * namely key names, string escapes and numbers; the next cover whole objects written by
 * ToJsonString; the last cover reading through JsonToObject and ReadJson, with the conversions
 * that are accepted and those that raise. Expected texts are compared in full in many places, so a
 * change in member order, escaping or defaults shows up here.
 */
#include "models/Model.h"
#include "models/ClassesDFe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// WriteJsonString writes into a string it is given; this wrapper starts with an empty one so that
// a test sees just the one value.
std::string JsonString(const std::string& text) {
    std::string out;
    WriteJsonString(out, text);
    return out;
}

std::string JsonNumber(double value) {
    std::string out;
    WriteJsonNumber(out, value);
    return out;
}

// One leading F of either case is dropped, then a single letter is lowered, so FCNPJ becomes cNPJ
// and not cnpj. A name without the F is only lowered, a lone F leaves an empty key, and a digit
// after the F stays as it is.
TEST(FieldNameToKey, DropsTheLeadingFAndLowersOnlyTheNextLetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"FEnterprise", "enterprise"},
        {"FCorporateCode", "corporateCode"},
        {"FID", "iD"},
        {"FIE", "iE"},
        {"FCNPJ", "cNPJ"},
        {"FNFe", "nFe"},
        {"FMDFe", "mDFe"},
        {"FCPFCNPJ", "cPFCNPJ"},
        {"FUF", "uF"},
        {"FSSLlib", "sSLlib"},
        {"FEMail", "eMail"},
        {"FGP", "gP"},
        {"fName", "name"},
        {"Name", "name"},
        {"F", ""},
        {"F1st", "1st"},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(FieldNameToKey(name), key) << name;
    }
}

TEST(WriteJsonString, EscapesAsTheServicesExpect) {
    // The control characters are built with an explicit length, as a string made from "\\0" alone
    // would be empty. The surrogate pair follows from 1F600 - 10000 = F600 in hex: the upper ten
    // bits 3D give D800 + 3D = D83D, the lower ten bits 200 give DC00 + 200 = DE00.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"abc XYZ 09 ~", R"("abc XYZ 09 ~")"},
        {"a\"b", R"("a\"b")"},
        {"a/b", R"("a\/b")"},
        {"a\\b", R"("a\\b")"},
        {"\r\n\t\b\f", R"("\r\n\t\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001F")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x7f", "\"\x7f\""}, // 127 is written as it is
        {"é", R"("\u00E9")"},
        {"São João", R"("S\u00E3o Jo\u00E3o")"},
        {"€", R"("\u20AC")"},
        {"😀", R"("\uD83D\uDE00")"}, // U+1F600 as a surrogate pair
        {"\xff", R"("\u00FF")"},    // a byte that is no UTF-8 stands for itself
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(JsonString(text), expected) << text;
    }
}

// Integer-valued doubles are written without a fraction ("10"); any JSON reader takes that
// as the number 10.
TEST(WriteJsonNumber, ShortestRoundTripWithDecimalPoint) {
    EXPECT_EQ(JsonNumber(10.0), "10");
    EXPECT_EQ(JsonNumber(0), "0");
    EXPECT_EQ(JsonNumber(12.5), "12.5");
    EXPECT_EQ(JsonNumber(0.1), "0.1");
    EXPECT_EQ(JsonNumber(-3.75), "-3.75");
    EXPECT_EQ(JsonNumber(1234567.89), "1234567.89");
    // JSON has no notation for NaN or infinity, so both are written as null.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    // These values are compared exactly, not within a tolerance: the written digits must lead back
    // to the same double, also for very large and very small values.
    for (double value : {0.3, 1.0 / 3, 19.99, 1e21, 5e-7}) {
        EXPECT_EQ(nlohmann::json::parse(JsonNumber(value)).get<double>(), value);
    }
}

TEST(WriteJsonValue, UsesTheModelEscapesForParsedValues) {
    // The ordered type keeps b before a as in the input; plain nlohmann::json would sort the keys.
    // The input has a bare slash and lower-case hex digits, so the output shows that the escapes
    // are made anew.
    const auto value =
        nlohmann::ordered_json::parse(R"({"b":"S\u00e3o/x","a":[1,2.5,true,null],"c":{"d":-7}})");
    EXPECT_EQ(JsonValueToString(value),
              R"({"b":"S\u00E3o\/x","a":[1,2.5,true,null],"c":{"d":-7}})");
}

TEST(ToJsonString, WritesEmptyStringZeroAndEmptyArray) {
    TDFeParam param;
    // Nothing is left out for being empty: missing objects become null, lists become [], texts
    // become an empty string and numbers 0.
    EXPECT_EQ(param.ToJsonString(), R"({"number":0,"lot":0,"natureOperation":null,"issuer":null,)"
                                    R"("customer":null,"products":[],"payment":[],"obs":"",)"
                                    R"("enterprise":""})");
}

TEST(ToJsonString, WritesInheritedFieldsLast) {
    TDFeMailParam mail;
    // Enterprise is set first but expected last, so the order comes from the class and not from
    // the order of assignment.
    mail.Enterprise = "S";
    mail.Key = "K";
    mail.Address = "a@b.com";
    mail.Month = 3;
    mail.Year = 2019;
    EXPECT_EQ(mail.ToJsonString(),
              R"({"key":"K","address":"a@b.com","month":3,"year":2019,"enterprise":"S"})");
}

TEST(ToJsonString, WritesEnumerationsAsIdentifiers) {
    TPaymentForm payment;
    // An untouched object already writes an identifier for each enumeration, so a reader cannot
    // tell a default from a chosen value.
    EXPECT_EQ(payment.ToJsonString(), R"({"payment":"fpDinheiro","value":0,"int":"tiNaoInformado",)"
                                      R"("cNPJ":"","band":"bcVisa","aut":""})");
    payment.Payment = fpCartaoDebito;
    payment.Int = tiPagIntegrado;
    payment.Band = bcMasterCard;
    const auto text = payment.ToJsonString();
    EXPECT_NE(text.find(R"("payment":"fpCartaoDebito")"), std::string::npos);
    EXPECT_NE(text.find(R"("int":"tiPagIntegrado")"), std::string::npos);
    EXPECT_NE(text.find(R"("band":"bcMasterCard")"), std::string::npos);
}

TEST(ToJsonString, WritesAnOrdinalOutsideTheIdentifierTableAsNumber) {
    TPaymentForm payment;
    // A value with no identifier is written as a bare number without quotes, so writing neither
    // fails nor reads past the table.
    payment.Band = static_cast<TnfBandeiraCartao>(42);
    EXPECT_NE(payment.ToJsonString().find(R"("band":42)"), std::string::npos);
}

// Reading --------------------------------------------------------------------------------

TEST(ReadJson, MatchesMembersIgnoringCaseAndIgnoresUnknownOnes) {
    // STAT and Total differ in case from the keys that are written, yet both are found, and the
    // unknown nested object is skipped without an error.
    const auto response = JsonToObject<TDFeBasicResponse>(
        std::string(R"({"STAT":100,"motive":"Autorizado o uso","unknown":{"x":1},"Total":12.5})"));
    EXPECT_EQ(response->Stat, 100);
    EXPECT_EQ(response->Motive, "Autorizado o uso");
    EXPECT_EQ(response->Protocol, ""); // no member: default kept
    EXPECT_EQ(response->Key, "");
    EXPECT_DOUBLE_EQ(response->Total, 12.5);
}

TEST(ReadJson, AnythingButAnObjectIsNotAValidObject) {
    // Covers other JSON kinds, empty text, broken text and text after a complete object. They
    // share one message, so a caller cannot tell bad syntax from a wrong kind.
    for (const char* text : {"[1,2]", "\"text\"", "42", "null", "", "{not json", "{\"a\":1} x"}) {
        try {
            JsonToObject<TDFeBasicResponse>(std::string(text));
            // ADD_FAILURE keeps the loop going, so the remaining texts are still tried.
            ADD_FAILURE() << "no error for " << text;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "The input value is not a valid Object") << text;
        }
    }
}

TEST(ReadJson, ValueOfTheWrongKindRaisesConversionError) {
    // The whole-number field refuses a fraction instead of rounding 12.5, and refuses 3000000000,
    // which is above the 32-bit maximum of 2147483647.
    const char* cases[] = {
        R"({"stat":"abc"})", R"({"stat":12.5})",      R"({"stat":3000000000})", R"({"stat":[1]})",
        R"({"total":"x"})",  R"({"motive":{"a":1}})", R"({"motive":[]})",       R"({"stat":true})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(JsonToObject<TDFeBasicResponse>(std::string(text)), EConvertError) << text;
    }
    // An unknown identifier, a text in place of an object and an object in place of a list raise
    // as well. Null is refused as a list element, although it is accepted for a single nested
    // object.
    EXPECT_THROW(JsonToObject<TPaymentForm>(std::string(R"({"payment":"fpNada"})")), EConvertError);
    EXPECT_THROW(JsonToObject<TDFeParam>(std::string(R"({"issuer":"x"})")), EConvertError);
    EXPECT_THROW(JsonToObject<TDFeParam>(std::string(R"({"products":{}})")), EConvertError);
    EXPECT_THROW(JsonToObject<TDFeParam>(std::string(R"({"products":[null]})")), EConvertError);
}

TEST(ReadJson, SoundConversionsBetweenNumbersAndTexts) {
    // Numeric text is accepted for a number and a number for text, so "204" becomes 204 and 135
    // becomes "135". Null leaves the text empty.
    const auto response = JsonToObject<TDFeBasicResponse>(
        std::string(R"({"stat":"204","motive":135,"total":"7.25","key":null})"));
    EXPECT_EQ(response->Stat, 204);
    EXPECT_EQ(response->Motive, "135");
    EXPECT_DOUBLE_EQ(response->Total, 7.25);
    EXPECT_EQ(response->Key, "");
}

TEST(ReadJson, ReadsNestedObjectsArraysEnumerationsAndEscapes) {
    // The two accents use upper-case and lower-case hex digits, and the slash is escaped; all must
    // decode to plain characters.
    const auto param = JsonToObject<TDFeParam>(std::string(
        R"({"number":7,"issuer":{"iD":3,"name":"Loja S\u00E3o Jo\u00e3o \/ Centro"},)"
        R"("customer":null,"products":[{"id":1,"price":2.5},{"id":2}],)"
        R"("payment":[{"payment":"fpCartaoCredito","int":"tiPagIntegrado","band":"bcElo"}],)"
        R"("enterprise":"E1"})"));
    EXPECT_EQ(param->Number, 7);
    ASSERT_TRUE(param->Issuer);
    EXPECT_EQ(param->Issuer->ID, 3);
    EXPECT_EQ(param->Issuer->Name, "Loja São João / Centro");
    // Customer is null in the text and the nature of operation is absent; both end as a null
    // pointer.
    EXPECT_FALSE(param->Customer);
    EXPECT_FALSE(param->NatureOperation);
    ASSERT_EQ(param->Products.size(), 2u);
    EXPECT_DOUBLE_EQ(param->Products[0].Price, 2.5);
    EXPECT_EQ(param->Products[1].Id, 2);
    ASSERT_EQ(param->Payment.size(), 1u);
    EXPECT_EQ(param->Payment[0].Payment, fpCartaoCredito);
    EXPECT_EQ(param->Payment[0].Int, tiPagIntegrado);
    EXPECT_EQ(param->Payment[0].Band, bcElo);
    EXPECT_EQ(param->Enterprise, "E1");
}

TEST(ReadJson, WhatIsWrittenReadsBackTheSame) {
    TDFeParam param;
    param.Number = 12;
    // The text mixes line breaks, quotes, a backslash and an accent, which need different escapes.
    param.Obs = "Linha 1\r\nLinha \"2\" \\ é";
    param.Issuer = std::make_unique<TDFeIssuer>();
    param.Issuer->CRT = 1;
    param.Products.resize(2);
    // Only the second product is changed, so a reader that mixed up list positions would be
    // noticed. The value 0.1 has no exact binary form and tests the number writing.
    param.Products[1].ICMS = 0.1;
    param.Payment.emplace_back().Band = bcOutros;
    const std::string text = param.ToJsonString();
    // Comparing the two texts covers each written field without an equality operator for the
    // classes.
    EXPECT_EQ(JsonToObject<TDFeParam>(text)->ToJsonString(), text);
}

TEST(ReadJson, FillsAnObjectFromAParsedValue) {
    TDFeBasicResponse response;
    // Here the object already exists and the value is already parsed, so the check for an object
    // has to be made in ReadJson too, not just while parsing text.
    ReadJson(response, nlohmann::json::parse(R"({"stat":135,"protocol":"P"})"));
    EXPECT_EQ(response.Stat, 135);
    EXPECT_EQ(response.Protocol, "P");
    EXPECT_THROW(ReadJson(response, nlohmann::json::array()), EJsonNotObject);
}

} // namespace
