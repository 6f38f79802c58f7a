/*
 * Checks the general invoice tables in both directions: code to enum value, enum value to code or
 * description, and number to layout version. A parameterized test drives the many code lookups
 * from one table, after Ordinal has reduced their different enum types to int. The generic lookup
 * functions are then tried on small made-up tables, where the rules for repeated entries and
 * misses can be seen directly. The last tests pin the enum identifiers, the version ranges and the
 * ordinals of the payment forms.
 */
#include "nfe/nfConversao.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// One code-to-value case: the lookup is called through a lambda that gives the ordinal.
struct TFromCodeCase {
    // Shown in failure messages together with the code, since the lookup itself cannot be printed.
    const char* Name;
    std::function<int(bool&, const std::string&)> Lookup;
    std::string Code;
    // Held as int so that rows for different enum types fit in one array; the unscoped enum
    // constants convert by themselves.
    int Expected;
    bool ExpectedOk;
};

// Wraps a lookup so that its enum result becomes an int. The lambda keeps its own copy of the
// function pointer and passes ok on by reference, so the flag set by the lookup reaches the test.
template <typename F> std::function<int(bool&, const std::string&)> Ordinal(F lookup) {
    return
        [lookup](bool& ok, const std::string& code) { return static_cast<int>(lookup(ok, code)); };
}

class CodeToValue : public testing::TestWithParam<TFromCodeCase> {};

TEST_P(CodeToValue, GivesLastMatchOrFirstValueWithOkFalse) {
    const auto& c = GetParam();
    // Set to the opposite of what is expected, so the lookup has to assign it in both the found
    // and the missed case.
    bool ok = !c.ExpectedOk;
    EXPECT_EQ(c.Lookup(ok, c.Code), c.Expected) << c.Name << " of '" << c.Code << "'";
    EXPECT_EQ(ok, c.ExpectedOk) << c.Name << " of '" << c.Code << "'";
}

// A miss gives the table's first value, which need not have the lowest code: an unknown vehicle
// operation yields toVendaConcessionaria, although "0" is toOutros. Several rows expect the same
// value with different flags, such as CRT "" with ok true and CRT "4" with ok false, both
// crtRegimeNormal. Codes match whole, so "6" does not find "06" and "12" is not taken for "1".
const TFromCodeCase FromCodeCases[] = {
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "06", bcElo, true},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "99", bcOutros, true},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "10", bcVisa, false},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "6", bcVisa, false},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), " 06", bcVisa, false},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "", bcVisa, false},
    {"BandeiraCartao", Ordinal(CodigoParaBandeiraCartao), "Elo", bcVisa, false},
    {"FormaPagamento", Ordinal(CodigoParaFormaPagamento), "99", fpOutro, true},
    {"FormaPagamento", Ordinal(CodigoParaFormaPagamento), "04", fpCartaoDebito, true},
    {"FormaPagamento", Ordinal(CodigoParaFormaPagamento), "15", fpBoletoBancario, true},
    {"FormaPagamento", Ordinal(CodigoParaFormaPagamento), "06", fpDinheiro, false},
    {"TipoIntegracao", Ordinal(CodigoParaTipoIntegracao), "", tiNaoInformado, true},
    {"TipoIntegracao", Ordinal(CodigoParaTipoIntegracao), "2", tiPagNaoIntegrado, true},
    {"TipoIntegracao", Ordinal(CodigoParaTipoIntegracao), "3", tiNaoInformado, false},
    {"TipoEmissao", Ordinal(CodigoParaTipoEmissao), "9", teOffLine, true},
    {"TipoEmissao", Ordinal(CodigoParaTipoEmissao), "0", teNormal, false},
    {"IndicadorPagamento", Ordinal(CodigoParaIndicadorPagamento), "", ipNenhum, true},
    {"IndicadorPagamento", Ordinal(CodigoParaIndicadorPagamento), "1", ipPrazo, true},
    {"CRT", Ordinal(CodigoParaCRT), "", crtRegimeNormal, true},
    {"CRT", Ordinal(CodigoParaCRT), "1", crtSimplesNacional, true},
    {"CRT", Ordinal(CodigoParaCRT), "4", crtRegimeNormal, false},
    {"IndicadorEscala", Ordinal(CodigoParaIndicadorEscala), "s", ieRelevante, true},
    {"IndicadorEscala", Ordinal(CodigoParaIndicadorEscala), "N", ieNaoRelevante, true},
    {"IndicadorEscala", Ordinal(CodigoParaIndicadorEscala), "", ieNenhum, true},
    {"ECFModRef", Ordinal(CodigoParaECFModRef), "2c", ECFModRef2C, true},
    {"ModeloDF", Ordinal(CodigoParaModeloDF), "65", moNFCe, true},
    {"ModeloDF", Ordinal(CodigoParaModeloDF), "59", moNFe, false},
    {"IndicadorTotal", Ordinal(CodigoParaIndicadorTotal), "0", itNaoSomaTotalNFe, true},
    {"IndicadorTotal", Ordinal(CodigoParaIndicadorTotal), "2", itSomaTotalNFe, false},
    {"TipoOperacaoVeiculo", Ordinal(CodigoParaTipoOperacaoVeiculo), "0", toOutros, true},
    {"TipoOperacaoVeiculo", Ordinal(CodigoParaTipoOperacaoVeiculo), "4", toVendaConcessionaria,
     false},
    {"TipoViaTransp", Ordinal(CodigoParaTipoViaTransp), "12", tvHandcarry, true},
    {"TipoViaTransp", Ordinal(CodigoParaTipoViaTransp), "1", tvMaritima, true},
    {"PresencaComprador", Ordinal(CodigoParaPresencaComprador), "9", pcOutros, true},
    {"PresencaComprador", Ordinal(CodigoParaPresencaComprador), "6", pcNao, false},
    {"IndicadorIEDest", Ordinal(CodigoParaIndicadorIEDest), "9", inNaoContribuinte, true},
    {"IndicadorProcesso", Ordinal(CodigoParaIndicadorProcesso), "9", ipOutros, true},
    {"ModalidadeFrete", Ordinal(CodigoParaModalidadeFrete), "9", mfSemFrete, true},
    {"ModalidadeFrete", Ordinal(CodigoParaModalidadeFrete), "5", mfContaEmitente, false},
    {"TipoAmbiente", Ordinal(CodigoParaTipoAmbiente), "2", taHomologacao, true},
    {"TipoArma", Ordinal(CodigoParaTipoArma), "1", taUsoRestrito, true},
    {"TipoImpressao", Ordinal(CodigoParaTipoImpressao), "4", tiNFCe, true},
    {"TipoIntermedio", Ordinal(CodigoParaTipoIntermedio), "3", tiEncomenda, true},
    {"CondicaoVeiculo", Ordinal(CodigoParaCondicaoVeiculo), "3", cvSemiAcabado, true},
    {"ProcessoEmissao", Ordinal(CodigoParaProcessoEmissao), "3", peContribuinteAplicativoFisco,
     true},
    {"TipoNF", Ordinal(CodigoParaTipoNF), "0", tnEntrada, true},
    {"FinalidadeNFe", Ordinal(CodigoParaFinalidadeNFe), "4", fnDevolucao, true},
    {"DestinoOperacao", Ordinal(CodigoParaDestinoOperacao), "3", doExterior, true},
    {"ConsumidorFinal", Ordinal(CodigoParaConsumidorFinal), "1", cfConsumidorFinal, true},
};

// Each row runs as a separate test numbered by its position in the array, so one failing row does
// not hide the others. A row inserted in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Tables, CodeToValue, testing::ValuesIn(FromCodeCases));

TEST(ValueToCode, GivesTheLastMatchingCodeOrEmpty) {
    struct TCase {
        std::string Actual;
        std::string Expected;
    };
    // The casts build values beyond the enum lists: 20 for payment forms and 10 for card brands,
    // each one past the last ordinal. They give an empty text, except in ModeloDFParaPrefixo,
    // which falls back to "NFe". An empty result is not proof of a miss, since tiNaoInformado,
    // ipNenhum and ieNenhum have the empty code as their own.
    const TCase cases[] = {
        {FormaPagamentoParaCodigo(fpDinheiro), "01"},
        {FormaPagamentoParaCodigo(fpOutro), "99"},
        {FormaPagamentoParaCodigo(static_cast<TnfFormaPagamento>(20)), ""},
        {FormaPagamentoParaDescricao(fpCartaoCredito), "Cartão de Crédito"},
        {FormaPagamentoParaDescricao(fpValeCombustivel), "Vale Combustível"},
        {BandeiraCartaoParaCodigo(bcCabal), "09"},
        {BandeiraCartaoParaDescricao(bcAmericanExpress), "AmericanExpress"},
        {BandeiraCartaoParaDescricao(bcDinersClub), "Diners Club"},
        {BandeiraCartaoParaDescricao(static_cast<TnfBandeiraCartao>(10)), ""},
        {TipoIntegracaoParaCodigo(tiNaoInformado), ""},
        {TipoIntegracaoParaCodigo(tiPagIntegrado), "1"},
        {IndicadorPagamentoParaCodigo(ipNenhum), ""},
        {CRTParaCodigo(crtRegimeNormal), "3"},
        {CRTParaCodigo(crtSimplesNacional), "1"},
        {TipoEmissaoParaCodigo(teSVCRS), "7"},
        {TipoAmbienteParaCodigo(taProducao), "1"},
        {IndicadorEscalaParaCodigo(ieNenhum), ""},
        {IndicadorEscalaParaCodigo(ieRelevante), "S"},
        {TipoViaTranspParaCodigo(tvEntradaSaidaFicta), "10"},
        {ModeloDFParaCodigo(moNFCe), "65"},
        {ModeloDFParaCodigo(moNFe), "55"},
        {ModeloDFParaPrefixo(moNFe), "NFe"},
        {ModeloDFParaPrefixo(moNFCe), "NFCe"},
        {ModeloDFParaPrefixo(static_cast<TnfModeloDF>(7)), "NFe"},
        {VersaoDFParaTexto(ve310), "3.10"},
        {VersaoDFParaTexto(ve400), "4.00"},
        {VersaoQrCodeParaCodigo(veqr200), "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Actual, c.Expected);
    }
}

TEST(GenericLookup, LastMatchWinsInBothDirections) {
    const char* const codes[] = {"a", "B", "b"};
    const int values[] = {10, 20, 30};
    bool ok = false;
    // "b" matches "B" at index 1, because case is ignored, and "b" at index 2. The later match
    // wins, giving 30 and not 20.
    EXPECT_EQ(TextoParaEnumeradoPorTabela<int>(ok, "b", codes, values), 30);
    EXPECT_TRUE(ok);
    // "c" is in no entry, so the first value, 10, comes back and ok turns false.
    EXPECT_EQ(TextoParaEnumeradoPorTabela<int>(ok, "c", codes, values), 10);
    EXPECT_FALSE(ok);

    const int repeated[] = {1, 2, 1};
    // The value 1 stands at indexes 0 and 2, and the later one gives "b". A value that is not in
    // the array gives an empty text.
    EXPECT_EQ(EnumeradoParaTextoPorTabela<int>(1, codes, repeated), "b");
    EXPECT_EQ(EnumeradoParaTextoPorTabela<int>(5, codes, repeated), "");
}

TEST(GenericLookup, IgnoresCaseOfAccentedLetters) {
    const char* const codes[] = {"x", "SÃO"};
    const int values[] = {0, 1};
    bool ok = false;
    // Folding ASCII letters alone would leave ã and Ã different, and the lookup would miss and
    // return 0 with ok false.
    EXPECT_EQ(TextoParaEnumeradoPorTabela<int>(ok, "são", codes, values), 1);
    EXPECT_TRUE(ok);
}

TEST(EnumIdentifiers, MatchTheDeclaredNamesInOrdinalOrder) {
    // The argument serves to choose the enum; the list returned covers all of its values and is
    // indexed by ordinal. The 20 entries are ordinals 0 to 19, so a new payment form has to extend
    // the list and this number as well.
    EXPECT_EQ(EnumIdentifiers(fpDinheiro).size(), 20u);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(EnumIdentifiers(fpDinheiro)[fpCartaoDebito], "fpCartaoDebito");
    EXPECT_STREQ(EnumIdentifiers(fpDinheiro)[fpOutro], "fpOutro");
    EXPECT_EQ(EnumIdentifiers(bcVisa).size(), 10u);
    EXPECT_STREQ(EnumIdentifiers(bcVisa)[bcMasterCard], "bcMasterCard");
    EXPECT_STREQ(EnumIdentifiers(bcVisa)[bcOutros], "bcOutros");
    EXPECT_EQ(EnumIdentifiers(tiNaoInformado).size(), 3u);
    EXPECT_STREQ(EnumIdentifiers(tiNaoInformado)[tiPagIntegrado], "tiPagIntegrado");
}

TEST(Versions, NumbersAndNumericVersionRanges) {
    EXPECT_DOUBLE_EQ(VersaoDFParaNumero(ve310), 3.1);
    EXPECT_DOUBLE_EQ(VersaoDFParaNumero(ve200), 2.0);
    // A version outside the enum gives 0 and raises no error.
    EXPECT_DOUBLE_EQ(VersaoDFParaNumero(static_cast<TnfVersaoDF>(9)), 0);
    EXPECT_DOUBLE_EQ(VersaoQrCodeParaNumero(veqr100), 1.0);
    EXPECT_DOUBLE_EQ(VersaoQrCodeParaNumero(static_cast<TnfVersaoQrCode>(9)), 0);

    struct TCase {
        double Version;
        TnfVersaoDF Expected;
    };
    // The number falls into ranges and need not be an exact version: below 3.0 gives ve200, from
    // 3.0 up to 3.10 ve300, from 3.10 up to 4.0 ve310, and 4.0 or more ve400. So 3.09 is ve300 and
    // 3.99 is ve310. NaN compares false with any bound and ends up as ve200.
    const TCase cases[] = {
        {3.10, ve310}, {2.0, ve200},  {1.5, ve200},
        {3.0, ve300},  {3.09, ve300}, {3.99, ve310},
        {4.0, ve400},  {4.01, ve400}, {std::numeric_limits<double>::quiet_NaN(), ve200}};
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(VersaoNumericaParaVersaoDF(ok, c.Version), c.Expected) << c.Version;
        // ok becomes true even for 1.5 and NaN, so this conversion does not report an odd number
        // as a failure.
        EXPECT_TRUE(ok);
    }
}

// The codes the layout added later read and print as themselves; the earlier values keep
// their ordinals and identifiers, and a code still unknown reads as cash.
TEST(FormaPagamento, LaterCodesReadAndPrintAsThemselves) {
    struct TCase {
        const char* Code;
        TnfFormaPagamento Value;
        const char* Identifier;
        const char* Description;
    };
    const TCase cases[] = {
        {"16", fpDepositoBancario, "fpDepositoBancario", "Depósito Bancário"},
        {"17", fpPagamentoInstantaneo, "fpPagamentoInstantaneo", "Pagamento Instantâneo (PIX)"},
        {"18", fpTransferenciaBancaria, "fpTransferenciaBancaria",
         "Transferência bancária, Carteira Digital"},
        {"19", fpProgramaFidelidade, "fpProgramaFidelidade",
         "Programa de fidelidade, Cashback, Crédito Virtual"},
        {"20", fpPagamentoInstantaneoEstatico, "fpPagamentoInstantaneoEstatico",
         "Pagamento Instantâneo (PIX) - Estático"},
        {"21", fpCreditoEmLoja, "fpCreditoEmLoja", "Crédito em Loja"},
        {"22", fpPagamentoEletronicoNaoInformado, "fpPagamentoEletronicoNaoInformado",
         "Pagamento Eletrônico não Informado - falha de hardware do sistema emissor"},
    };
    // Takes each form through the whole circle: code to value, value back to code, then the
    // description and the identifier at that ordinal. A value missing from just one of the tables
    // shows up here.
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(CodigoParaFormaPagamento(ok, c.Code), c.Value) << c.Code;
        EXPECT_TRUE(ok) << c.Code;
        EXPECT_EQ(FormaPagamentoParaCodigo(c.Value), c.Code);
        EXPECT_EQ(FormaPagamentoParaDescricao(c.Value), c.Description);
        EXPECT_STREQ(EnumIdentifiers(fpDinheiro)[c.Value], c.Identifier);
    }
    // Ordinals do not follow the codes: fpOutro has code "99" but ordinal 12, and the forms coded
    // "16" to "22" come after it. Sorting the enum by code would change the numbers of existing
    // values and break lists indexed by them.
    EXPECT_EQ(static_cast<int>(fpOutro), 12);
    EXPECT_GT(static_cast<int>(fpDepositoBancario), static_cast<int>(fpOutro));
    // Starts true so that the false expected below has to come from the lookup.
    bool ok = true;
    EXPECT_EQ(CodigoParaFormaPagamento(ok, "23"), fpDinheiro);
    EXPECT_FALSE(ok);
}

} // namespace
