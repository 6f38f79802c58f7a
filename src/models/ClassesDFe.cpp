/*
 * Pairs the serialized name of each field with a member pointer, so that generic code can walk
 * these objects without knowing their classes. Each FieldList hands MakeFields its own pairs
 * together with the list of its base: TBasicParam for the job parameters, TModel for the rest. The
 * virtual Fields() of each class returns the same list, so code holding a base reference still
 * gets the fields of the real object. A member left out of its list cannot be reached that way.
 */
#include "ClassesDFe.h"

const TFieldList& TDFeNatureOperation::FieldList() {
    // Built on the first call and kept until the program ends, so returning a reference is valid.
    // It holds member pointers, not values, and one list therefore serves all objects of the
    // class. The other lists here work the same way.
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TDFeNatureOperation::Id),
            Field("FName", &TDFeNatureOperation::Name),
        },
        TModel::FieldList());
    return fields;
}

// ZipCode is an integer here, so a leading zero is not kept: 01310-100 is held as 1310100. The key
// is spelled "FID", while TDFeNatureOperation and TDFeProduct use "FId"; take the spelling from
// the list of the class at hand.
const TFieldList& TDFeIssuer::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FID", &TDFeIssuer::ID),
            Field("FCorporateCode", &TDFeIssuer::CorporateCode),
            Field("FIE", &TDFeIssuer::IE),
            Field("FName", &TDFeIssuer::Name),
            Field("FTrade", &TDFeIssuer::Trade),
            Field("FPhone", &TDFeIssuer::Phone),
            Field("FZipCode", &TDFeIssuer::ZipCode),
            Field("FStreet", &TDFeIssuer::Street),
            Field("FNumber", &TDFeIssuer::Number),
            Field("FComplement", &TDFeIssuer::Complement),
            Field("FNeighborhood", &TDFeIssuer::Neighborhood),
            Field("FCodeCity", &TDFeIssuer::CodeCity),
            Field("FCity", &TDFeIssuer::City),
            Field("FState", &TDFeIssuer::State),
            Field("FCRT", &TDFeIssuer::CRT),
        },
        TModel::FieldList());
    return fields;
}

// Filling this from a TCustomer takes more than copying: there the tax number is CPFCNPJ, the city
// code is CityCode and ZipCode is text instead of a number.
const TFieldList& TDFeCustomer::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FCorporateCode", &TDFeCustomer::CorporateCode),
            Field("FIE", &TDFeCustomer::IE),
            Field("FName", &TDFeCustomer::Name),
            Field("FPhone", &TDFeCustomer::Phone),
            Field("FZipCode", &TDFeCustomer::ZipCode),
            Field("FStreet", &TDFeCustomer::Street),
            Field("FNumber", &TDFeCustomer::Number),
            Field("FComplement", &TDFeCustomer::Complement),
            Field("FNeighborhood", &TDFeCustomer::Neighborhood),
            Field("FCodeCity", &TDFeCustomer::CodeCity),
            Field("FCity", &TDFeCustomer::City),
            Field("FState", &TDFeCustomer::State),
        },
        TModel::FieldList());
    return fields;
}

// The double m of "FAmmount" is part of the serialized name, so correcting the spelling would
// change the field's key. The quantity is an integer and cannot hold 1.5.
const TFieldList& TDFeProduct::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FId", &TDFeProduct::Id),
            Field("FEAN", &TDFeProduct::EAN),
            Field("FName", &TDFeProduct::Name),
            Field("FNCM", &TDFeProduct::NCM),
            Field("FCFOP", &TDFeProduct::CFOP),
            Field("FUnity", &TDFeProduct::Unity),
            Field("FAmmount", &TDFeProduct::Ammount),
            Field("FPrice", &TDFeProduct::Price),
            Field("FCEST", &TDFeProduct::CEST),
            Field("FCST", &TDFeProduct::CST),
            Field("FICMS", &TDFeProduct::ICMS),
            Field("FOrigin", &TDFeProduct::Origin),
        },
        TModel::FieldList());
    return fields;
}

// Band starts as bcVisa and Payment as fpDinheiro, so the brand alone does not show that a card
// was used; look at Payment first.
const TFieldList& TPaymentForm::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FPayment", &TPaymentForm::Payment),
            Field("FValue", &TPaymentForm::Value),
            Field("FInt", &TPaymentForm::Int),
            Field("FCNPJ", &TPaymentForm::CNPJ),
            Field("FBand", &TPaymentForm::Band),
            Field("FAut", &TPaymentForm::Aut),
        },
        TModel::FieldList());
    return fields;
}

// The operation, issuer and customer are owned through unique_ptr, start as null and make the
// object movable but not copyable. Products and payments are held by value, and an empty vector
// means there are none.
const TFieldList& TDFeParam::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FNumber", &TDFeParam::Number),
            Field("FLot", &TDFeParam::Lot),
            Field("FNatureOperation", &TDFeParam::NatureOperation),
            Field("FIssuer", &TDFeParam::Issuer),
            Field("FCustomer", &TDFeParam::Customer),
            Field("FProducts", &TDFeParam::Products),
            Field("FPayment", &TDFeParam::Payment),
            Field("FObs", &TDFeParam::Obs),
        },
        TBasicParam::FieldList());
    return fields;
}

// The base list is that of TBasicParam, so the fields shared by the job parameters come along with
// these three.
const TFieldList& TDFeCancelParam::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FKey", &TDFeCancelParam::Key),
            Field("FProtocol", &TDFeCancelParam::Protocol),
            Field("FJustify", &TDFeCancelParam::Justify),
        },
        TBasicParam::FieldList());
    return fields;
}

// Month and year are separate numbers, unlike the "YYYYMM" text of the downloads: January 2025 is
// 1 and 2025 here, "202501" there.
const TFieldList& TDFeMailParam::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FKey", &TDFeMailParam::Key),
            Field("FAddress", &TDFeMailParam::Address),
            Field("FMonth", &TDFeMailParam::Month),
            Field("FYear", &TDFeMailParam::Year),
        },
        TBasicParam::FieldList());
    return fields;
}

// An answer object that was never filled has Stat 0 and empty texts.
const TFieldList& TDFeBasicResponse::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FStat", &TDFeBasicResponse::Stat),
            Field("FMotive", &TDFeBasicResponse::Motive),
            Field("FKey", &TDFeBasicResponse::Key),
            Field("FProtocol", &TDFeBasicResponse::Protocol),
            Field("FTotal", &TDFeBasicResponse::Total),
        },
        TModel::FieldList());
    return fields;
}

const TFieldList& TCreditCardFlag::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FID", &TCreditCardFlag::ID),
            Field("FCode", &TCreditCardFlag::Code),
            Field("FName", &TCreditCardFlag::Name),
        },
        TModel::FieldList());
    return fields;
}

// Repeats the three fields of TCreditCardFlag and adds FSocialCode. The two classes are not
// related by inheritance, so a change to the shared fields must be made in both.
const TFieldList& TCreditCardIssuer::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FID", &TCreditCardIssuer::ID),
            Field("FCode", &TCreditCardIssuer::Code),
            Field("FName", &TCreditCardIssuer::Name),
            Field("FSocialCode", &TCreditCardIssuer::SocialCode),
        },
        TModel::FieldList());
    return fields;
}

// Has no FCode, unlike the two card classes above.
const TFieldList& TSaler::FieldList() {
    static const TFieldList fields = MakeFields(
        {
            Field("FID", &TSaler::ID),
            Field("FName", &TSaler::Name),
            Field("FSocialCode", &TSaler::SocialCode),
        },
        TModel::FieldList());
    return fields;
}
