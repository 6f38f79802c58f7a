#pragma once

#include <string>

// IBGE code of a state abbreviation ("SP" -> 35); 0 when unknown.
int StateCode(const std::string& uf);

// Modulo-11 check digit of an access key's first 43 digits (weights 2..9 from the right).
int AccessKeyCheckDigit(const std::string& digits43);

// The 44-digit key of a document: state, year and month of issue, issuer CNPJ, model,
// series, number, issue type, numeric code, check digit.
std::string BuildAccessKey(int stateCode, int year, int month, const std::string& cnpj, int model,
                           int series, int number, int code);
