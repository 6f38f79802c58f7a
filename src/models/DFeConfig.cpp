/*
 * Pairs the record's field names with its members in one static table, built on first use together
 * with TModel's own list.
 */
#include "DFeConfig.h"

const TFieldList& TDFeConfig::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TDFeConfig::Id),
            Field("FCNPJ", &TDFeConfig::CNPJ),
            Field("FNFe", &TDFeConfig::NFe),
            Field("FNFCe", &TDFeConfig::NFCe),
            Field("FMDFe", &TDFeConfig::MDFe),
        },
        TModel::FieldList());
    return fields;
}
