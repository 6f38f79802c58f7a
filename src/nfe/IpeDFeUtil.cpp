/*
 * Turns raw text into punctuated display forms, with no state shared between calls. Most
 * formatters first reduce the input to its digits, then bring it to a fixed width and insert
 * separators. The phone formatter instead picks a mask by digit count and hands it to the generic
 * mask filler. Overlong input loses its right end in the fixed-width forms but its left end in the
 * mask filler.
 */
#include "IpeDFeUtil.h"

#include "platform/StrUtils.h"

namespace {

// The result has exactly largura characters, so callers can slice it at fixed offsets without a
// range check.
std::string PreencherEsquerda(const std::string& texto, size_t largura) {
    if (texto.size() >= largura)
        return texto.substr(0, largura);
    return std::string(largura - texto.size(), '0') + texto;
}

std::string PreencherDireita(const std::string& texto, size_t largura) {
    if (texto.size() >= largura)
        return texto.substr(0, largura);
    return texto + std::string(largura - texto.size(), '0');
}

std::string SemZerosIniciais(const std::string& texto) {
    size_t inicio = 0;
    // Stops before the last character, so "000" gives "0" rather than an empty string.
    while (inicio + 1 < texto.size() && texto[inicio] == '0')
        ++inicio;
    return texto.substr(inicio);
}

} // namespace

std::string AplicarMascaraDigitos(const std::string& valor, const std::string& mascara) {
    const std::string texto = Trim(valor);
    std::string result(mascara.size(), ' ');
    size_t restantes = texto.size();
    // The decrement inside the test lets the unsigned index reach 0 without wrapping.
    for (size_t i = mascara.size(); i-- > 0;) {
        if (mascara[i] == '*') {
            result[i] = restantes > 0 ? texto[--restantes] : '0';
        } else {
            result[i] = mascara[i];
        }
    }
    return result;
}

std::string MascararTelefone(const std::string& telefone, const std::string& dddPadrao) {
    std::string digitos = OnlyDigits(telefone);
    // Must be noted before the zeros are stripped, because the ten-digit case below depends on it.
    const bool zeroInicial = !digitos.empty() && digitos[0] == '0';
    digitos = SemZerosIniciais(digitos);
    if (digitos.empty() || digitos == "0")
        return "";
    // The area code counts as two digits even when fewer are given, so that the mask leaves
    // room for it.
    size_t tamanho = digitos.size();
    if (tamanho <= 9 && !Trim(dddPadrao).empty()) {
        digitos = dddPadrao.substr(0, 2) + digitos;
        tamanho += 2;
    }
    // Drops a trunk zero after the country code: 55011987654321 becomes 5511987654321, whose 13
    // digits select the last mask.
    if (tamanho > 12) {
        digitos = digitos.substr(0, 2) + SemZerosIniciais(digitos.substr(2));
        tamanho = digitos.size();
    }
    const char* mascara;
    if (tamanho <= 8)
        mascara = "****-****";
    else if (tamanho == 9)
        mascara = "*****-****";
    else if (tamanho == 10)
        mascara = (zeroInicial && digitos.substr(1, 2) == "00") ? "****-***-****" : "(**)****-****";
    else if (tamanho == 11)
        mascara = "(**)*****-****";
    else if (tamanho == 12)
        mascara = "+**(**)****-****";
    else
        mascara = "+**(**)*****-****";
    return AplicarMascaraDigitos(digitos, mascara);
}

std::string MascararCPF(const std::string& cpf) {
    const std::string d = PreencherEsquerda(OnlyDigits(cpf), 11);
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

std::string MascararCNPJ(const std::string& cnpj) {
    const std::string d = PreencherEsquerda(OnlyDigits(cnpj), 14);
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
           "-" + d.substr(12, 2);
}

std::string MascararDocumento(const std::string& documento) {
    const std::string digitos = OnlyDigits(documento);
    if (digitos.empty())
        return "";
    return digitos.size() == 14 ? MascararCNPJ(digitos) : MascararCPF(digitos);
}

std::string MascararCEP(const std::string& cep) {
    std::string d = OnlyDigits(cep);
    if (d.size() < 5)
        d = PreencherEsquerda(d, 5);
    // Five digits are a prefix and get a zero suffix, while other lengths are taken to lack
    // leading zeros: 1310 gives 01310-000, 1310100 gives 01310-100.
    d = d.size() == 5 ? PreencherDireita(d, 8) : PreencherEsquerda(d, 8);
    return d.substr(0, 5) + "-" + d.substr(5, 3);
}

std::string MascararCEPNumerico(int cep) {
    return MascararCEP(std::to_string(cep));
}

std::string PontuarNumeroDocumento(const std::string& numero) {
    // Only trimmed, so characters other than digits stay and count towards the nine.
    const std::string d = PreencherEsquerda(Trim(numero), 9);
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3);
}

std::string AgruparChaveAcesso(const std::string& chave) {
    const std::string digitos = OnlyDigits(chave);
    std::string result;
    for (size_t i = 0; i < digitos.size(); i += 4) {
        if (!result.empty())
            result += ' ';
        // The last block may be shorter, since substr stops at the end of the text.
        result += digitos.substr(i, 4);
    }
    return result;
}
