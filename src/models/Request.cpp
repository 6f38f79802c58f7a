/*
 * Stamps a new request with the current time and lists its JSON fields.
 */
#include "Request.h"

#include "platform/Clock.h"

TRequest::TRequest() : Timestamp(Now()) {}

const TFieldList& TRequest::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FMessage", &TRequest::Message),
            DateField("FTimestamp", &TRequest::Timestamp),
            Field("FData", &TRequest::Data),
        },
        {});
    // The inherited list is empty because TJsonObject, the direct base, has no field list.
    return fields;
}
