#pragma once

#include <string>
#include <variant>
#include <vector>

// Route templates of the back-end REST API, appended by TDB to its base address after a "/".
// Each "%s" takes a text and each "%d" an integer, in order.
namespace Routes {

inline constexpr const char* Issuer = "/system/1000/%s/viewissuer";
inline constexpr const char* Product = "/system/1001/%s/viewdfeproduct/%s";
inline constexpr const char* PreSale = "/system/1005/%s/viewpresale/date/between/%s/%s";
inline constexpr const char* PreSaleItens = "/system/1001/%s/viewpresaleitens/%d";
inline constexpr const char* NFCe = "/system/1005/%s/viewnfce/date/between/%s/%s";
inline constexpr const char* CreditCardIssuer = "/system/1003/%s/creditcardissuer/enable/S";
inline constexpr const char* CreditCardFlag = "/system/1003/%s/creditcardflag/enable/S";
inline constexpr const char* Salers = "/system/1004/%s/salers/storySaler/equals/S";
inline constexpr const char* PostNFCe = "/system/1007/%s/nfce";
inline constexpr const char* Update = "/system/1008/%s/%s/%s";
inline constexpr const char* Customer = "/system/1004/%s/customernfce/cpfcnpj/equals/%s";
inline constexpr const char* City = "/system/1004/%s/city/uf/equals/%s";
inline constexpr const char* DFeConfig = "/system/1004/suporte/dfeconfig/cnpj/equals/%s";
inline constexpr const char* PostRecord = "/system/1007/%s/%s";

} // namespace Routes

using TRouteValue = std::variant<std::string, int>;

// One path segment: letters, digits, "-", ".", "_" and "~" stay; every other byte becomes %XX
// (upper-case hex), so a value cannot add segments, a query or a fragment to the route. A
// value that is "." or ".." alone is written %2E / %2E%2E, so it cannot name another segment.
std::string EncodePathSegment(const std::string& value);

// Fills the template's "%s" and "%d" in order, each value encoded as one path segment; an
// integer may also fill a "%s" (written in decimal).
// Raises EConvertError when the values do not match the placeholders in number or kind.
std::string FormatRoute(const std::string& routeTemplate, const std::vector<TRouteValue>& values);
