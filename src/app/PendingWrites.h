#pragma once

// The back-end writes of an issued sale (numbering, document record, pre-sales) that the
// back-end has not taken yet. Each is kept in a file readable by its owner only before it is
// sent, and leaves the file once the back-end took it, so that a document issued at the tax
// authority is never missing from the back-end for good: what is pending is sent again
// after the next issue and when the list window opens.

#include <filesystem>
#include <string>
#include <vector>

struct TPendingWrite {
    std::string Method;            // "POST" or "PATCH"
    std::string Route;             // the back-end route, filled
    std::string Model;             // what Element holds: "DFeConfig", "NFCe" or "PreSaleNFCe"
    std::string Message;           // the message of the request
    std::string Element;           // the model's JSON text
    std::vector<std::string> Keys; // left out of the element when sent

    bool operator==(const TPendingWrite&) const = default;
};

// "NFCePendentes.json" in the host's folder.
std::filesystem::path PendingWritesFile();
// The writes waiting in the file, oldest first.
std::vector<TPendingWrite> PendingWrites();
// Adds the writes to the file. Raises when the file cannot be written.
void KeepPendingWrites(const std::vector<TPendingWrite>& Writes);
// Sends one write; true when the back-end took it.
bool SendWrite(const TPendingWrite& Write);
// Sends what is pending, oldest first, and leaves in the file only what the back-end did not
// take. It stops at the first write that got no answer at all (the back-end is not there);
// a refused write stays pending and the next ones are still sent. Returns what remains.
std::vector<TPendingWrite> SendPendingWrites();
