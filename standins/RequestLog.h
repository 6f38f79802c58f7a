#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Appends one JSON line per request received: service, method, path, headers, body, and the
// number of the connection it came on (counted per service from 1, in the order accepted).
class TRequestLog {
public:
    explicit TRequestLog(std::string fileName) : FFileName(std::move(fileName)) {}

    void Append(const std::string& service, const std::string& method, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& headers,
                const std::string& body, long connection);

private:
    std::string FFileName;
    std::mutex FLock;
};
