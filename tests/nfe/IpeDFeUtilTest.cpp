/*
 * Checks the digit-masking helpers by comparing finished output with expected text, row by row.
 * The calls run while each table is built, so an exception in one row ends that test before its
 * first comparison. A wrong result only fails its own row and the loop goes on.
 */
#include "nfe/IpeDFeUtil.h"

#include <gtest/gtest.h>

namespace {

struct TCaso {
    std::string Obtido;
    std::string Esperado;
};

TEST(Masks, Phones) {
    // The second argument supplies an area code for a number without one. A 0 in front of the area
    // code is dropped, so 011 98765 4321 starts with (11), while 0800 keeps its zero.
    const TCaso casos[] = {
        {MascararTelefone("(11) 3333-4444", ""), "(11)3333-4444"},
        {MascararTelefone("33334444", "11"), "(11)3333-4444"},
        {MascararTelefone("33334444", ""), "3333-4444"},
        {MascararTelefone("0800 123 4567", ""), "0800-123-4567"},
        {MascararTelefone("011 98765 4321", ""), "(11)98765-4321"},
        {MascararTelefone("000", ""), ""},
        {MascararTelefone("", "11"), ""},
        {MascararTelefone("+55 11 98765 4321", ""), "+55(11)98765-4321"},
        {MascararTelefone("55 11 3333 4444", ""), "+55(11)3333-4444"},
        {MascararTelefone("987654321", ""), "98765-4321"},
        {MascararTelefone("987654321", "11"), "(11)98765-4321"},
        // the area code counts two digits, even when it is given short
        {MascararTelefone("33334444", "1"), "(01)3333-4444"},
        {MascararTelefone("+55 011 98765 4321", ""), "+55(11)98765-4321"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.Obtido, c.Esperado);
}

TEST(Masks, DocumentsPostalCodesNumbersAndKeys) {
    // Short input is mostly zero-filled on the left, but a CEP is first filled to five digits and
    // then gets its suffix: 1234 becomes 01234-000. Masks fill from the right, so 12345 in "**-**"
    // loses its 1 and gives 23-45. MascararDocumento reads twelve digits as a CPF and drops the
    // last.
    const TCaso casos[] = {
        {MascararCPF("1234567890"), "012.345.678-90"},
        {MascararCPF(""), "000.000.000-00"},
        {MascararCNPJ("12345678901234"), "12.345.678/9012-34"},
        {MascararCNPJ(""), "00.000.000/0000-00"},
        {MascararDocumento("123.456.789-01"), "123.456.789-01"},
        {MascararDocumento("10.203.040/0001-94"), "10.203.040/0001-94"},
        {MascararDocumento("123456789012"), "123.456.789-01"},
        {MascararDocumento(""), ""},
        {MascararCEP("1234"), "01234-000"},
        {MascararCEP("12345"), "12345-000"},
        {MascararCEP("1234567"), "01234-567"},
        {MascararCEP("01310-100"), "01310-100"},
        {MascararCEPNumerico(1310100), "01310-100"},
        {PontuarNumeroDocumento("1234"), "000.001.234"},
        {PontuarNumeroDocumento("123456789"), "123.456.789"},
        {AgruparChaveAcesso("12345"), "1234 5"},
        {AgruparChaveAcesso("NFe35190310203040000194650010000001231900001233"),
         "3519 0310 2030 4000 0194 6500 1000 0001 2319 0000 1233"},
        {AplicarMascaraDigitos("123", "**-**"), "01-23"},
        {AplicarMascaraDigitos(" 12345 ", "**-**"), "23-45"},
        {AplicarMascaraDigitos("12", ""), ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.Obtido, c.Esperado);
}

} // namespace
