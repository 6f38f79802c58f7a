#pragma once

#include "platform/DateTime.h"

#include <string>

// One text value with the typed views the TEF exchange files use. Numbers and dates have
// fixed text forms: integers as digits (0 is the empty text), floats with implied decimals
// ("005" is 0.05), dates "DDMMYYYY", times "HHNNSS", time stamps "DDMMHHNNSS" and SQL time
// stamps "YYYYMMDDHHNNSS" (0 is always the empty text).
class TIpeInformacao {
public:
    const std::string& AsString() const { return fValor; }
    void SetAsString(const std::string& Valor) { fValor = Valor; }

    int AsInteger() const;
    void SetAsInteger(int Valor);
    double AsFloat() const;
    void SetAsFloat(double Valor);
    TDateTime AsDate() const;
    void SetAsDate(TDateTime Valor);
    TDateTime AsTime() const;
    void SetAsTime(TDateTime Valor);
    // The year is the current year.
    TDateTime AsTimeStamp() const;
    void SetAsTimeStamp(TDateTime Valor);
    TDateTime AsTimeStampSQL() const;
    void SetAsTimeStampSQL(TDateTime Valor);

    int FloatDecimalDigits() const { return fFloatDecimalDigits; }
    void SetFloatDecimalDigits(int Valor) { fFloatDecimalDigits = Valor < 0 ? -Valor : Valor; }

private:
    std::string fValor;
    int fFloatDecimalDigits = 2;
};
