#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

// How both services take their connections: kept alive for many requests, answered without
// waiting to gather small writes, counted in the order accepted.
struct TConnectionCount {
    std::atomic<long> Accepted{0};
};

// Sets the server up before it binds: its listening socket refuses an address another socket
// already listens on (no port sharing), and each accepted connection is counted and served
// on a thread of its own for as long as the client keeps it.
void ServeKeptAlive(httplib::Server& server, TConnectionCount& count);

// The number of the connection served on the calling thread (from 1), 0 outside a request.
long CurrentConnection();

// Binds "host:port" (port 0: any free port); the port bound, or -1.
int BindAddress(httplib::Server& server, const std::string& address);
