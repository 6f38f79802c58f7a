/*
 * Binds the JSON keys of the two NFC-e models to their members. The order of the entries is the
 * order of the keys in the written text, and a member left out of its list would be neither
 * written nor read.
 */
#include "NFCe.h"

const TFieldList& TNFCe::FieldList() {
    // Built on the first call and shared by later ones. Date needs DateField: a plain Field would
    // also compile, but would write it as a bare number.
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TNFCe::Id),
            Field("FNumber", &TNFCe::Number),
            DateField("FDate", &TNFCe::Date),
            Field("FCashier", &TNFCe::Cashier),
            Field("FClient", &TNFCe::Client),
            Field("FValue", &TNFCe::Value),
            Field("FKey", &TNFCe::Key),
            Field("FSaler", &TNFCe::Saler),
            Field("FStatus", &TNFCe::Status),
            Field("FOperation", &TNFCe::Operation),
            Field("FIssuer", &TNFCe::Issuer),
            Field("FProtocol", &TNFCe::Protocol),
            Field("FCancelKey", &TNFCe::CancelKey),
            Field("FCancelProtocol", &TNFCe::CancelProtocol),
            Field("FCancelJustify", &TNFCe::CancelJustify),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TCancelNFCe::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TCancelNFCe::Id),
            Field("FNumber", &TCancelNFCe::Number),
            Field("FStatus", &TCancelNFCe::Status),
            Field("FCancelJustify", &TCancelNFCe::CancelJustify),
        },
        TModel::FieldList());
    return fields;
}
