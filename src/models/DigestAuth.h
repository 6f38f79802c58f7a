#pragma once

#include <string>

// HTTP Digest authentication (RFC 2617, algorithm MD5, qop=auth) answered from a challenge
// preset by the caller: no round trip to the server, so the nonce stays empty and the header
// can be computed before the request goes out.
class TDigestAuthentication {
public:
    TDigestAuthentication(std::string userName, std::string password);

    // Takes a challenge such as `Digest` / `realm="x", qop=auth`; a later call replaces it.
    void SetPresetChallenge(const std::string& scheme, const std::string& params);

    // The Authorization header value for one request; each call counts one more use of the
    // challenge (nc) and draws a fresh client nonce.
    std::string Authorization(const std::string& method, const std::string& uri);

    const std::string& UserName() const { return FUserName; }
    const std::string& Realm() const { return FRealm; }
    const std::string& Qop() const { return FQop; }
    const std::string& Nonce() const { return FNonce; }

private:
    std::string FUserName;
    std::string FPassword;
    std::string FRealm;
    std::string FNonce;
    std::string FOpaque;
    std::string FQop;
    unsigned FNonceCount = 0;
};

// Lower-case hexadecimal MD5 of the bytes.
std::string MD5Hex(const std::string& bytes);
