#pragma once

#include "platform/Exceptions.h"

#include <string>
#include <utility>
#include <vector>

// The request could not be carried out: no connection, a time-out, a broken reply.
class EHTTPClientError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EHTTPClientError"; }
};

// The server answered with a status the caller does not accept.
class EHTTPProtocolError : public Exception {
public:
    EHTTPProtocolError(long status, const std::string& message)
        : Exception(message), FStatus(status) {}
    std::string ClassName() const override { return "EHTTPProtocolError"; }
    long Status() const { return FStatus; }

private:
    long FStatus;
};

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpReply {
    long Status = 0;
    std::string Body; // the bytes as received
};

struct THttpTimeouts {
    long ConnectMs = 15000;
    long TotalMs = 30000;
};

// One request on a handle of its own, released before returning (also on failure). Redirects
// are not followed. Raises EHTTPClientError when no reply arrives.
THttpReply HttpSend(const std::string& method, const std::string& url, const THttpHeaders& headers,
                    const std::string& body, const THttpTimeouts& timeouts);
