#pragma once

#include <string>

// Server side of HTTP Digest (RFC 2617, MD5): true when the Authorization header answers for
// the user, password and realm given, with the method of the request and the uri the header
// itself names.
// The HTTP server library hands header values over percent-decoded, so uriAsSent (the
// route taken from the raw request target) stands for the header's uri when the two decode to
// the same text.
bool VerifyDigest(const std::string& authorization, const std::string& method,
                  const std::string& user, const std::string& password, const std::string& realm,
                  const std::string& uriAsSent);

std::string PercentDecode(const std::string& text);

std::string Md5Hex(const std::string& bytes);
