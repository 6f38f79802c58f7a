/*
 * Fills route templates so that a text value stays within one path segment. FormatRoute walks the
 * template once, taking the next value at each placeholder; texts pass through EncodePathSegment,
 * while the template's own characters, slashes included, are copied unchanged.
 */
#include "models/Routes.h"

#include "platform/Exceptions.h"

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// "." and ".." alone name the current and the parent segment of a path.
bool IsDotSegment(const std::string& value) {
    return value == "." || value == "..";
}

} // namespace

std::string EncodePathSegment(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    // Dots are unreserved, so the normal rule would leave a dot segment as it is; the flag forces
    // its escape.
    const bool dotSegment = IsDotSegment(value);
    // The bytes must be unsigned: a negative char would make c >> 4 a negative index into hex.
    // Byte 0xC3 becomes "%C3".
    for (const unsigned char c : value) {
        if (IsUnreserved(c) && !dotSegment) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

std::string FormatRoute(const std::string& routeTemplate, const std::vector<TRouteValue>& values) {
    std::string route;
    route.reserve(routeTemplate.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < routeTemplate.size(); ++i) {
        const char c = routeTemplate[i];
        // A "%" that ends the template has no kind after it and is copied as plain text.
        if (c != '%' || i + 1 >= routeTemplate.size()) {
            route += c;
            continue;
        }
        const char kind = routeTemplate[++i];
        if (kind == '%') {
            route += '%';
            continue;
        }
        if (next >= values.size())
            throw EConvertError("Format '" + routeTemplate +
                                "' invalid or incompatible with argument");
        const TRouteValue& value = values[next++];
        // A text given to "%d" falls through to the error. Integers need no encoding, as digits
        // and "-" are unreserved.
        if (kind == 's' && std::holds_alternative<std::string>(value))
            route += EncodePathSegment(std::get<std::string>(value));
        else if ((kind == 's' || kind == 'd') && std::holds_alternative<int>(value))
            route += std::to_string(std::get<int>(value));
        else
            throw EConvertError("Format '" + routeTemplate +
                                "' invalid or incompatible with argument");
    }
    return route;
}
