#pragma once

// The issue journal: every attempt to issue an NFC-e is written down, synced, before the
// request goes to the job service, and stays until its fate is known, so that a number the
// service may have authorised is never lost or passed over, whatever fails (a crash, a lost
// connection, the operator who stopped waiting). The file "NFCeEmissoes.json" in the host's
// folder is shared by every window and every host on the folder (KeptFile.h).
//
// For the card payments: a sale's cards are confirmed only once SaleOutcomeOf says Issued;
// the journal keeps an issued sale's entry until ForgetSale.

#include "app/KeptFile.h"
#include "app/PendingWrites.h"
#include "models/ClassesDFe.h"
#include "models/Jobs.h"
#include "platform/DateTime.h"
#include "tef/SaleFate.h"

#include <filesystem>
#include <string>
#include <vector>

// A new sale's key: unique across restarts and across hosts on one folder (host name,
// process, time and 128 random bits).
std::string NewSaleKey();

struct TSaleOutcome {
    TSaleFate Fate = TSaleFate::NotIssued;
    int Number = 0;        // the NFC-e number when Issued, the unsettled one when Unsettled
    std::string AccessKey; // when Issued
};

// The sale's fate as the journal knows it; run ResolvePendingAttempts first to settle what
// can be settled.
TSaleOutcome SaleOutcomeOf(const std::string& SaleKey);

// Drops the journal's entries of the sale (once its cards were dealt with). An attempt still
// unsettled stays until it is settled.
void ForgetSale(const std::string& SaleKey);

// Settles every attempt whose answer is not known, before any other number is issued: the
// same request goes to the job service again; authorised, the document is recorded in the
// back-end; "number taken", the road finds out whether the number is this attempt's
// document (the key the answer names, the job service's document file of that key: number,
// issuer, items and total) and records it when it is, the back-end's NFC-e list looked up
// before the record is posted; another answer means the number was not used. Returns, for
// the operator, one text per number that could not be settled (it stays in the journal and
// is tried again next time).
std::vector<std::string> ResolvePendingAttempts();
// How many attempts the resolutions of this process found issued and recorded so far.
int SettledIssues();

// ---------------------------------------------------------------- the issue road's side

// What recording a sale needs beside the answer, as the sale stood when it was sent.
struct TSaleRecordContext {
    int NumberingRecordId = 0;
    int CustomerId = 1;
    int SellerId = 0;
    int IssuerId = 0;
    std::string IssuerCNPJ;
    std::vector<std::string> PreSaleIds;
    TDateTime Date = 0; // when the attempt was made
};

// The sale state of the sale screen as a record context.
TSaleRecordContext CurrentSaleContext();

// The back-end writes that record an answer with status 100, in the order they are sent:
// the issuer's new last number, the document record and, for an issued document, the
// imported pre-sales.
std::vector<TPendingWrite> SaleRecordWrites(const TSaleRecordContext& Sale, int Number,
                                            const TDFeBasicResponse& Answer, bool Issued);

// The job-service request that issues an NFC-e from the parameter's JSON text.
TJobRequest CreateNFCeRequest(const std::string& Param);

// The update of one imported pre-sale with the number issued.
TPendingWrite PreSaleWrite(int PreSaleId, int IssuedNumber, int Seller);

namespace JournalState {
inline constexpr const char* Sent = "enviada";          // out, no answer yet
inline constexpr const char* ToCheck = "conferir";      // number taken, not found to be ours
inline constexpr const char* Authorised = "autorizada"; // issued, the record not kept yet
inline constexpr const char* Recorded = "registrada";   // issued, its writes kept as pending
} // namespace JournalState

struct TIssueEntry {
    std::string SaleKey;
    int Number = 0;
    std::string Param; // the parameter's JSON text as sent
    TSaleRecordContext Sale;
    std::string State = JournalState::Sent;
    std::string Key;
    std::string Protocol;
    double Total = 0;
};

std::filesystem::path IssueJournalFile();
std::vector<TIssueEntry> JournalEntries();

// Held around every CreateNFCe of the folder and every resolution, so that no attempt is sent
// again while it is still on its way.
class TIssueSendLock {
public:
    TIssueSendLock();

private:
    TKeptFileLock lock_;
};

// Writes the attempt down (replacing an earlier entry of the sale under that number), synced.
// Raises EInOutError when it cannot be written: then nothing may be sent.
void JournalAttempt(const TIssueEntry& Entry);
// The answer of an attempt: authorised, it is kept with its key, protocol and total; any other
// answer but "number taken" means the number was not used and the entry goes.
void JournalAnswer(const std::string& SaleKey, int Number, const TDFeBasicResponse& Answer);
// The issued attempt's writes are in the pending file.
void JournalRecorded(const std::string& SaleKey, int Number);
// The entry of an attempt whose number another document holds.
void JournalDrop(const std::string& SaleKey, int Number);

// What a "number taken" answer to the attempt means.
enum class TTakenBy { ThisAttempt, AnotherDocument, Unknown };
struct TTakenNumber {
    TTakenBy By = TTakenBy::Unknown;
    TDFeBasicResponse Document; // this attempt's document, when found (key, protocol, total)
    bool Recorded = false;      // the back-end already lists it
};
TTakenNumber FindOutTakenNumber(const TIssueEntry& Entry, const TDFeBasicResponse& Answer);
