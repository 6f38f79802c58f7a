#include "models/HttpClient.h"

#include "platform/StrUtils.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace {

// libcurl's global state is set up once and left to the end of the process: kept connections
// may still be closed by destructors that run after any cleanup of ours would.
void EnsureCurlGlobal() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct TBodyWriter {
    std::string* Body;
    bool TooLong = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* writer = static_cast<TBodyWriter*>(target);
    if (writer->Body->size() + size * count > MaxHttpBody) {
        writer->TooLong = true;
        return 0;
    }
    writer->Body->append(data, size * count);
    return size * count;
}

// The request body handed to libcurl piece by piece. There is deliberately no way to rewind
// it: libcurl sends a request again on a fresh connection when a reused one broke before any
// reply, and for a body already sent that would repeat a write the server may have done.
struct TBodyReader {
    const std::string* Body;
    size_t Position = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* source) {
    auto* reader = static_cast<TBodyReader*>(source);
    const size_t length = std::min(size * count, reader->Body->size() - reader->Position);
    std::memcpy(buffer, reader->Body->data() + reader->Position, length);
    reader->Position += length;
    return length;
}

// Fails a transfer that has moved no byte either way for the limit, or that the caller no
// longer waits for.
struct TIdleWatch {
    long LimitSeconds;
    const std::function<bool(long)>* KeepWaiting;
    curl_off_t Moved = -1;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point Since = Start;
    bool Expired = false;
    bool GivenUp = false;
};

int WatchIdle(void* watch, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* idle = static_cast<TIdleWatch*>(watch);
    const auto now = std::chrono::steady_clock::now();
    if (*idle->KeepWaiting) {
        const long waited = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(now - idle->Start).count());
        idle->GivenUp = !(*idle->KeepWaiting)(waited);
        if (idle->GivenUp)
            return 1;
    }
    if (idle->LimitSeconds <= 0)
        return 0;
    if (downloaded + uploaded != idle->Moved) {
        idle->Moved = downloaded + uploaded;
        idle->Since = now;
        return 0;
    }
    idle->Expired = now - idle->Since >= std::chrono::seconds(idle->LimitSeconds);
    return idle->Expired ? 1 : 0;
}

// A kept connection stays with this process: programs it starts (the TEF clients) do not
// inherit it and keep it open after it was closed here.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// "scheme://host:port" of the URL, lower-cased.
std::string OriginOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    return LowerCase(url.substr(0, end));
}

} // namespace

struct THttpConnection::THandle {
    CURL* Curl = nullptr;
    ~THandle() {
        if (Curl)
            curl_easy_cleanup(Curl);
    }
};

THttpConnection::THttpConnection() : FHandle(std::make_unique<THandle>()) {
    EnsureCurlGlobal();
}

THttpConnection::~THttpConnection() = default;

THttpReply THttpConnection::Send(const std::string& method, const std::string& url,
                                 const THttpHeaders& headers, const std::string& body,
                                 const THttpTimeouts& timeouts) {
    const std::lock_guard<std::mutex> guard(FLock);
    if (!FHandle->Curl)
        FHandle->Curl = curl_easy_init();
    CURL* curl = FHandle->Curl;
    if (!curl)
        throw EHTTPClientError("Não foi possível iniciar o cliente HTTP.");
    // The options of the last request go; its connection stays for this one.
    curl_easy_reset(curl);

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
    }
    // A body is sent at once, without waiting for a 100-continue.
    headerList.reset(curl_slist_append(headerList.release(), "Expect:"));

    THttpReply reply;
    TBodyReader reader{&body};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.ConnectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeouts.TotalMs);
    TIdleWatch idle{timeouts.IdleSeconds, &timeouts.KeepWaiting};
    if (timeouts.IdleSeconds > 0 || timeouts.KeepWaiting) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchIdle);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &idle);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    // A peer that vanished without closing is found out during a long wait.
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    TBodyWriter writer{&reply.Body};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &writer);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxHttpBody));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    // The handle keeps no pointer to this call's locals past the call.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        const std::string detail =
            idle.GivenUp   ? std::string("a espera pela resposta foi interrompida")
            : idle.Expired ? "nenhuma resposta em " + std::to_string(idle.LimitSeconds) + " s"
            : writer.TooLong || code == CURLE_FILESIZE_EXCEEDED
                ? "resposta maior que " + std::to_string(MaxHttpBody / (1024 * 1024)) + " MB"
            : errorText[0] ? std::string(errorText)
                           : std::string(curl_easy_strerror(code));
        throw EHTTPClientError("Falha na comunicação com " + url + ": " + detail);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
    return reply;
}

THttpConnection& HttpConnectionFor(const std::string& url) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<THttpConnection>> connections;
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<THttpConnection>& connection = connections[OriginOf(url)];
    if (!connection)
        connection = std::make_unique<THttpConnection>();
    return *connection;
}

THttpReply HttpSend(const std::string& method, const std::string& url, const THttpHeaders& headers,
                    const std::string& body, const THttpTimeouts& timeouts) {
    return HttpConnectionFor(url).Send(method, url, headers, body, timeouts);
}
