#pragma once

#include "Reply.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

// The back-end REST API: databases of tables of rows, read through the route groups the
// plug-in uses and changed by its POST and PATCH writes. Every request must carry a Digest
// header that verifies for the configured user, password and realm.
class TBackend {
public:
    static constexpr const char* BasePath = "/corvid/v1/marlin/index.php";

    // databases: {"<database>": {"<table>": [rows]}}
    TBackend(nlohmann::ordered_json databases, std::string user, std::string password,
             std::string realm);

    // target is the raw request target (path and query as sent).
    TStandinReply Handle(const std::string& method, const std::string& target,
                         const std::string& authorization, const std::string& body);

private:
    using Json = nlohmann::ordered_json;

    TStandinReply Read(const std::vector<std::string>& route);
    TStandinReply Insert(const std::string& database, const std::string& table,
                         const std::string& body);
    TStandinReply Update(const std::string& database, const std::string& table,
                         const std::string& id, const std::string& body);

    Json& Table(const std::string& database, const std::string& table);
    Json ViewNFCe(const std::string& database);
    Json Normalized(const std::string& table, const Json& element, const Json& rows);
    int NextId(const Json& rows) const;

    Json FDatabases;
    std::string FUser;
    std::string FPassword;
    std::string FRealm;
    std::mutex FLock;
};

// The back-end's answer envelope.
nlohmann::ordered_json Envelope(bool success, int code, const std::string& message,
                                const std::string& dataType, nlohmann::ordered_json rows);
