/*
 * Relays TCP connections between a listening socket and an upstream address, holding the bytes
 * back on the way. One acceptor thread runs Accept, which pairs an accepted client with an
 * upstream socket in a TLink and starts two Forward threads on it, one per direction. Forward
 * reads into that direction's TPipe and stamps a due time on what it read, while a writer thread
 * of its own sends the pieces when due. An open link therefore uses four threads. The destructor
 * ends the acceptor first, because Accept adds to the list of links that the destructor then
 * walks.
 */
#include "LatencyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Takes numeric IPv4 only: inet_pton does no name lookup, so "localhost" raises here.
sockaddr_in Address(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + host);
    return address;
}

void NoDelay(int sock) {
    const int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// One send may take only part of the bytes: if 6 of 10 go out, the next call starts at offset 6
// with 4 left. MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool SendAll(int sock, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

// The bytes of one direction, each piece held until its time has come.
struct TPipe {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::pair<Clock::time_point, std::string>> Pieces;
    bool Closed = false;
};

} // namespace

struct TLatencyProxy::TLink {
    int Client = -1;
    int Upstream = -1;
    TPipe Outgoing; // client to upstream
    TPipe Incoming; // upstream to client
    std::vector<std::thread> Threads;
};

TLatencyProxy::TLatencyProxy(const std::string& host, int port, std::string upstreamHost,
                             int upstreamPort, std::chrono::milliseconds delay)
    : FUpstreamHost(std::move(upstreamHost)), FUpstreamPort(upstreamPort), FDelay(delay) {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Address(host, port);
    if (bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 16) != 0) {
        close(FListener);
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    // With port 0 the system picks the port at bind, so the real one has to be read back for
    // Port().
    socklen_t length = sizeof address;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

TLatencyProxy::~TLatencyProxy() {
    FStopping = true;
    // On Linux this wakes a blocked accept, which then fails and lets Accept return; the join
    // below depends on it.
    shutdown(FListener, SHUT_RDWR);
    close(FListener);
    FAcceptor.join();
    for (const auto& link : FLinks) {
        shutdown(link->Client, SHUT_RDWR);
        shutdown(link->Upstream, SHUT_RDWR);
        for (std::thread& thread : link->Threads)
            thread.join();
        close(link->Client);
        close(link->Upstream);
    }
}

void TLatencyProxy::Accept() {
    while (!FStopping) {
        const int client = accept(FListener, nullptr, nullptr);
        if (client < 0)
            return;
        // Counted before the upstream connect, so a client dropped because the upstream refused
        // still counts.
        ++FAccepted;
        const int upstream = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Address(FUpstreamHost, FUpstreamPort);
        if (connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            close(upstream);
            continue;
        }
        NoDelay(client);
        NoDelay(upstream);
        auto link = std::make_unique<TLink>();
        link->Client = client;
        link->Upstream = upstream;
        // Stays valid while FLinks grows, since the vector moves the unique_ptr and not the link
        // itself.
        TLink& ref = *link;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FLinks.push_back(std::move(link));
        }
        ref.Threads.emplace_back([this, &ref] { Forward(ref, ref.Client, ref.Upstream); });
        ref.Threads.emplace_back([this, &ref] { Forward(ref, ref.Upstream, ref.Client); });
    }
}

// Reads one direction on this thread and writes it, delayed, on another.
void TLatencyProxy::Forward(TLink& link, int from, int to) {
    TPipe& pipe = from == link.Client ? link.Outgoing : link.Incoming;
    std::thread writer([&pipe, to] {
        while (true) {
            std::unique_lock<std::mutex> guard(pipe.Lock);
            pipe.Changed.wait(guard, [&] { return !pipe.Pieces.empty() || pipe.Closed; });
            // The wait ended with nothing queued, so the pipe is closed and drained. Only the
            // sending half is shut, which leaves the opposite direction running.
            if (pipe.Pieces.empty()) {
                shutdown(to, SHUT_WR);
                return;
            }
            auto [due, bytes] = std::move(pipe.Pieces.front());
            pipe.Pieces.pop_front();
            // Released before the sleep, so the reader can go on queueing and stamping pieces
            // meanwhile.
            guard.unlock();
            std::this_thread::sleep_until(due);
            if (!SendAll(to, bytes))
                return;
        }
    });
    char buffer[65536];
    while (true) {
        const ssize_t count = recv(from, buffer, sizeof buffer, 0);
        const std::lock_guard<std::mutex> guard(pipe.Lock);
        if (count <= 0) {
            pipe.Closed = true;
            pipe.Changed.notify_all();
            break;
        }
        // Due times count from arrival, so delays do not add up: with 20 ms, pieces read at 0 and
        // 5 ms are due at 20 and 25 ms.
        pipe.Pieces.emplace_back(Clock::now() + FDelay,
                                 std::string(buffer, static_cast<size_t>(count)));
        pipe.Changed.notify_all();
    }
    writer.join();
}
