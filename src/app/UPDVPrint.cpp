// Printing after the sale: the DANFE NFC-e of the issued document and, for TEF card
// payments, the TEF receipts. Called after an issue and by the reprint button.

#include "app/UPDV.h"

void TformPDV::PrintNFCe(const std::string& Key) {
    (void)Key;
    // No printing road is built into the plug-in yet; an issued sale is complete without it.
}
