/*
 * Maps the members of the customer record to their serialized names, followed by the fields of
 * TModel, in one list built on first use and shared by all customers.
 */
#include "Customer.h"

// ZipCode is text and keeps its leading zeros; CityCode is a number.
const TFieldList& TCustomer::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FID", &TCustomer::ID),
            Field("FCPFCNPJ", &TCustomer::CPFCNPJ),
            Field("FIE", &TCustomer::IE),
            Field("FName", &TCustomer::Name),
            Field("FPhone", &TCustomer::Phone),
            Field("FEMail", &TCustomer::EMail),
            Field("FStreet", &TCustomer::Street),
            Field("FNumber", &TCustomer::Number),
            Field("FComplement", &TCustomer::Complement),
            Field("FNeighborhood", &TCustomer::Neighborhood),
            Field("FZipCode", &TCustomer::ZipCode),
            Field("FCity", &TCustomer::City),
            Field("FCityCode", &TCustomer::CityCode),
            Field("FState", &TCustomer::State),
        },
        TModel::FieldList());
    return fields;
}
