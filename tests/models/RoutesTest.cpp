/*
 * Checks that FormatRoute puts values into the route templates in order, percent-encodes each one
 * and raises EConvertError when the values do not fit the template in number or type.
 */
#include "models/Routes.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(RoutesTest, FillsTheTemplatesInOrder) {
    EXPECT_EQ(FormatRoute(Routes::NFCe,
                          {std::string("S"), std::string("2019-03-01"), std::string("2019-03-31")}),
              "/system/1005/S/viewnfce/date/between/2019-03-01/2019-03-31");
    EXPECT_EQ(
        FormatRoute(Routes::Update, {std::string("S"), std::string("nfce"), std::string("57")}),
        "/system/1008/S/nfce/57");
    // Update takes its last value as text or as an integer; PreSaleItens accepts only the integer.
    EXPECT_EQ(FormatRoute(Routes::Update, {std::string("suporte"), std::string("DFeConfig"), 7}),
              "/system/1008/suporte/DFeConfig/7");
    EXPECT_EQ(FormatRoute(Routes::PreSaleItens, {std::string("S"), 12}),
              "/system/1001/S/viewpresaleitens/12");
    EXPECT_EQ(FormatRoute(Routes::DFeConfig, {std::string("11222333000181")}),
              "/system/1004/suporte/dfeconfig/cnpj/equals/11222333000181");
    EXPECT_EQ(FormatRoute(Routes::Salers, {std::string("fenwick")}),
              "/system/1004/fenwick/salers/storySaler/equals/S");
    EXPECT_EQ(
        FormatRoute(Routes::PostRecord, {std::string("loja_01"), std::string("customernfce")}),
        "/system/1007/loja_01/customernfce");
}

// A slash inside a value must not start a new segment, so 12/34 becomes 12%2F34. Dots are encoded
// only when the whole value is "." or "..", which a URL would resolve as a step in the path. Other
// text is encoded by its UTF-8 bytes, so ã gives %C3%A3.
TEST(RoutesTest, EachValueStaysOnePathSegment) {
    struct {
        const char* Value;
        const char* Encoded;
    } cases[] = {
        {"12/34", "12%2F34"},
        {"a b", "a%20b"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"a.b", "a.b"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"a:b@c!$&'()*+,;=", "a%3Ab%40c%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {"x?y#z", "x%3Fy%23z"},
        {"50%", "50%25"},
        {"S\u00e3o", "S%C3%A3o"},
        {"123.456.789-09", "123.456.789-09"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRoute(Routes::Customer, {std::string("loja01"), std::string(c.Value)}),
                  std::string("/system/1004/loja01/customernfce/cpfcnpj/equals/") + c.Encoded)
            << c.Value;
}

TEST(RoutesTest, ValuesMustMatchThePlaceholders) {
    // Too few values for the template.
    EXPECT_THROW(FormatRoute(Routes::Product, {std::string("loja01")}), EConvertError);
    EXPECT_THROW(FormatRoute(Routes::PreSaleItens, {std::string("loja01"), std::string("12")}),
                 EConvertError);
}
