/*
 * Lists the JSON fields of the pre-sale update; "FIdNFCe" gives the key "idNFCe", and Date uses
 * DateField so it is not written as a number.
 */
#include "PreSaleNFCe.h"

const TFieldList& TPreSaleNFCe::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TPreSaleNFCe::Id),
            DateField("FDate", &TPreSaleNFCe::Date),
            Field("FIdNFCe", &TPreSaleNFCe::IdNFCe),
            Field("FUser", &TPreSaleNFCe::User),
            Field("FSaler", &TPreSaleNFCe::Saler),
            Field("FCanceled", &TPreSaleNFCe::Canceled),
        },
        TModel::FieldList());
    return fields;
}
