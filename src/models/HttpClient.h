#pragma once

#include "platform/Exceptions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The request could not be carried out: no connection, a time-out, a connection lost before
// the whole reply arrived. The service may or may not have acted on the request.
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

// Longest answer body taken; a longer one is a failure of the request.
inline constexpr size_t MaxHttpBody = 16u * 1024u * 1024u;

struct THttpTimeouts {
    long ConnectMs = 15000;
    long TotalMs = 30000; // 0: the request may take as long as the server keeps it open
    long IdleSeconds = 0; // above 0: this long without a byte from the server is a failure
    // Asked about every 100 ms while the request runs, with the seconds waited so far; false
    // gives up (the request fails with EHTTPClientError).
    std::function<bool(long ElapsedSeconds)> KeepWaiting;
};

// A kept-alive connection to a service: one libcurl handle kept between requests, so the
// requests to one address share one TCP connection. A connection the server closed while it
// was idle is noticed and opened again before the request goes out; a request whose body was
// already sent on a connection that then broke is not sent again (the server may have acted on
// it) and fails with EHTTPClientError. Requests through one connection run one at a time.
class THttpConnection {
public:
    THttpConnection();
    ~THttpConnection();
    THttpConnection(const THttpConnection&) = delete;
    THttpConnection& operator=(const THttpConnection&) = delete;

    // Redirects are not followed. Raises EHTTPClientError when no whole reply arrives, when
    // the body passes MaxHttpBody and when KeepWaiting gives up.
    THttpReply Send(const std::string& method, const std::string& url, const THttpHeaders& headers,
                    const std::string& body, const THttpTimeouts& timeouts);

private:
    struct THandle;
    std::unique_ptr<THandle> FHandle;
    std::mutex FLock;
};

// The connection kept for the URL's scheme, host and port, made at its first use and kept as
// long as the library is loaded.
THttpConnection& HttpConnectionFor(const std::string& url);

// One request through HttpConnectionFor(url).
THttpReply HttpSend(const std::string& method, const std::string& url, const THttpHeaders& headers,
                    const std::string& body, const THttpTimeouts& timeouts);
