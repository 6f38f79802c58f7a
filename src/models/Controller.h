#pragma once

// The back-end's answer envelope read into an object.

#include "models/Model.h"

#include <string>

class TController : public TJsonObject {
public:
    // success true, code 200, the current time as "mm/dd/yyyy hh:nn:ss", data type "model".
    TController();

    bool Success = true;
    int32_t Code = 200;
    std::string Message;
    std::string TimeStamp;
    int32_t Count = 0;
    int32_t Offset = 0;
    int32_t Limit = 0;
    std::string DataType; // sent by the back-end as "datatype"
    TArrayModel Data;     // rows read as plain models without fields

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
