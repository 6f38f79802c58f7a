/*
 * Relays TCP bytes between clients and an upstream service, and makes one chosen exchange meet a
 * fault. An acceptor thread opens an upstream connection for each client and starts two threads
 * per link, one for each direction. The client side looks for the armed marker and either holds
 * the request itself or leaves the fault on the link for the answer side. Tests call Arm before
 * sending the request, then WaitTriggered, then Release for the holding faults. The armed fault
 * and the triggered and released flags are guarded by lock_, and changed_ signals the changes of
 * those flags.
 */
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in Address(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only dotted IPv4 text is accepted; a name such as localhost is not resolved and throws.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + host);
    return address;
}

// Repeats send because one call may take only part of the bytes. False means the connection can
// carry no more.
bool SendAll(int sock, const char* bytes, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t count = send(sock, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

// One client connection and its upstream pair, shared by the two relay threads. AnswerFault and
// Delay are used under lock_; Seen belongs to the client-side thread alone.
struct TFaultProxy::TLink {
    int Client = -1;
    int Upstream = -1;
    std::string Seen; // the tail of what the client sent, for markers across pieces
    // The fault that the link's next answer meets.
    TFault AnswerFault = TFault::None;
    std::chrono::milliseconds Delay{0};
    std::vector<std::thread> Threads;
};

TFaultProxy::TFaultProxy(const std::string& host, int port, std::string upstreamHost,
                         int upstreamPort)
    : upstreamHost_(std::move(upstreamHost)), upstreamPort_(upstreamPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = Address(host, port);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
        close(listener_);
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

TFaultProxy::~TFaultProxy() {
    // Set before Release, so that a thread woken from a hold sees the stop and leaves instead of
    // passing its bytes on.
    stopping_ = true;
    Release();
    // Wakes the acceptor out of a blocking accept4, which then fails and ends its loop.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    // After this join no link can be added, so links_ is walked without the lock.
    acceptor_.join();
    for (const auto& link : links_) {
        // Shutting both sockets down unblocks the relay threads. The descriptors are closed only
        // after the joins, so neither thread can touch a reused number.
        shutdown(link->Client, SHUT_RDWR);
        shutdown(link->Upstream, SHUT_RDWR);
        for (std::thread& thread : link->Threads)
            thread.join();
        close(link->Client);
        close(link->Upstream);
    }
}

// Replaces whatever was armed and clears both flags, so an earlier fault cannot satisfy
// WaitTriggered and an earlier Release cannot let the new hold through. An empty marker matches
// the next bytes from any client.
void TFaultProxy::Arm(TFault fault, std::string marker, std::chrono::milliseconds delay) {
    const std::lock_guard<std::mutex> guard(lock_);
    fault_ = fault;
    marker_ = std::move(marker);
    delay_ = delay;
    triggered_ = false;
    released_ = false;
}

bool TFaultProxy::WaitTriggered(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers a fault that struck before this call as well as spurious wakeups.
    return changed_.wait_for(guard, limit, [this] { return triggered_; });
}

void TFaultProxy::Release() {
    const std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
}

void TFaultProxy::Trigger() {
    const std::lock_guard<std::mutex> guard(lock_);
    triggered_ = true;
    changed_.notify_all();
}

void TFaultProxy::WaitReleased() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return released_ || stopping_; });
}

void TFaultProxy::Accept() {
    while (!stopping_) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Address(upstreamHost_, upstreamPort_);
        // With the service unreachable, the client is simply closed and the proxy goes on
        // accepting.
        if (connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            close(upstream);
            continue;
        }
        const int yes = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto link = std::make_unique<TLink>();
        link->Client = client;
        link->Upstream = upstream;
        // Stays valid after the move below: links_ holds pointers, so its growth never moves the
        // TLink itself.
        TLink& ref = *link;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            links_.push_back(std::move(link));
        }
        ref.Threads.emplace_back([this, &ref] { ClientToUpstream(ref); });
        ref.Threads.emplace_back([this, &ref] { UpstreamToClient(ref); });
    }
}

void TFaultProxy::ClientToUpstream(TLink& link) {
    char buffer[65536];
    while (true) {
        const ssize_t count = recv(link.Client, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        // Appended to earlier bytes so that a marker split over two reads is still found.
        link.Seen.append(buffer, static_cast<size_t>(count));
        TFault fault = TFault::None;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (fault_ != TFault::None && link.Seen.find(marker_) != std::string::npos) {
                fault = fault_;
                // Disarmed at the first match, so later requests pass untouched until the next
                // Arm.
                fault_ = TFault::None;
                // Set before the bytes go upstream, so the answer to them cannot arrive ahead of
                // its fault. HoldRequest is dealt with here and leaves nothing for the answer.
                link.AnswerFault = fault == TFault::HoldRequest ? TFault::None : fault;
                link.Delay = delay_;
            }
            // Bounds the memory of a long connection: with a 10-byte marker the last 4106 bytes
            // are kept, more than enough for a marker cut at a read boundary.
            if (link.Seen.size() > marker_.size() + 4096)
                link.Seen.erase(0, link.Seen.size() - marker_.size() - 4096);
        }
        if (fault == TFault::HoldRequest) {
            Trigger();
            // Waits with lock_ free, since Release needs it and other links must go on.
            WaitReleased();
            if (stopping_)
                break;
        }
        if (!SendAll(link.Upstream, buffer, static_cast<size_t>(count)))
            break;
    }
    // Passes on only the client's end of stream; the answer can still flow back.
    shutdown(link.Upstream, SHUT_WR);
}

void TFaultProxy::UpstreamToClient(TLink& link) {
    char buffer[65536];
    while (true) {
        const ssize_t count = recv(link.Upstream, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        TFault fault;
        std::chrono::milliseconds delay;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            fault = link.AnswerFault;
            delay = link.Delay;
            // Taken and cleared together, so only the first piece read of the answer meets the
            // fault.
            link.AnswerFault = TFault::None;
        }
        if (fault == TFault::HoldAnswer) {
            Trigger();
            WaitReleased();
            if (stopping_)
                break;
        } else if (fault == TFault::DropAfterRequest) {
            // Cut before Trigger, so the connection is already down when WaitTriggered returns.
            // The piece just read is discarded.
            shutdown(link.Client, SHUT_RDWR);
            shutdown(link.Upstream, SHUT_RDWR);
            Trigger();
            break;
        } else if (fault == TFault::DelayAnswer) {
            std::this_thread::sleep_for(delay);
        }
        if (!SendAll(link.Client, buffer, static_cast<size_t>(count)))
            break;
        // Reported only after the late bytes were sent; a failed send leaves the loop without
        // triggering.
        if (fault == TFault::DelayAnswer)
            Trigger();
    }
    shutdown(link.Client, SHUT_WR);
}
