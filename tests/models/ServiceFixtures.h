/*
 * Gives client tests something real to talk to over loopback and a way to see what arrived.
 * TRawServer records requests and sends one configurable reply, TScriptedSocketServer controls
 * when connections close, and TStandins runs a separate process and reads back its log. Each is
 * ready once constructed, reports its port, and ends its thread or process in its destructor. The
 * digest helpers recompute the response a recorded header should hold.
 */
#pragma once

// Loopback servers for the service-client tests: the stand-in program started on port 0, and
// an in-process server whose raw replies a test scripts.

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the child gets the environment of the test process.
extern char** environ;

namespace testsupport {

// A file that cannot be opened gives an empty string, not an error, so reading a log that does not
// exist yet yields no requests.
inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own under the system's temporary folder, removed at the end.
class TTempDir {
public:
    TTempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string; the
        // finished name is then kept as the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "corvid-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// MD5 yields 16 bytes, so the text has 32 lowercase hex digits. Each byte gives its high half
// first: 0xA7 becomes "a7".
inline std::string Md5Hex(const std::string& bytes) {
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

// The name="value" and name=value pairs of a Digest header.
inline std::map<std::string, std::string> DigestFields(const std::string& header) {
    std::map<std::string, std::string> fields;
    const std::string scheme = "Digest ";
    // Another scheme, or an empty header, gives an empty map.
    if (header.rfind(scheme, 0) != 0)
        return fields;
    std::string rest = header.substr(scheme.size());
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == ','))
            ++i;
        const size_t eq = rest.find('=', i);
        if (eq == std::string::npos)
            break;
        const std::string name = rest.substr(i, eq - i);
        i = eq + 1;
        std::string value;
        // A quoted value runs to its closing quote, so commas inside it, as in a uri, do not split
        // it. An unquoted one runs to the next comma or the end: nc=00000001, qop=auth gives two
        // fields.
        if (i < rest.size() && rest[i] == '"') {
            const size_t close = rest.find('"', i + 1);
            value = rest.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t comma = rest.find(',', i);
            value = rest.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            i = comma == std::string::npos ? rest.size() : comma;
        }
        fields[name] = value;
    }
    return fields;
}

// The response a Digest header should carry for the credentials, method and its own uri.
inline std::string ExpectedDigestResponse(const std::map<std::string, std::string>& fields,
                                          const std::string& user, const std::string& password,
                                          const std::string& realm, const std::string& method) {
    // The digest form with qop: one hash over the credentials, one over method and uri, and a last
    // one joining both with the nonce fields. A field missing from the header makes at() throw
    // std::out_of_range. Since the uri comes from the header itself, a match does not show that it
    // equals the request's target.
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + fields.at("uri"));
    return Md5Hex(ha1 + ":" + fields.at("nonce") + ":" + fields.at("nc") + ":" +
                  fields.at("cnonce") + ":" + fields.at("qop") + ":" + ha2);
}

// A port on 127.0.0.1 that nothing listens on.
inline int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back. The socket never
    // listens and is closed before the return, so a connection to that port is refused.
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Names in this map are case-sensitive, and a header sent more than once keeps only the last
// value.
struct TRecordedRequest {
    std::string Method;
    std::string Target;
    std::map<std::string, std::string> Headers;
    std::string Body;
};

struct TRawReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    int DelayMs = 0; // before answering
};

// An HTTP server on 127.0.0.1 port 0 in this process: answers every request with Reply and
// records what it received.
class TRawServer {
public:
    TRawServer() {
        const httplib::Server::Handler handler = [this](const httplib::Request& request,
                                                        httplib::Response& response) {
            // The handler runs on the server's threads while the test reads from its own, so the
            // list is guarded. The lock is held through the delay as well: requests are answered
            // one at a time, and Requests() waits until a delayed reply has been prepared.
            std::lock_guard<std::mutex> guard(FLock);
            TRecordedRequest recorded{request.method, request.target, {}, request.body};
            for (const auto& [name, value] : request.headers)
                recorded.Headers[name] = value;
            FRequests.push_back(recorded);
            if (Reply.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(Reply.DelayMs));
            response.status = Reply.Status;
            response.set_content(Reply.Body, Reply.ContentType.c_str());
        };
        FServer.Get(".*", handler).Post(".*", handler).Patch(".*", handler);
        FServer.Put(".*", handler).Delete(".*", handler);
        // A connection the client keeps holds the server's stop for this long.
        FServer.set_keep_alive_timeout(1);
        // Binding happens here and not in the thread, so the port is known when the constructor
        // returns.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TRawServer() {
        // The stop must come first, because it makes listen_after_bind return; join would
        // otherwise wait forever. Joining here also keeps the thread from using members that are
        // being destroyed.
        FServer.stop();
        FThread.join();
    }
    TRawServer(const TRawServer&) = delete;
    TRawServer& operator=(const TRawServer&) = delete;

    int Port() const { return FPort; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }

    // Returns a copy taken under the lock, so the caller can go through it while further requests
    // arrive.
    std::vector<TRecordedRequest> Requests() {
        std::lock_guard<std::mutex> guard(FLock);
        return FRequests;
    }

    TRawReply Reply; // set before the request

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::vector<TRecordedRequest> FRequests;
};

// A bare HTTP/1.1 server on 127.0.0.1 port 0 that treats the requests it receives, counted
// over all connections, as the test scripts them: answered and the connection kept, answered
// and the connection closed, or the connection closed without an answer.
class TScriptedSocketServer {
public:
    enum class TAction { Answer, AnswerAndClose, CloseUnanswered };

    explicit TScriptedSocketServer(std::vector<TAction> script, std::string answer)
        : FScript(std::move(script)), FAnswer(std::move(answer)) {
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The socket already listens before the thread starts, so a client may connect as soon as
        // the constructor returns; its connection waits until accept takes it.
        listen(FListener, 8);
        socklen_t length = sizeof address;
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TScriptedSocketServer() {
        {
            // The flag and the shutdown share one lock with Serve, which clears FConnection before
            // closing it. The descriptor shut down here is therefore still the one being served.
            // The shutdown wakes a thread blocked in recv; the one on the listener wakes accept,
            // and only then can join finish.
            std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
            if (FConnection >= 0)
                shutdown(FConnection, SHUT_RDWR);
        }
        shutdown(FListener, SHUT_RDWR);
        close(FListener);
        FThread.join();
    }
    TScriptedSocketServer(const TScriptedSocketServer&) = delete;
    TScriptedSocketServer& operator=(const TScriptedSocketServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    int Port() const { return FPort; }

    // Compared with Received, this shows whether the client reused connections: two requests over
    // one accepted connection mean it was kept.
    int Accepted() {
        std::lock_guard<std::mutex> guard(FLock);
        return FAccepted;
    }
    int Received() {
        std::lock_guard<std::mutex> guard(FLock);
        return FReceived;
    }
    // Until the server has closed this many connections of its own accord.
    void WaitClosed(int count) {
        // There is no time limit, so count must not exceed the closes the script will cause.
        // Connections closed by the client are not counted.
        std::unique_lock<std::mutex> guard(FLock);
        FChanged.wait(guard, [&] { return FClosed >= count; });
    }

private:
    void Serve() {
        while (true) {
            const int connection = accept(FListener, nullptr, nullptr);
            if (connection < 0)
                return;
            {
                std::lock_guard<std::mutex> guard(FLock);
                ++FAccepted;
                // Handles a connection accepted while the destructor is already running, which it
                // could not have shut down through FConnection.
                if (FStopping) {
                    close(connection);
                    return;
                }
                FConnection = connection;
            }
            // Runs without the lock, so the test can read the counters while a connection is open.
            const bool closedByScript = ServeConnection(connection);
            std::lock_guard<std::mutex> guard(FLock);
            FConnection = -1;
            close(connection);
            if (closedByScript) {
                ++FClosed;
                FChanged.notify_all();
            }
        }
    }

    // One connection at a time: the client under test sends one request at a time. True
    // when the script closed the connection, false when the client did.
    bool ServeConnection(int connection) {
        // Holds bytes received beyond the current request, so the start of a following one is not
        // lost.
        std::string pending;
        while (true) {
            if (!ReadRequest(connection, pending))
                return false;
            TAction action;
            {
                std::lock_guard<std::mutex> guard(FLock);
                // The index goes on across connections. With the script AnswerAndClose,
                // CloseUnanswered, the first request is answered and its connection closed, the
                // second gets no answer, and from the third on each is answered and the connection
                // kept.
                const size_t index = static_cast<size_t>(FReceived++);
                action = index < FScript.size() ? FScript[index] : TAction::Answer;
            }
            if (action != TAction::CloseUnanswered) {
                // Content-Length tells the client where the body ends while the connection stays
                // open. The reply is the same for AnswerAndClose, with no header announcing the
                // close, so the client learns of it only from the socket. MSG_NOSIGNAL keeps a
                // client that has already gone from ending the process with SIGPIPE.
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                          "Content-Length: " +
                                          std::to_string(FAnswer.size()) + "\r\n\r\n" + FAnswer;
                (void)send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            if (action != TAction::Answer)
                return true;
        }
        return false;
    }

    // Headers and a Content-Length body; false when the client closed the connection.
    static bool ReadRequest(int connection, std::string& pending) {
        size_t headerEnd;
        while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(connection, pending))
                return false;
        size_t bodyLength = 0;
        const size_t field = pending.find("Content-Length: ");
        // The position check ignores the same words inside a body. The 16 skipped is the length of
        // "Content-Length: ", and stoul stops at the line end. Without the header the body counts
        // as empty.
        if (field != std::string::npos && field < headerEnd)
            bodyLength = std::stoul(pending.substr(field + 16));
        while (pending.size() < headerEnd + 4 + bodyLength)
            if (!ReadMore(connection, pending))
                return false;
        // Removes exactly one request: with the header end at 100 and a body of 20 bytes, 124
        // bytes go, the 4 being the blank line's characters.
        pending.erase(0, headerEnd + 4 + bodyLength);
        return true;
    }

    static bool ReadMore(int connection, std::string& pending) {
        char buffer[4096];
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        // Zero means the peer closed the connection and a negative count an error; both end the
        // connection.
        if (count <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(count));
        return true;
    }

    std::vector<TAction> FScript;
    std::string FAnswer;
    int FListener = -1;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    int FAccepted = 0;
    int FReceived = 0;
    int FClosed = 0;
    int FConnection = -1; // the one being served
    bool FStopping = false;
};

// The stand-in program with a seed, credentials and a request log in a temporary folder, on
// the ports given (0: any free port); stopped with SIGTERM at the end.
class TStandins {
public:
    static constexpr const char* User = "pdv";
    static constexpr const char* Password = "0123456789abcdef0123456789abcdef";
    static constexpr const char* Realm = "corvid";

    explicit TStandins(const nlohmann::ordered_json& seed = DefaultSeed(), int backendPort = 0,
                       int jobsPort = 0) {
        const auto seedFile = FDir.Path() / "seed.json";
        // The temporary stream is closed at the end of this statement, so the seed is completely
        // on disk before the program starts.
        std::ofstream(seedFile) << seed.dump(2);
        FLogFile = FDir.Path() / "requests.log";
        const auto portsFile = FDir.Path() / "ports.json";

        std::vector<std::string> args{CORVID_STANDINS,
                                      "--backend",
                                      "127.0.0.1:" + std::to_string(backendPort),
                                      "--jobs",
                                      "127.0.0.1:" + std::to_string(jobsPort),
                                      "--seed",
                                      seedFile.string(),
                                      "--user",
                                      User,
                                      "--password",
                                      Password,
                                      "--realm",
                                      Realm,
                                      "--log",
                                      FLogFile.string(),
                                      "--ports-file",
                                      portsFile.string()};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Discards the program's standard output; its error output still reaches the test's own.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawn(&FPid, CORVID_STANDINS, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("cannot start " + std::string(CORVID_STANDINS));

        // The ports file is the sign that the program is ready. It is awaited for at most 500
        // rounds of 10 ms, about 5 seconds, and a program that ends earlier is noticed at once.
        for (int attempt = 0; attempt < 500 && !std::filesystem::exists(portsFile); ++attempt) {
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                // waitpid has already collected the process, so its number may no longer be used.
                FPid = -1;
                throw std::runtime_error("the stand-ins ended at start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(portsFile)) {
            // A destructor does not run when its constructor throws, so the process has to be
            // stopped here.
            Stop();
            throw std::runtime_error("the stand-ins did not start");
        }
        const auto ports = nlohmann::json::parse(ReadText(portsFile));
        FBackendPort = ports.at("backend").get<int>();
        FJobsPort = ports.at("jobs").get<int>();
    }
    ~TStandins() { Stop(); }
    TStandins(const TStandins&) = delete;
    TStandins& operator=(const TStandins&) = delete;

    // Returned by value, so a test can change its copy and pass it to the constructor.
    static nlohmann::ordered_json DefaultSeed() {
        return nlohmann::ordered_json::parse(ReadText(CORVID_STANDINS_SEED));
    }

    int BackendPort() const { return FBackendPort; }
    int JobsPort() const { return FJobsPort; }
    std::string BackendBase() const {
        return "http://127.0.0.1:" + std::to_string(FBackendPort) + "/corvid/v1/marlin/index.php";
    }

    // Every logged request, oldest first.
    std::vector<nlohmann::json> LoggedRequests() const {
        std::vector<nlohmann::json> lines;
        std::istringstream text(ReadText(FLogFile));
        for (std::string line; std::getline(text, line);)
            if (!line.empty())
                lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // The connections that carried the logged requests of a service ("backend" or "jobs").
    size_t Connections(const std::string& service) const {
        // The set keeps each connection number once: requests on connections 4, 4 and 7 count as
        // 2.
        std::set<long> numbers;
        for (const auto& line : LoggedRequests())
            if (line["service"] == service)
                numbers.insert(line["connection"].get<long>());
        return numbers.size();
    }

private:
    void Stop() {
        // The check is essential: kill with -1 would signal every process the user may signal.
        // Waiting afterwards leaves no zombie and makes sure the program has ended before FDir
        // removes the folder with its files.
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
            FPid = -1;
        }
    }

    TTempDir FDir;
    std::filesystem::path FLogFile;
    pid_t FPid = -1;
    int FBackendPort = 0;
    int FJobsPort = 0;
};

} // namespace testsupport
