#pragma once

// The body of a back-end write: a message, the moment of the request and the models to store.

#include "models/Model.h"

#include <memory>
#include <string>

class TRequest : public TJsonObject {
public:
    // Timestamp := now; Message and Data empty.
    TRequest();

    std::string Message;
    TDateTime Timestamp = 0;
    TArrayModel Data; // the callers put exactly one model

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
