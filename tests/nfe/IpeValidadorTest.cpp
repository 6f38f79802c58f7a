/*
 * Checks CNPJ validation and the check digit calculator behind such documents. A table of inputs
 * covers the one-call form and its messages; the object form is then taken through its options,
 * where the document and flags are set first and Validar produces the result. The last test drives
 * the calculator directly with modulo 11 and modulo 10.
 */
#include "nfe/IpeValidador.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(CnpjValidator, Cases) {
    // Dots, slash and hyphen are removed before the length check, but blanks are not. For
    // 102030400001 the weighted sums are 68 and then 73, which leave 2 and 7 modulo 11 and give
    // the digits 9 and 4. All zeros is refused separately, as its check digits would fit.
    struct {
        std::string Documento;
        std::string Mensagem;
    } casos[] = {
        {"10.203.040/0001-94", ""},
        {"10203040000194", ""},
        {"10203040000195", "CNPJ inválido."},
        {"1020304000019", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {"00000000000000", "CNPJ inválido."},
        {"", "CNPJ não pode ser vazio."},
        {"10 203 040 0001 94", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {"1020304000019A", "CNPJ deve ter 14 dígitos. (Apenas números)"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ValidarDocumento(docCNPJ, c.Documento), c.Mensagem) << c.Documento;
}

TEST(CnpjValidator, OptionsOfTheValidator) {
    TIpeValidador v;
    v.TipoDocto = docCNPJ;
    v.SetDocumento("10203040000195");
    // Until Validar runs, MsgErro holds a notice instead of a result, so an empty message cannot
    // be mistaken for success.
    EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
    v.ExibeDigitoCorreto = true;
    std::string avisado;
    v.OnMsgErro = [&](const std::string& m) { avisado = m; };
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "CNPJ inválido... Digito calculado: 94");
    EXPECT_EQ(avisado, v.MsgErro());
    EXPECT_EQ(v.DigitoCalculado, "94");

    v.SetDocumento("203040000194");
    // Padding gives 00203040000194, whose digits would have to be 30, so the number fails on its
    // check digits and not on its length.
    v.AjustarTamanho = true;
    EXPECT_FALSE(v.Validar()) << "00203040000194 has other check digits";
    v.SetDocumento("");
    v.PermiteVazio = true;
    EXPECT_TRUE(v.Validar());

    v.PermiteVazio = false;
    v.RaiseExcept = true;
    EXPECT_THROW(v.Validar(), Exception);
}

TEST(CnpjValidator, AKindOutsideTheListIsRefused) {
    for (const char* documento : {"", "10203040000194"}) {
        TIpeValidador v;
        v.TipoDocto = static_cast<TIpeValTipoDocto>(docPrefixoGTIN + 1);
        v.SetDocumento(documento);
        try {
            v.Validar();
            // ADD_FAILURE lets the loop go on to the second document, where FAIL would end the
            // test. The empty document shows that the kind is checked before emptiness.
            ADD_FAILURE() << "accepted \"" << documento << "\"";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Tipo de documento informado inválido!") << documento;
        }
    }
}

TEST(CheckDigitCalculator, Modulo11) {
    TIpeCalcDigito calc;
    calc.CalculoPadrao();
    calc.Documento = "123456789012";
    calc.Calcular();
    // Weights 2 to 9 run from the right and start again: 242 for the last eight digits plus 30 for
    // the first four. 272 leaves 8 modulo 11, and 11 - 8 = 3.
    EXPECT_EQ(calc.SomaDigitos, 272);
    EXPECT_EQ(calc.ModuloFinal, 8);
    EXPECT_EQ(calc.DigitoFinal, 3);

    calc.FormulaDigito = frModulo10;
    calc.MultiplicadorInicial = 2;
    calc.MultiplicadorFinal = 1;
    calc.Documento = "79927398713"; // Luhn: weights 2,1 from the right
    // The last digit is the expected answer, so it is removed first. Products above nine count as
    // the sum of their digits, giving 67 and the digit 3; plain products would sum to 85 and give
    // 5.
    calc.Documento.pop_back();
    calc.Calcular();
    EXPECT_EQ(calc.DigitoFinal, 3);
}

} // namespace
