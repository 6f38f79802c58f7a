#pragma once

// Brazilian personal (CPF) and company (CNPJ) tax numbers.

#include <string>

// The text with every character outside "0".."9" removed, order kept.
std::string OnlyNumbers(const std::string& text);

// Modulo-11 check digits of the first 11 (CPF) or 14 (CNPJ) characters; shorter texts are
// invalid, characters after them are ignored. A non-digit among the weighted digits raises
// EConvertError; among the two check characters it only makes the number invalid.
bool IsValidCPF(const std::string& text);
bool IsValidCNPJ(const std::string& text);
