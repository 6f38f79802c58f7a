#pragma once

// The per-issuer document numbering record of the back-end.

#include "models/Model.h"

#include <memory>
#include <string>
#include <vector>

// The document numbering of one issuer.
class TDFeConfig : public TModel {
public:
    int32_t Id = 0;
    std::string CNPJ; // issuer CNPJ
    int32_t NFe = 0;  // last NF-e number
    int32_t NFCe = 0; // last NFC-e number
    int32_t MDFe = 0; // last MDF-e number

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
