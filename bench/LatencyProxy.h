#pragma once

// A TCP proxy on loopback that holds every byte for a fixed time in each direction, so that a
// service on this machine answers as one across a network would. It counts the connections it
// accepts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLatencyProxy {
public:
    // Listens on host:port (port 0: any free port) and forwards to upstreamHost:upstreamPort.
    // Raises std::runtime_error when the address cannot be bound.
    TLatencyProxy(const std::string& host, int port, std::string upstreamHost, int upstreamPort,
                  std::chrono::milliseconds delay);
    ~TLatencyProxy();
    TLatencyProxy(const TLatencyProxy&) = delete;
    TLatencyProxy& operator=(const TLatencyProxy&) = delete;

    int Port() const { return FPort; }
    long Accepted() const { return FAccepted; }

private:
    struct TLink;

    void Accept();
    void Forward(TLink& link, int from, int to);

    std::string FUpstreamHost;
    int FUpstreamPort;
    std::chrono::milliseconds FDelay;
    int FListener = -1;
    int FPort = 0;
    std::atomic<long> FAccepted{0};
    std::atomic<bool> FStopping{false};
    std::thread FAcceptor;
    std::mutex FLock;
    std::vector<std::unique_ptr<TLink>> FLinks;
};
