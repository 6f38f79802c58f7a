#pragma once

// Punctuated forms of phones, CPF, CNPJ, CEP, the document number and the access key. They
// pad, cut and punctuate; they never validate.

#include <string>

// Each "*" of the mask takes one character of the trimmed value, filled from the right; "0"
// once the value is used up.
std::string AplicarMascaraDigitos(const std::string& valor, const std::string& mascara);
std::string MascararTelefone(const std::string& telefone, const std::string& dddPadrao = "");
std::string MascararCPF(const std::string& cpf);
std::string MascararCNPJ(const std::string& cnpj);
// CNPJ for exactly 14 digits, CPF otherwise, empty without digits.
std::string MascararDocumento(const std::string& documento);
std::string MascararCEP(const std::string& cep);
std::string MascararCEPNumerico(int cep);
// "000.001.234"
std::string PontuarNumeroDocumento(const std::string& numero);
// Blocks of four digits joined by one blank.
std::string AgruparChaveAcesso(const std::string& chave);
