#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The files the job service keeps for a document it issued: the NFC-e 4.00 XML in its
// protocol envelope (with the version 2 QR code and the consultation address), and a small
// PDF of it.
struct TIssuedDocument {
    std::string Key;
    std::string Protocol;
    std::string Xml;
    std::string Pdf;
};

// `param` is the CreateNFCe parameter; `issuedAt` the local time of issue as
// "yyyy-mm-ddThh:nn:ss".
TIssuedDocument BuildIssuedDocument(const nlohmann::ordered_json& param, const std::string& key,
                                    const std::string& protocol, const std::string& issuedAt,
                                    double total);
