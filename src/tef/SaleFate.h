#pragma once

// What became of a sale's NFC-e, as the issue journal tells: issued, not issued (given up,
// or the issue failed), or not known yet (the issue may still be under way). The TEF handler
// settles a sale's cards by it.
enum class TSaleFate {
    NotIssued, // no attempt of the sale is known, or none was issued
    Issued,    // its NFC-e was issued
    Unsettled, // an attempt went out and its answer is not known yet
};
