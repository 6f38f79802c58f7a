/*
 * Checks the tables that turn invoice tax codes into enum values and back, and the texts printed
 * for vehicle and freight data. The code tables go through ConferirLeituras, which runs a
 * conversion over a list of codes and compares both the value and the ok flag. The printed texts
 * are compared directly, including what comes out for numbers and letters that a table does not
 * hold. No state is kept between tests.
 */
#include "nfe/nfConversaoNFe.h"

#include <gtest/gtest.h>

namespace {

// Ok is needed beside Valor because an unknown code also yields a value, the first of its table.
template <typename T> struct TLeitura {
    std::string Codigo;
    T Valor;
    bool Ok;
};

// T has to be named at the call, since a nested braced list gives the compiler nothing to deduce
// it from; F follows from the function passed.
template <typename T, typename F>
void ConferirLeituras(F conversao, std::initializer_list<TLeitura<T>> casos) {
    for (const auto& caso : casos) {
        // Starts as the opposite of the expected flag, so a conversion that leaves ok untouched
        // fails the check.
        bool ok = !caso.Ok;
        EXPECT_EQ(conversao(ok, caso.Codigo), caso.Valor) << "code \"" << caso.Codigo << "\"";
        EXPECT_EQ(ok, caso.Ok) << "code \"" << caso.Codigo << "\"";
    }
}

TEST(TaxCodes, IcmsCstReadsTheReadingTableAndWritesTheWritingTable) {
    // Letters match in either case, but blanks are not trimmed: "sn" is read and " 00" is not.
    // "45" is no entry of the reading table, so it gives cst00 with ok false, the same value as a
    // real "00".
    ConferirLeituras<TnfCSTIcms>(CodigoParaCSTICMS, {{"00", cst00, true},
                                                     {"90", cst90, true},
                                                     {"91", cstICMSOutraUF, true},
                                                     {"sn", cstICMSSN, true},
                                                     {"SN", cstICMSSN, true},
                                                     {"10part", cstPart10, true},
                                                     {"90PART", cstPart90, true},
                                                     {"41rep", cstRep41, true},
                                                     {"60rep", cstRep60, true},
                                                     {"45", cst00, false},
                                                     {"", cst00, false},
                                                     {" 00", cst00, false}});
    // Writing does not mirror reading. cstICMSOutraUF is read from "91" but written "90", which
    // reads back as cst90; likewise cstPart10 is read from "10PART" and written as plain "10".
    // Values absent from the writing table, such as cst45, give an empty text.
    struct {
        TnfCSTIcms Valor;
        const char* Codigo;
    } escritas[] = {{cst00, "00"},     {cst90, "90"},     {cstICMSOutraUF, "90"}, {cstICMSSN, "SN"},
                    {cstPart10, "10"}, {cstPart90, "90"}, {cstRep41, "41"},       {cstRep60, "60"},
                    {cst45, ""},       {cstVazio, ""}};
    for (const auto& e : escritas)
        EXPECT_EQ(CSTICMSParaCodigo(e.Valor), e.Codigo) << static_cast<int>(e.Valor);
}

TEST(TaxCodes, CsosnEmptyValueIsWrittenZeroButReadFromTheEmptyCode) {
    EXPECT_EQ(CSOSNParaCodigo(csosnVazio), "0");
    EXPECT_EQ(CSOSNParaCodigo(csosn102), "102");
    // The "0" written for csosnVazio does not read back as a known code: the value is right, but
    // ok is false. A caller that rejects on ok would refuse this text.
    ConferirLeituras<TnfCSOSNIcms>(CodigoParaCSOSN, {{"0", csosnVazio, false},
                                                     {"", csosnVazio, true},
                                                     {"102", csosn102, true},
                                                     {"900", csosn900, true},
                                                     {"999", csosnVazio, false}});
}

TEST(TaxCodes, OtherTablesFollowTheLastMatchAndFirstValueRules) {
    ConferirLeituras<TnfCstPis>(CodigoParaCSTPIS,
                                {{"98", pis98, true}, {"01", pis01, true}, {"10", pis01, false}});
    // Codes are compared whole, without padding: "1" is not "01". It still yields cof01, the first
    // value, so ok alone shows the miss.
    ConferirLeituras<TnfCstCofins>(CodigoParaCSTCOFINS,
                                   {{"99", cof99, true}, {"49", cof49, true}, {"1", cof01, false}});
    ConferirLeituras<TnfMotivoDesoneracaoICMS>(CodigoParaMotivoDesoneracaoICMS,
                                               {{"16", mdiOlimpiadaRio2016, true},
                                                {"90", mdiSolicitadoFisco, true},
                                                {"13", mdiTaxi, false}});
    // The empty code is a real entry here. "" and "X" give the same value and differ only in ok.
    ConferirLeituras<TnfISSQNcSitTrib>(CodigoParaISSQNcSitTrib, {{"r", ISSQNcSitTribRETIDA, true},
                                                                 {"", ISSQNcSitTribVazio, true},
                                                                 {"X", ISSQNcSitTribVazio, false}});
    // "0" and "7" both give RTISSNenhum, the first as a known code and the second as the fallback.
    ConferirLeituras<TnfRegTribISSQN>(
        CodigoParaRegTribISSQN,
        {{"6", RTISSMEEPP, true}, {"0", RTISSNenhum, true}, {"7", RTISSNenhum, false}});
    ConferirLeituras<TnfCstIpi>(CodigoParaCSTIPI,
                                {{"53", ipi53, true}, {"00", ipi00, true}, {"06", ipi00, false}});
    ConferirLeituras<TnfOrigemMercadoria>(
        CodigoParaOrigemMercadoria,
        {{"8", oeNacionalConteudoImportacaoSuperior70, true}, {"9", oeNacional, false}});
    EXPECT_EQ(CSTPISParaCodigo(pis75), "75");
    EXPECT_EQ(CSTCOFINSParaCodigo(cof56), "56");
    EXPECT_EQ(RegTribISSQNParaCodigo(RTISSNenhum), "0");
    EXPECT_EQ(IndicadorISSParaCodigo(iiExigSuspProcessoAdm), "7");
}

TEST(DanfeTexts, NumberedTablesFallBackToTheNumberAndTheWord) {
    // A known number prints as code, hyphen and word; an unknown one is put straight before the
    // word, as in "7NÃO DEFINIDO". Colour "1" is found as "01", but an unknown "0" keeps its
    // original form. The VIN condition differs: it matches case and blanks exactly, and its
    // fallback leaves the code out.
    struct {
        std::string Obtido;
        std::string Esperado;
    } casos[] = {
        {RestricaoVeiculoParaDescricao(9), "9-OUTRAS"},
        {RestricaoVeiculoParaDescricao(7), "7NÃO DEFINIDO"},
        {RestricaoVeiculoParaDescricao(5), "5NÃO DEFINIDO"},
        {CorDENATRANParaDescricao("01"), "01-AMARELO"},
        {CorDENATRANParaDescricao("1"), "01-AMARELO"},
        {CorDENATRANParaDescricao("99"), "99NÃO DEFINIDA"},
        {CorDENATRANParaDescricao("abc"), "abcNÃO DEFINIDA"},
        {CorDENATRANParaDescricao("0"), "0NÃO DEFINIDA"},
        {CombustivelVeiculoParaDescricao("18"), "18-GASOLINA/ELÉTRICO"},
        {CombustivelVeiculoParaDescricao(""), "NÃO DEFINIDO"},
        {TipoVeiculoParaDescricao(0), "0NÃO DEFINIDO"},
        {TipoVeiculoParaDescricao(26), "26-MOTOR-CASA"},
        {EspecieVeiculoParaDescricao(7), "07-COLEÇÃO"},
        {EspecieVeiculoParaDescricao(8), "8NÃO DEFINIDA"},
        {CondicaoVINParaDescricao("R"), "R-REMARCADO"},
        {CondicaoVINParaDescricao("N"), "N-NORMAL"},
        {CondicaoVINParaDescricao("r"), "NÃO DEFINIDA"},
        {CondicaoVINParaDescricao(" N"), "NÃO DEFINIDA"},
        {CondicaoVeiculoParaDescricao(cvSemiAcabado), "3-SEMI-ACABADO"},
        {TipoOperacaoVeiculoParaDescricao(toOutros), "0-OUTROS"},
        {TipoOperacaoVeiculoParaDescricao(toFaturamentoDireto), "2-FAT. DIRETO CONS. FINAL"},
        {TipoArmaParaDescricao(taUsoRestrito), "1-USO RESTRITO"},
    };
    // The texts were already computed while the table was built, so this loop only compares.
    for (const auto& c : casos)
        EXPECT_EQ(c.Obtido, c.Esperado);
}

TEST(DanfeTexts, FreightTextDependsOnTheLayoutVersion) {
    // The wording changes with layout 4.00: the same value prints EMITENTE for ve310 and REMETENTE
    // for ve400. The leading code stays the same, and mfSemFrete reads alike in both layouts.
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfContaEmitente, ve310), "0 - EMITENTE");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfContaEmitente, ve400), "0 - REMETENTE");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfContaDestinatario, ve200), "1 - DEST/REM");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfContaDestinatario, ve400), "1 - DESTINATARIO");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfSemFrete, ve300), "9 - SEM FRETE");
    EXPECT_EQ(ModalidadeFreteParaDescricao(mfSemFrete, ve400), "9 - SEM FRETE");
}

} // namespace
