#pragma once

// The customer record of the back-end.

#include "models/Model.h"

#include <memory>
#include <string>
#include <vector>

// A customer record of the back-end.
class TCustomer : public TModel {
public:
    int32_t ID = 0;
    std::string CPFCNPJ;
    std::string IE;
    std::string Name;
    std::string Phone;
    std::string EMail;
    std::string Street;
    std::string Number;
    std::string Complement;
    std::string Neighborhood;
    std::string ZipCode;
    std::string City;
    int32_t CityCode = 0;
    std::string State;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
