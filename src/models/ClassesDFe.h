#pragma once

// Data objects of the DFe job service and the back-end rows the windows keep.

#include "models/Jobs.h"
#include "nfe/nfConversao.h"

#include <memory>
#include <string>
#include <vector>

// The nature of operation of a sale.
class TDFeNatureOperation : public TModel {
public:
    int32_t Id = 0;
    std::string Name;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// The issuer company.
class TDFeIssuer : public TModel {
public:
    int32_t ID = 0;
    std::string CorporateCode; // CNPJ
    std::string IE;            // state registration
    std::string Name;
    std::string Trade; // trade name
    std::string Phone;
    int32_t ZipCode = 0;
    std::string Street;
    std::string Number;
    std::string Complement;
    std::string Neighborhood;
    int32_t CodeCity = 0; // municipality code
    std::string City;
    std::string State; // two-letter state
    int32_t CRT = 0;   // tax regime code

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// The customer of a sale.
class TDFeCustomer : public TModel {
public:
    std::string CorporateCode; // CPF or CNPJ
    std::string IE;            // state registration
    std::string Name;
    std::string Phone;
    int32_t ZipCode = 0;
    std::string Street;
    std::string Number;
    std::string Complement;
    std::string Neighborhood;
    int32_t CodeCity = 0; // municipality code
    std::string City;
    std::string State; // two-letter state

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// One item of a sale.
class TDFeProduct : public TModel {
public:
    int32_t Id = 0;  // product code
    std::string EAN; // bar code
    std::string Name;
    std::string NCM;
    std::string CFOP;
    std::string Unity;   // unit of measure
    int32_t Ammount = 0; // quantity, whole units
    double Price = 0;    // unit price
    std::string CEST;
    std::string CST;
    double ICMS = 0;    // ICMS rate
    int32_t Origin = 0; // goods origin code

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TArrayDFeProduct = std::vector<TDFeProduct>;

// One payment of a sale.
class TPaymentForm : public TModel {
public:
    TnfFormaPagamento Payment = fpDinheiro;
    double Value = 0;
    TtpIntegra Int = tiNaoInformado; // integrated or not
    std::string CNPJ;                // card issuer's CNPJ
    TnfBandeiraCartao Band = bcVisa; // card brand
    std::string Aut;                 // authorization code

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TPaymentCollection = std::vector<TPaymentForm>;

// Parameter of "nfce"/"CreateNFCe".
class TDFeParam : public TBasicParam {
public:
    int32_t Number = 0; // NFC-e number
    int32_t Lot = 0;
    std::unique_ptr<TDFeNatureOperation> NatureOperation;
    std::unique_ptr<TDFeIssuer> Issuer;
    std::unique_ptr<TDFeCustomer> Customer; // null when unset
    TArrayDFeProduct Products;
    TPaymentCollection Payment;
    std::string Obs; // observations

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Parameter of "nfce"/"Cancel".
class TDFeCancelParam : public TBasicParam {
public:
    std::string Key;      // access key
    std::string Protocol; // authorization protocol
    std::string Justify;  // justification

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Parameter of "nfce"/"SendMail".
class TDFeMailParam : public TBasicParam {
public:
    std::string Key;     // access key
    std::string Address; // e-mail address
    int32_t Month = 0;   // month of issue
    int32_t Year = 0;    // year of issue

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// Answer of the "nfce" jobs.
class TDFeBasicResponse : public TModel {
public:
    int32_t Stat = 0;   // result code
    std::string Motive; // reason text
    std::string Key;    // access key
    std::string Protocol;
    double Total = 0; // document total

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// A card brand as the back-end lists it.
class TCreditCardFlag : public TModel {
public:
    int32_t ID = 0;
    std::string Code;
    std::string Name;

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

// A card issuer as the back-end lists it.
class TCreditCardIssuer : public TModel {
public:
    int32_t ID = 0;
    std::string Code;
    std::string Name;
    std::string SocialCode; // CNPJ

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};

using TCreditCardIssuerCollection = std::vector<TCreditCardIssuer>;

// A seller.
class TSaler : public TModel {
public:
    int32_t ID = 0;
    std::string Name;
    std::string SocialCode; // CPF

    static const TFieldList& FieldList();
    const TFieldList& Fields() const override { return FieldList(); }
};
