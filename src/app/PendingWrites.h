#pragma once

// The back-end writes of an issued sale (numbering, document record, pre-sales) and of a
// cancellation that the back-end has not taken yet. Each is kept in a file readable by its
// owner only before it is sent, and leaves the file once the back-end took it, so that a
// document issued or cancelled at the tax authority is never missing from the back-end for
// good: what is pending is sent again after the next issue and when the list window opens.
// Every process on the folder takes the file's lock around each change and around sending,
// so two windows or two hosts neither lose an entry nor send one twice.

#include <filesystem>
#include <string>
#include <vector>

struct TPendingWrite {
    std::string Method;            // "POST" or "PATCH"
    std::string Route;             // the back-end route, filled
    std::string Model;             // what Element holds: "DFeConfig", "NFCe", "PreSaleNFCe",
                                   // "CancelNFCe"
    std::string Message;           // the message of the request
    std::string Element;           // the model's JSON text
    std::vector<std::string> Keys; // left out of the element when sent
    // A document record that may already be in the back-end (it went out once, or its
    // sale's answer was found out afterwards): looked up by its access key before it is
    // posted.
    bool LookUpFirst = false;
    int Refusals = 0; // answers of the back-end refusing it

    // The same write, whatever happened to it so far.
    bool operator==(const TPendingWrite& Other) const {
        return Method == Other.Method && Route == Other.Route && Model == Other.Model &&
               Message == Other.Message && Element == Other.Element && Keys == Other.Keys;
    }
};

// Refusals after which a write is set aside.
inline constexpr int MaxPendingRefusals = 3;

// "NFCePendentes.json" in the host's folder.
std::filesystem::path PendingWritesFile();
// "NFCeRecusados.json" in the host's folder: the writes the back-end kept refusing.
std::filesystem::path RefusedWritesFile();
// The writes waiting in the file, oldest first.
std::vector<TPendingWrite> PendingWrites();
// The writes set aside, oldest first.
std::vector<TPendingWrite> RefusedWrites();
// Adds the writes to the file. Raises when the file cannot be written.
void KeepPendingWrites(const std::vector<TPendingWrite>& Writes);
// Sends one write; true when the back-end took it.
bool SendWrite(const TPendingWrite& Write);
// Sends what is pending, oldest first, and leaves in the file only what the back-end did not
// take. It stops at the first write that got no answer at all (the back-end is not there);
// a refused write stays pending and the next ones are still sent. A write refused
// MaxPendingRefusals times moves to RefusedWritesFile: the operator is told once and the
// back-end's answer goes to the error log. A document record marked LookUpFirst is dropped
// when the day's NFC-e list already holds its access key. Returns what remains.
std::vector<TPendingWrite> SendPendingWrites();
