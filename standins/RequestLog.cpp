/*
 * Turns a received request into one JSON line and appends it to the log file. The file is opened
 * and closed within each call, so a line has left the process when the call returns.
 */
#include "RequestLog.h"

#include <fstream>

void TRequestLog::Append(const std::string& service, const std::string& method,
                         const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body, long connection) {
    if (FFileName.empty())
        return;
    nlohmann::ordered_json line;
    line["service"] = service;
    line["method"] = method;
    line["path"] = path;
    nlohmann::ordered_json headerObject = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers)
        headerObject[name] = value;
    line["headers"] = headerObject;
    line["body"] = body;
    line["connection"] = connection;
    // A body need not be valid UTF-8; with the default handler dump would throw on it, so bad
    // bytes become replacement characters.
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    std::lock_guard<std::mutex> guard(FLock);
    std::ofstream file(FFileName, std::ios::app | std::ios::binary);
    file << text << '\n';
}
