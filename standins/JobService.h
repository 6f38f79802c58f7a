#pragma once

#include "IssuedDocument.h"
#include "Reply.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The DFe job service: takes a posted job request {"module":{"name","proc","param"},"host",
// "port"} and answers the five jobs the plug-in sends. Seed (the "jobs" member of the seed
// file) and the answers it may script are described in README.md.
class TJobService {
public:
    explicit TJobService(const nlohmann::ordered_json& seed);

    TStandinReply Handle(const std::string& method, const std::string& target,
                         const std::string& body);

private:
    using Json = nlohmann::ordered_json;

    Json CreateNFCe(const Json& param);
    Json Cancel(const Json& param);
    Json SendMail(const Json& param);
    Json Status(const Json& param);
    // GET "/?path=dfe&file=/<xml|pdf>/<CNPJ>/NFCe/<YYYYMM>/<key>-nfe.<xml|pdf>&type=<xml|pdf>"
    // of an issued document; 404 for anything else.
    TStandinReply DocumentFile(const std::string& target);
    // GET "/issued": every document issued in this run, [{"cnpj","number","key"}].
    TStandinReply IssuedList();

    Json FConfig;
    std::set<std::string> FTaken; // "<issuer CNPJ digits>/<number>", or "*/<number>" for any
    std::map<std::string, std::deque<Json>> FScript; // per procedure, forced answers in order
    std::string FStatusMotive;
    long FProtocolCounter = 0;
    // Issued documents by access key, served by the document-file downloads.
    std::map<std::string, TIssuedDocument> FIssued;
    std::map<std::string, std::string> FKeyOfNumber; // "<CNPJ>/<number>" of an issued one: key
    std::mutex FLock;
};
