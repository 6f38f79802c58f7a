/*
 * Computes Digest Authorization headers with OpenSSL's MD5 and random bytes. SetPresetChallenge
 * must come first: it parses the challenge into the realm, nonce, opaque and qop that
 * Authorization then hashes and echoes. Both share the use counter, which one resets and the other
 * advances, so calls on one object change its state.
 */
#include "models/DigestAuth.h"

#include "platform/StrUtils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

std::string ToHex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high nibble goes first, so 0xA7 indexes 10 and then 7 and gives "a7".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string NewClientNonce() {
    std::array<unsigned char, 16> bytes{};
    // The 16 random bytes become 32 hex digits; without them no header is built and the error
    // reaches the caller of Authorization.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return ToHex(bytes.data(), bytes.size());
}

// A quoted-string of the header: the quote and the reverse solidus get a reverse solidus.
std::string Quoted(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + '"';
}

// Reads `name=value, name="quoted value", ...` into a callback per pair.
template <typename F> void ForEachParam(const std::string& text, F&& onParam) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ',' || text[i] == '\t'))
            ++i;
        const size_t nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',')
            ++i;
        std::string name = Trim(text.substr(nameStart, i - nameStart));
        std::string value;
        if (i < n && text[i] == '=') {
            ++i;
            if (i < n && text[i] == '"') {
                ++i;
                while (i < n && text[i] != '"') {
                    // Dropping the backslash and taking the next character as it stands keeps an
                    // escaped quote from ending the value.
                    if (text[i] == '\\' && i + 1 < n)
                        ++i;
                    value += text[i++];
                }
                // Steps over the closing quote; if the text ended without one, i passes n and the
                // outer loop stops.
                ++i;
            } else {
                const size_t valueStart = i;
                while (i < n && text[i] != ',')
                    ++i;
                value = Trim(text.substr(valueStart, i - valueStart));
            }
        }
        // Names are lower-cased because SetPresetChallenge compares them with lower-case literals;
        // a trailing comma leaves an empty name, which is skipped.
        if (!name.empty())
            onParam(LowerCase(name), value);
    }
}

} // namespace

std::string MD5Hex(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return ToHex(digest.data(), length);
}

TDigestAuthentication::TDigestAuthentication(std::string userName, std::string password)
    : FUserName(std::move(userName)), FPassword(std::move(password)) {}

void TDigestAuthentication::SetPresetChallenge(const std::string& scheme,
                                               const std::string& params) {
    (void)scheme; // only Digest is spoken here
    // Everything is cleared first, so a parameter absent from the new challenge does not keep its
    // old value.
    FRealm.clear();
    FNonce.clear();
    FOpaque.clear();
    FQop.clear();
    FNonceCount = 0;
    ForEachParam(params, [this](const std::string& name, const std::string& value) {
        if (name == "realm")
            FRealm = value;
        else if (name == "nonce")
            FNonce = value;
        else if (name == "opaque")
            FOpaque = value;
        else if (name == "qop")
            FQop = value;
    });
}

std::string TDigestAuthentication::Authorization(const std::string& method,
                                                 const std::string& uri) {
    // Incremented before use, so the first header after a challenge carries nc=00000001; eight
    // digits and the terminator fill the nine bytes.
    ++FNonceCount;
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", FNonceCount);
    const std::string cnonce = NewClientNonce();
    const std::string ha1 = MD5Hex(FUserName + ":" + FRealm + ":" + FPassword);
    const std::string ha2 = MD5Hex(method + ":" + uri);
    const bool withQop = !FQop.empty();
    // The nc and cnonce hashed here must be the same ones written to the header, since the server
    // repeats this hash from them.
    const std::string response =
        withQop ? MD5Hex(ha1 + ":" + FNonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                : MD5Hex(ha1 + ":" + FNonce + ":" + ha2);

    // Quoting applies to the header only; the hashes above take the unescaped values.
    std::string header = "Digest username=" + Quoted(FUserName) + ", realm=" + Quoted(FRealm) +
                         ", nonce=" + Quoted(FNonce) + ", uri=" + Quoted(uri) +
                         ", algorithm=MD5, response=" + Quoted(response);
    if (!FOpaque.empty())
        header += ", opaque=" + Quoted(FOpaque);
    if (withQop)
        header += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + Quoted(cnonce);
    return header;
}
