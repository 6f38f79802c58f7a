/*
 * Converts the coded fields of the NF-e layout between enumeration values and their short texts,
 * driven by the constant tables in the unnamed namespace. Most public functions only pair one
 * table with ToCode or FromCode, so a changed code is an edit to the table and not to the
 * function. A failed read clears ok but still returns the table's first value, so callers have to
 * test ok before they use the result; a value missing from a table is written as empty text. Card
 * brand descriptions are picked by ordinal instead, and numeric versions come from switches and
 * thresholds. No function here keeps state between calls.
 */
#include "nfConversao.h"

#include <cmath>

namespace {

// Payment group ---------------------------------------------------------------------------

constexpr std::array<const char*, 20> FormaPagamentoIdentifiers = {
    "fpDinheiro",
    "fpCheque",
    "fpCartaoCredito",
    "fpCartaoDebito",
    "fpCreditoLoja",
    "fpValeAlimentacao",
    "fpValeRefeicao",
    "fpValePresente",
    "fpValeCombustivel",
    "fpDuplicataMercantil",
    "fpBoletoBancario",
    "fpSemPagamento",
    "fpOutro",
    "fpDepositoBancario",
    "fpPagamentoInstantaneo",
    "fpTransferenciaBancaria",
    "fpProgramaFidelidade",
    "fpPagamentoInstantaneoEstatico",
    "fpCreditoEmLoja",
    "fpPagamentoEletronicoNaoInformado"};

// The position is the only link between a name and its enumerator: bcOutros has ordinal 9, so its
// text must stay at index 9.
constexpr std::array<const char*, 10> BandeiraCartaoIdentifiers = {
    "bcVisa",      "bcMasterCard", "bcAmericanExpress", "bcSorocred", "bcDinersClub", "bcElo",
    "bcHipercard", "bcAura",       "bcCabal",           "bcOutros"};

// Follows the declaration order of TtpIntegra, not the codes, so tiNaoInformado is at index 0
// although its code is the empty text.
constexpr std::array<const char*, 3> TipoIntegracaoIdentifiers = {
    "tiNaoInformado", "tiPagIntegrado", "tiPagNaoIntegrado"};

// Shared by the code table and the description table, so one order governs both. A new payment
// form needs an entry at the same index here, in both text lists and in the identifiers, with the
// size 20 raised everywhere. Index 13, for example, ties fpDepositoBancario to "16" and "Depósito
// Bancário".
constexpr std::array<TnfFormaPagamento, 20> FormasPagamento = {fpDinheiro,
                                                               fpCheque,
                                                               fpCartaoCredito,
                                                               fpCartaoDebito,
                                                               fpCreditoLoja,
                                                               fpValeAlimentacao,
                                                               fpValeRefeicao,
                                                               fpValePresente,
                                                               fpValeCombustivel,
                                                               fpDuplicataMercantil,
                                                               fpBoletoBancario,
                                                               fpSemPagamento,
                                                               fpOutro,
                                                               fpDepositoBancario,
                                                               fpPagamentoInstantaneo,
                                                               fpTransferenciaBancaria,
                                                               fpProgramaFidelidade,
                                                               fpPagamentoInstantaneoEstatico,
                                                               fpCreditoEmLoja,
                                                               fpPagamentoEletronicoNaoInformado};

// The codes follow FormasPagamento and are deliberately not ascending: "90" and "99" sit at
// indexes 11 and 12, before "16" at 13. Sorting the texts alone would move "16" to index 11 and
// pair it with fpSemPagamento.
constexpr TCodeTable<TnfFormaPagamento, 20> FormaPagamentoCodes{
    {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14",
     "15", "90", "99", "16", "17", "18", "19", "20", "21", "22"},
    FormasPagamento};

// Has the shape of a code table so that ToCode can look descriptions up too. Two entries are easy
// to confuse: "Crédito Loja" belongs to fpCreditoLoja (code "05") and "Crédito em Loja" to
// fpCreditoEmLoja (code "21").
constexpr TCodeTable<TnfFormaPagamento, 20> FormaPagamentoDescricoes{
    {"Dinheiro",
     "Cheque",
     "Cartão de Crédito",
     "Cartão de Débito",
     "Crédito Loja",
     "Vale Alimentação",
     "Vale Refeição",
     "Vale Presente",
     "Vale Combustível",
     "Duplicata Mercantil",
     "Boleto Bancário",
     "Sem Pagamento",
     "Outro",
     "Depósito Bancário",
     "Pagamento Instantâneo (PIX)",
     "Transferência bancária, Carteira Digital",
     "Programa de fidelidade, Cashback, Crédito Virtual",
     "Pagamento Instantâneo (PIX) - Estático",
     "Crédito em Loja",
     "Pagamento Eletrônico não Informado - falha de hardware do sistema emissor"},
    FormasPagamento};

// An unlisted code such as "10" does not become bcOutros; it gives the first value, bcVisa, with
// ok false. Only "99" reads as bcOutros.
constexpr TCodeTable<TnfBandeiraCartao, 10> BandeiraCartaoCodes{
    {"01", "02", "03", "04", "05", "06", "07", "08", "09", "99"},
    {bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura,
     bcCabal, bcOutros}};

// Indexed directly by the enumerator's ordinal, with no value list beside it, so reordering these
// texts changes the descriptions without any compile error.
constexpr std::array<const char*, 10> BandeiraCartaoDescricoes = {
    "Visa",      "MasterCard", "AmericanExpress", "Sorocred", "Diners Club", "Elo",
    "Hipercard", "Aura",       "Cabal",           "Outros"};

// The empty text is a real entry: an absent code reads as tiNaoInformado with ok true, while "3"
// gives the same value with ok false.
constexpr TCodeTable<TtpIntegra, 3> TipoIntegracaoCodes{
    {"", "1", "2"}, {tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado}};

// Identification, parties, items, transport, vehicles -------------------------------------

constexpr TCodeTable<TnfIndicadorPagamento, 4> IndicadorPagamentoCodes{
    {"0", "1", "2", ""}, {ipVista, ipPrazo, ipOutras, ipNenhum}};

// Each code here equals the ordinal, and tiSemGeracao is also the result for an unmatched code.
constexpr TCodeTable<TnfTipoImpressao, 6> TipoImpressaoCodes{
    {"0", "1", "2", "3", "4", "5"},
    {tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica}};

// Codes start at 1 and ordinals at 0, so teOffLine has ordinal 8 and code "9". A cast in place of
// the lookup would be off by one.
constexpr TCodeTable<TnfTipoEmissao, 9> TipoEmissaoCodes{
    {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
    {teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine}};

// With taProducao first, an empty or unknown code returns production with ok false, which makes
// the test of ok matter here in particular.
constexpr TCodeTable<TnfTipoAmbiente, 2> TipoAmbienteCodes{{"1", "2"}, {taProducao, taHomologacao}};

constexpr TCodeTable<TnfProcessoEmissao, 4> ProcessoEmissaoCodes{
    {"0", "1", "2", "3"},
    {peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco}};

constexpr TCodeTable<TnfTipoNFe, 2> TipoNFCodes{{"0", "1"}, {tnEntrada, tnSaida}};

// The code is the ordinal plus one: fnDevolucao has ordinal 3 and is written as "4".
constexpr TCodeTable<TnfFinalidadeNFe, 4> FinalidadeNFeCodes{
    {"1", "2", "3", "4"}, {fnNormal, fnComplementar, fnAjuste, fnDevolucao}};

constexpr TCodeTable<TnfDestinoOperacao, 3> DestinoOperacaoCodes{
    {"1", "2", "3"}, {doInterna, doInterestadual, doExterior}};

constexpr TCodeTable<TnfConsumidorFinal, 2> ConsumidorFinalCodes{{"0", "1"},
                                                                 {cfNao, cfConsumidorFinal}};

// The codes jump from "5" to "9", so pcOutros has ordinal 6 but code "9", and "6" matches nothing
// and falls back to pcNao.
constexpr TCodeTable<TnfPresencaComprador, 7> PresencaCompradorCodes{
    {"0", "1", "2", "3", "4", "5", "9"},
    {pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio,
     pcPresencialForaEstabelecimento, pcOutros}};

// Because lookups ignore letter case, "2b" also reads as ECFModRef2B. The blank entry is first, so
// "" and an unknown "2X" both give ECFModRefVazio and differ only in ok.
constexpr TCodeTable<TnfECFModRef, 4> ECFModRefCodes{
    {"", "2B", "2C", "2D"}, {ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D}};

// The last code leaves the sequence: ipOutros has ordinal 4 and is written as "9".
constexpr TCodeTable<TnfIndicadorProcesso, 5> IndicadorProcessoCodes{
    {"0", "1", "2", "3", "9"},
    {ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros}};

// The empty code in first place reads as the normal regime; the later "3" entry is the one
// written.
constexpr TCodeTable<TnfCRT, 4> CRTCodes{
    {"", "1", "2", "3"},
    {crtRegimeNormal, crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal}};

constexpr TCodeTable<TnfindIEDest, 3> IndicadorIEDestCodes{
    {"1", "2", "9"}, {inContribuinte, inIsento, inNaoContribuinte}};

// "1" comes first to follow the enumeration, where itSomaTotalNFe is 0, so here code and ordinal
// are opposites. It also makes itSomaTotalNFe the result of a failed read.
constexpr TCodeTable<TnfIndicadorTotal, 2> IndicadorTotalCodes{{"1", "0"},
                                                               {itSomaTotalNFe, itNaoSomaTotalNFe}};

// The blank entry is last, so a missing text reads as ieNenhum with ok true, but an unknown one
// falls back to ieRelevante with ok false.
constexpr TCodeTable<TnfIndEscala, 3> IndicadorEscalaCodes{{"S", "N", ""},
                                                           {ieRelevante, ieNaoRelevante, ieNenhum}};

// Codes are compared as whole texts and not as numbers: "1" matches tvMaritima, while "01" matches
// nothing.
constexpr TCodeTable<TnfTipoViaTransp, 12> TipoViaTranspCodes{
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
    {tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto,
     tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvHandcarry}};

constexpr TCodeTable<TnfTipoIntermedio, 3> TipoIntermedioCodes{
    {"1", "2", "3"}, {tiContaPropria, tiContaOrdem, tiEncomenda}};

// "0" stands last because toOutros is declared last; its ordinal is 3. A failed read therefore
// gives toVendaConcessionaria, not toOutros.
constexpr TCodeTable<TnfTipoOperacao, 4> TipoOperacaoVeiculoCodes{
    {"1", "2", "3", "0"}, {toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros}};

constexpr TCodeTable<TnfCondicaoVeiculo, 3> CondicaoVeiculoCodes{
    {"1", "2", "3"}, {cvAcabado, cvInacabado, cvSemiAcabado}};

constexpr TCodeTable<TnfTipoArma, 2> TipoArmaCodes{{"0", "1"}, {taUsoPermitido, taUsoRestrito}};

// mfSemFrete has ordinal 5 but code "9". An absent freight code does not read as mfSemFrete: it
// gives mfContaEmitente with ok false.
constexpr TCodeTable<TnfModalidadeFrete, 6> ModalidadeFreteCodes{
    {"0", "1", "2", "3", "4", "9"},
    {mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente,
     mfProprioDestinatario, mfSemFrete}};

constexpr TCodeTable<TnfModeloDF, 2> ModeloDFCodes{{"55", "65"}, {moNFe, moNFCe}};

// Used for writing only. The way back from a version goes through VersaoNumericaParaVersaoDF,
// which takes a number and not this text.
constexpr TCodeTable<TnfVersaoDF, 4> VersaoDFTexts{{"2.00", "3.00", "3.10", "4.00"},
                                                   {ve200, ve300, ve310, ve400}};

constexpr TCodeTable<TnfVersaoQrCode, 3> VersaoQrCodeCodes{{"0", "1", "2"},
                                                           {veqr000, veqr100, veqr200}};

} // namespace

// The argument's value is ignored; its type alone selects the overload. The returned span views an
// array with static storage, so it stays valid for the whole run.
std::span<const char* const> EnumIdentifiers(TnfFormaPagamento) {
    return FormaPagamentoIdentifiers;
}
std::span<const char* const> EnumIdentifiers(TnfBandeiraCartao) {
    return BandeiraCartaoIdentifiers;
}
std::span<const char* const> EnumIdentifiers(TtpIntegra) {
    return TipoIntegracaoIdentifiers;
}

std::string FormaPagamentoParaCodigo(TnfFormaPagamento value) {
    return ToCode(FormaPagamentoCodes, value);
}
// The two-digit form is required: "17" matches index 14 and gives fpPagamentoInstantaneo, but "1"
// matches nothing and gives fpDinheiro with ok false.
TnfFormaPagamento CodigoParaFormaPagamento(bool& ok, const std::string& code) {
    return FromCode(ok, code, FormaPagamentoCodes);
}
std::string FormaPagamentoParaDescricao(TnfFormaPagamento value) {
    return ToCode(FormaPagamentoDescricoes, value);
}
std::string BandeiraCartaoParaCodigo(TnfBandeiraCartao value) {
    return ToCode(BandeiraCartaoCodes, value);
}
TnfBandeiraCartao CodigoParaBandeiraCartao(bool& ok, const std::string& code) {
    return FromCode(ok, code, BandeiraCartaoCodes);
}
std::string BandeiraCartaoParaDescricao(TnfBandeiraCartao value) {
    const auto ordinal = static_cast<std::size_t>(value);
    // The enumeration can hold any byte, so the bound is checked before indexing: 9 gives
    // "Outros", while 10 and above give the empty text.
    return ordinal < BandeiraCartaoDescricoes.size() ? BandeiraCartaoDescricoes[ordinal] : "";
}
std::string TipoIntegracaoParaCodigo(TtpIntegra value) {
    return ToCode(TipoIntegracaoCodes, value);
}
TtpIntegra CodigoParaTipoIntegracao(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoIntegracaoCodes);
}

std::string IndicadorPagamentoParaCodigo(TnfIndicadorPagamento value) {
    return ToCode(IndicadorPagamentoCodes, value);
}
// An empty code is a successful read of ipNenhum. An unknown code such as "7" returns ipVista, so
// ok is what separates it from a real "0".
TnfIndicadorPagamento CodigoParaIndicadorPagamento(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorPagamentoCodes);
}
std::string TipoImpressaoParaCodigo(TnfTipoImpressao value) {
    return ToCode(TipoImpressaoCodes, value);
}
TnfTipoImpressao CodigoParaTipoImpressao(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoImpressaoCodes);
}
std::string TipoEmissaoParaCodigo(TnfTipoEmissao value) {
    return ToCode(TipoEmissaoCodes, value);
}
TnfTipoEmissao CodigoParaTipoEmissao(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoEmissaoCodes);
}
std::string TipoAmbienteParaCodigo(TnfTipoAmbiente value) {
    return ToCode(TipoAmbienteCodes, value);
}
TnfTipoAmbiente CodigoParaTipoAmbiente(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoAmbienteCodes);
}
std::string ProcessoEmissaoParaCodigo(TnfProcessoEmissao value) {
    return ToCode(ProcessoEmissaoCodes, value);
}
TnfProcessoEmissao CodigoParaProcessoEmissao(bool& ok, const std::string& code) {
    return FromCode(ok, code, ProcessoEmissaoCodes);
}
std::string TipoNFParaCodigo(TnfTipoNFe value) {
    return ToCode(TipoNFCodes, value);
}
TnfTipoNFe CodigoParaTipoNF(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoNFCodes);
}
std::string FinalidadeNFeParaCodigo(TnfFinalidadeNFe value) {
    return ToCode(FinalidadeNFeCodes, value);
}
TnfFinalidadeNFe CodigoParaFinalidadeNFe(bool& ok, const std::string& code) {
    return FromCode(ok, code, FinalidadeNFeCodes);
}
std::string DestinoOperacaoParaCodigo(TnfDestinoOperacao value) {
    return ToCode(DestinoOperacaoCodes, value);
}
TnfDestinoOperacao CodigoParaDestinoOperacao(bool& ok, const std::string& code) {
    return FromCode(ok, code, DestinoOperacaoCodes);
}
std::string ConsumidorFinalParaCodigo(TnfConsumidorFinal value) {
    return ToCode(ConsumidorFinalCodes, value);
}
TnfConsumidorFinal CodigoParaConsumidorFinal(bool& ok, const std::string& code) {
    return FromCode(ok, code, ConsumidorFinalCodes);
}
std::string PresencaCompradorParaCodigo(TnfPresencaComprador value) {
    return ToCode(PresencaCompradorCodes, value);
}
TnfPresencaComprador CodigoParaPresencaComprador(bool& ok, const std::string& code) {
    return FromCode(ok, code, PresencaCompradorCodes);
}
std::string ECFModRefParaCodigo(TnfECFModRef value) {
    return ToCode(ECFModRefCodes, value);
}
TnfECFModRef CodigoParaECFModRef(bool& ok, const std::string& code) {
    return FromCode(ok, code, ECFModRefCodes);
}
std::string IndicadorProcessoParaCodigo(TnfIndicadorProcesso value) {
    return ToCode(IndicadorProcessoCodes, value);
}
TnfIndicadorProcesso CodigoParaIndicadorProcesso(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorProcessoCodes);
}
// crtRegimeNormal is listed twice. The lookup first finds "" at index 0 and then overwrites it
// with "3" at index 3, so the written code is "3".
std::string CRTParaCodigo(TnfCRT value) {
    return ToCode(CRTCodes, value);
}
// Both "" and "3" give crtRegimeNormal with ok true; "4" gives the same value with ok false.
TnfCRT CodigoParaCRT(bool& ok, const std::string& code) {
    return FromCode(ok, code, CRTCodes);
}
std::string IndicadorIEDestParaCodigo(TnfindIEDest value) {
    return ToCode(IndicadorIEDestCodes, value);
}
TnfindIEDest CodigoParaIndicadorIEDest(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorIEDestCodes);
}
std::string IndicadorTotalParaCodigo(TnfIndicadorTotal value) {
    return ToCode(IndicadorTotalCodes, value);
}
TnfIndicadorTotal CodigoParaIndicadorTotal(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorTotalCodes);
}
std::string IndicadorEscalaParaCodigo(TnfIndEscala value) {
    return ToCode(IndicadorEscalaCodes, value);
}
TnfIndEscala CodigoParaIndicadorEscala(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorEscalaCodes);
}
std::string TipoViaTranspParaCodigo(TnfTipoViaTransp value) {
    return ToCode(TipoViaTranspCodes, value);
}
TnfTipoViaTransp CodigoParaTipoViaTransp(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoViaTranspCodes);
}
std::string TipoIntermedioParaCodigo(TnfTipoIntermedio value) {
    return ToCode(TipoIntermedioCodes, value);
}
TnfTipoIntermedio CodigoParaTipoIntermedio(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoIntermedioCodes);
}
std::string TipoOperacaoVeiculoParaCodigo(TnfTipoOperacao value) {
    return ToCode(TipoOperacaoVeiculoCodes, value);
}
TnfTipoOperacao CodigoParaTipoOperacaoVeiculo(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoOperacaoVeiculoCodes);
}
std::string CondicaoVeiculoParaCodigo(TnfCondicaoVeiculo value) {
    return ToCode(CondicaoVeiculoCodes, value);
}
TnfCondicaoVeiculo CodigoParaCondicaoVeiculo(bool& ok, const std::string& code) {
    return FromCode(ok, code, CondicaoVeiculoCodes);
}
std::string TipoArmaParaCodigo(TnfTipoArma value) {
    return ToCode(TipoArmaCodes, value);
}
TnfTipoArma CodigoParaTipoArma(bool& ok, const std::string& code) {
    return FromCode(ok, code, TipoArmaCodes);
}
std::string ModalidadeFreteParaCodigo(TnfModalidadeFrete value) {
    return ToCode(ModalidadeFreteCodes, value);
}
TnfModalidadeFrete CodigoParaModalidadeFrete(bool& ok, const std::string& code) {
    return FromCode(ok, code, ModalidadeFreteCodes);
}
std::string ModeloDFParaCodigo(TnfModeloDF value) {
    return ToCode(ModeloDFCodes, value);
}
TnfModeloDF CodigoParaModeloDF(bool& ok, const std::string& code) {
    return FromCode(ok, code, ModeloDFCodes);
}

std::string ModeloDFParaPrefixo(TnfModeloDF value) {
    return value == moNFCe ? "NFCe" : "NFe";
}

std::string VersaoDFParaTexto(TnfVersaoDF value) {
    return ToCode(VersaoDFTexts, value);
}

double VersaoDFParaNumero(TnfVersaoDF value) {
    // There is no default case, so a compiler that checks enumeration switches can point out a
    // version added without its number.
    switch (value) {
    case ve200:
        return 2.0;
    case ve300:
        return 3.0;
    case ve310:
        return 3.1;
    case ve400:
        return 4.0;
    }
    return 0;
}

TnfVersaoDF VersaoNumericaParaVersaoDF(bool& ok, double version) {
    // No number is rejected, so ok carries no information here; a caller that must refuse unknown
    // versions has to check the number itself.
    ok = true;
    // The thresholds run from highest to lowest and the first one reached wins, so the order
    // matters: testing 3.0 first would turn 3.1 into ve300. A number between versions takes the
    // lower one, so 3.5 gives ve310.
    if (version >= 4.0) {
        return ve400;
    }
    // The comparison is exact. A 3.1 that was held in single precision is about 3.0999999 as a
    // double and falls through to ve300.
    if (version >= 3.1) {
        return ve310;
    }
    if (version >= 3.0) {
        return ve300;
    }
    return ve200; // also NaN, which compares false above
}

std::string VersaoQrCodeParaCodigo(TnfVersaoQrCode value) {
    return ToCode(VersaoQrCodeCodes, value);
}

double VersaoQrCodeParaNumero(TnfVersaoQrCode value) {
    switch (value) {
    case veqr000:
        return 0;
    case veqr100:
        return 1.0;
    case veqr200:
        return 2.0;
    }
    // Reached for a value outside the enumeration; the result is the same 0 as for veqr000, so the
    // two cannot be told apart.
    return 0;
}
