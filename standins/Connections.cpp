#include "Connections.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <utility>

namespace {

// Enough for every connection a test, the demo or a benchmark keeps open at once.
constexpr size_t ConnectionThreads = 32;
// A client that stays quiet this long has its connection closed; it opens a new one.
constexpr time_t KeepAliveSeconds = 60;

thread_local long tConnection = 0;

// The server's task queue sees one task per accepted connection.
class TCountingQueue : public httplib::TaskQueue {
public:
    TCountingQueue(TConnectionCount& count) : FCount(count), FPool(ConnectionThreads) {}

    void enqueue(std::function<void()> serve) override {
        const long number = ++FCount.Accepted;
        FPool.enqueue([serve = std::move(serve), number] {
            tConnection = number;
            serve();
            tConnection = 0;
        });
    }

    void shutdown() override { FPool.shutdown(); }

private:
    TConnectionCount& FCount;
    httplib::ThreadPool FPool;
};

bool SplitAddress(const std::string& address, std::string& host, int& port) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = address.substr(0, colon);
    try {
        port = std::stoi(address.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return !host.empty() && port >= 0 && port <= 65535;
}

} // namespace

void ServeKeptAlive(httplib::Server& server, TConnectionCount& count) {
    // Only SO_REUSEADDR (a port left in TIME_WAIT by an earlier run binds again); the
    // library's own default adds SO_REUSEPORT, which lets two programs share a port.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Without it a reply written in pieces waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(KeepAliveSeconds);
    server.new_task_queue = [&count] { return new TCountingQueue(count); };
}

long CurrentConnection() {
    return tConnection;
}

int BindAddress(httplib::Server& server, const std::string& address) {
    std::string host;
    int port = 0;
    if (!SplitAddress(address, host, port))
        return -1;
    if (port == 0)
        return server.bind_to_any_port(host);
    return server.bind_to_port(host, port) ? port : -1;
}
