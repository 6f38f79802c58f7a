/*
 * Gives the answer envelope its starting values and its field list; TDB fills it from JSON, or
 * returns it unfilled after a successful write without a body.
 */
#include "Controller.h"

#include "platform/Clock.h"

// In this format mm is the month and nn the minutes.
TController::TController()
    : TimeStamp(FormatDateTime("mm/dd/yyyy hh:nn:ss", Now())), DataType("model") {}

const TFieldList& TController::FieldList() {
    // The base list is empty, so these fields are the whole set.
    static const TFieldList fields = MakeFields(
        {
            Field("FSuccess", &TController::Success),
            Field("FCode", &TController::Code),
            Field("FMessage", &TController::Message),
            Field("FTimeStamp", &TController::TimeStamp),
            Field("FCount", &TController::Count),
            Field("FOffset", &TController::Offset),
            Field("FLimit", &TController::Limit),
            Field("FDataType", &TController::DataType),
            Field("FData", &TController::Data),
        },
        {});
    return fields;
}
