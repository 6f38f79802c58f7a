#pragma once

// The NFC-e record of the back-end and its cancellation update.

#include "models/Model.h"

#include <memory>
#include <string>
#include <vector>

// An issued NFC-e as the back-end records it.
class TNFCe : public TModel {
public:
    int32_t Id = 0;        // record id
    int32_t Number = 0;    // NFC-e number
    TDateTime Date = 0;    // issue date and time
    int32_t Cashier = 0;   // cash register
    int32_t Client = 0;    // customer id
    double Value = 0;      // document total
    std::string Key;       // access key (44 digits)
    int32_t Saler = 0;     // seller id
    int32_t Status = 0;    // 1 authorized, 2 cancelled
    std::string Operation; // "S" for a sale
    int32_t Issuer = 0;    // issuer id
    std::string Protocol;  // authorization protocol
    std::string CancelKey;
    std::string CancelProtocol;
    std::string CancelJustify;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// The update of a cancelled NFC-e record.
class TCancelNFCe : public TModel {
public:
    int32_t Id = 0;
    int32_t Number = 0;
    int32_t Status = 0;
    std::string CancelJustify;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
