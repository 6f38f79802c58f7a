#pragma once

// A TCP proxy on loopback in front of a service that lets a test hold, delay or drop one
// chosen request: the first request whose bytes hold the marker meets the fault, everything
// else passes as it is.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFaultProxy {
public:
    enum class TFault {
        None,
        HoldRequest,      // the request is not passed on until Release
        HoldAnswer,       // passed on; its answer is held until Release
        DropAfterRequest, // passed on; once its answer comes, the client's connection is cut
        DelayAnswer,      // passed on; its answer is passed back after the delay
    };

    // Listens on host:port (port 0: any free port) and forwards to upstreamHost:upstreamPort.
    TFaultProxy(const std::string& host, int port, std::string upstreamHost, int upstreamPort);
    ~TFaultProxy();
    TFaultProxy(const TFaultProxy&) = delete;
    TFaultProxy& operator=(const TFaultProxy&) = delete;

    int Port() const { return port_; }

    void Arm(TFault fault, std::string marker,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Waits until the armed fault took hold: the request held, the answer held (the service
    // has acted), the connection cut, the late answer passed back. False after the limit.
    bool WaitTriggered(std::chrono::seconds limit);
    // Lets held bytes go on.
    void Release();

private:
    struct TLink;

    void Accept();
    void ClientToUpstream(TLink& link);
    void UpstreamToClient(TLink& link);
    void Trigger();
    void WaitReleased();

    std::string upstreamHost_;
    int upstreamPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    std::mutex lock_;
    std::condition_variable changed_;
    TFault fault_ = TFault::None;
    std::string marker_;
    std::chrono::milliseconds delay_{0};
    bool triggered_ = false;
    bool released_ = false;
    std::vector<std::unique_ptr<TLink>> links_;
};
