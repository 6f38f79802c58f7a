#pragma once

// The pre-sale update of the back-end.

#include "models/Model.h"

#include <memory>
#include <string>
#include <vector>

// The update of a pre-sale taken into an NFC-e.
class TPreSaleNFCe : public TModel {
public:
    int32_t Id = 0;
    TDateTime Date = 0;
    int32_t IdNFCe = 0; // the NFC-e number
    std::string User;   // operator
    std::string Saler;
    std::string Canceled;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
