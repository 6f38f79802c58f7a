/*
 * Checks an HTTP Digest Authorization header by recomputing the response hash from the configured
 * credentials and comparing it with the one sent. VerifyDigest splits the header with
 * DigestParams, settles which spelling of the uri to hash, then chains Md5Hex calls. No state is
 * kept between calls.
 */
#include "DigestCheck.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <map>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads name=value pairs separated by commas or spaces, with the names lower-cased. For example,
// username="a\"b", qop=auth gives username a"b and qop auth. A name without "=" is stored with an
// empty value, and a repeated name keeps its last value.
std::map<std::string, std::string> DigestParams(const std::string& text) {
    std::map<std::string, std::string> params;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ','))
            ++i;
        const size_t nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',' && text[i] != ' ')
            ++i;
        const std::string name = Lower(text.substr(nameStart, i - nameStart));
        while (i < n && text[i] == ' ')
            ++i;
        std::string value;
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && text[i] == ' ')
                ++i;
            if (i < n && text[i] == '"') {
                ++i;
                while (i < n && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < n)
                        ++i;
                    value += text[i++];
                }
                // Steps past the closing quote. An unterminated value leaves i at n + 1, which
                // still ends the outer loop.
                ++i;
            } else {
                const size_t valueStart = i;
                while (i < n && text[i] != ',' && text[i] != ' ')
                    ++i;
                value = text.substr(valueStart, i - valueStart);
            }
        }
        if (!name.empty())
            params[name] = value;
    }
    return params;
}

} // namespace

std::string Md5Hex(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits are checked before the conversion, so stoi cannot throw. "%2F" becomes
        // "/", while a lone "%" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool VerifyDigest(const std::string& authorization, const std::string& method,
                  const std::string& user, const std::string& password, const std::string& realm,
                  const std::string& uriAsSent) {
    const std::string scheme = "digest ";
    if (authorization.size() <= scheme.size() ||
        Lower(authorization.substr(0, scheme.size())) != scheme)
        return false;
    auto params = DigestParams(authorization.substr(scheme.size()));
    // operator[] adds a missing name with an empty value, so uri and response are tested with
    // count before anything reads them.
    if (params["username"] != user || params["realm"] != realm || !params.count("uri") ||
        !params.count("response"))
        return false;
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    // The client hashed the uri with its escapes in place. A header uri sent as "/a%20b" arrives
    // here as "/a b"; the raw target decodes to the same text, so "/a%20b" is what gets hashed.
    const std::string uri = PercentDecode(uriAsSent) == params["uri"] ? uriAsSent : params["uri"];
    const std::string ha2 = Md5Hex(method + ":" + uri);
    std::string expected;
    if (params.count("qop")) {
        if (params["qop"] != "auth" || params["nc"].empty() || params["cnonce"].empty())
            return false;
        expected = Md5Hex(ha1 + ":" + params["nonce"] + ":" + params["nc"] + ":" +
                          params["cnonce"] + ":auth:" + ha2);
    } else {
        expected = Md5Hex(ha1 + ":" + params["nonce"] + ":" + ha2);
    }
    return Lower(params["response"]) == expected;
}
