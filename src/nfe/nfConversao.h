/*
 * Declares the NF-e enumerations and their conversions to and from text, and defines the lookups
 * that do the work. A TCodeTable pairs texts with values by index; ToCode and FromCode unpack it
 * into spans and pass them to the two linear searches, which also accept separate arrays.
 * Enumerators are numbered implicitly from 0, and that number often differs from the layout code,
 * so conversion has to go through the functions and not through a cast. The enumerations are
 * unscoped, so their enumerators share one namespace and each name must be unique across all of
 * them.
 */
#pragma once

// Codes of the NF-e layout and the enumerations that hold them, with the two generic table
// lookups behind every conversion.

#include "platform/StrUtils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

// Code to value: the last entry whose code equals `code` (ignoring letter case in the user's
// locale, no trimming) gives the value and sets ok; when none matches, ok is false and the
// result is the table's first value.
template <typename T>
T TextoParaEnumeradoPorTabela(bool& ok, const std::string& code, std::span<const char* const> codes,
                              std::span<const T> values) {
    // Cleared before the search, so whatever the caller left in ok cannot pass for a match.
    ok = false;
    // Guards the access to values[0]; an empty table yields T{}, which is 0 for these
    // enumerations.
    T result = values.empty() ? T{} : values[0];
    // The spans carry independent lengths, so the search stops at the shorter one and leaves
    // unpaired entries unread.
    const std::size_t count = std::min(codes.size(), values.size());
    // There is no early exit, which is what lets a later entry replace an earlier match.
    for (std::size_t index = 0; index < count; ++index) {
        if (AnsiSameText(code, codes[index])) {
            result = values[index];
            ok = true;
        }
    }
    return result;
}

// Value to code: the code of the last entry holding `value`, or the empty text.
template <typename T>
std::string EnumeradoParaTextoPorTabela(T value, std::span<const char* const> codes,
                                        std::span<const T> values) {
    // Starts empty, so a value without an entry gives the same text as one whose code is "". A
    // caller cannot tell the two apart from the result.
    std::string result;
    const std::size_t count = std::min(codes.size(), values.size());
    for (std::size_t index = 0; index < count; ++index) {
        // Continuing after a match lets a table hold a read-only alias: put the alias first and
        // the entry to be written later, as the CRT table does with "" and "3".
        if (values[index] == value) {
            result = codes[index];
        }
    }
    return result;
}

// One code table: entry i of Codes is the layout code of entry i of Values.
template <typename T, std::size_t N> struct TCodeTable {
    // N must match the number of texts really listed. Too many fail to compile, but a short list
    // compiles and leaves null pointers at the end, which the lookups would then use as texts.
    std::array<const char*, N> Codes;
    // The first entry doubles as the result of a failed FromCode, so reordering the pairs can
    // change what callers receive for unknown codes.
    std::array<T, N> Values;
};

template <typename T, std::size_t N> std::string ToCode(const TCodeTable<T, N>& table, T value) {
    // T is given explicitly because it cannot be deduced from a std::array argument for a span
    // parameter; once T is fixed, the arrays convert implicitly.
    return EnumeradoParaTextoPorTabela<T>(value, table.Codes, table.Values);
}

template <typename T, std::size_t N>
T FromCode(bool& ok, const std::string& code, const TCodeTable<T, N>& table) {
    return TextoParaEnumeradoPorTabela<T>(ok, code, table.Codes, table.Values);
}

// ---------------------------------------------------------------------------------------
// Payment group: payment form, card brand, payment integration. Their identifiers travel
// as JSON text, so each has its identifier table (EnumIdentifiers).

enum TnfFormaPagamento : uint8_t {
    // Ordinals are not payment codes: fpDinheiro is 0 with code "01", and fpSemPagamento is 11
    // with code "90".
    fpDinheiro,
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
    // Codes the layout added later; after the others, so no stored or sent value changes.
    fpDepositoBancario,
    fpPagamentoInstantaneo,
    fpTransferenciaBancaria,
    fpProgramaFidelidade,
    fpPagamentoInstantaneoEstatico,
    fpCreditoEmLoja,
    fpPagamentoEletronicoNaoInformado
};

// A new brand has to be added at the same position in the identifier and description arrays, which
// are both read by ordinal.
enum TnfBandeiraCartao : uint8_t {
    bcVisa,
    bcMasterCard,
    bcAmericanExpress,
    bcSorocred,
    bcDinersClub,
    bcElo,
    bcHipercard,
    bcAura,
    bcCabal,
    bcOutros
};

// Zero is tiNaoInformado, so a value-initialised field is written as an empty code.
enum TtpIntegra : uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };

// Identifier texts in ordinal order, exactly as declared above.
std::span<const char* const> EnumIdentifiers(TnfFormaPagamento);
std::span<const char* const> EnumIdentifiers(TnfBandeiraCartao);
std::span<const char* const> EnumIdentifiers(TtpIntegra);

std::string FormaPagamentoParaCodigo(TnfFormaPagamento value);
// This and the other readers that take ok by reference overwrite it on every call, so a series of
// reads must test it after each one.
TnfFormaPagamento CodigoParaFormaPagamento(bool& ok, const std::string& code);
std::string FormaPagamentoParaDescricao(TnfFormaPagamento value);
std::string BandeiraCartaoParaCodigo(TnfBandeiraCartao value);
TnfBandeiraCartao CodigoParaBandeiraCartao(bool& ok, const std::string& code);
std::string BandeiraCartaoParaDescricao(TnfBandeiraCartao value);
std::string TipoIntegracaoParaCodigo(TtpIntegra value);
TtpIntegra CodigoParaTipoIntegracao(bool& ok, const std::string& code);

// ---------------------------------------------------------------------------------------
// Identification, parties, item control, transport and vehicle groups.

enum TnfIndicadorPagamento : uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
enum TnfTipoImpressao : uint8_t {
    tiSemGeracao,
    tiRetrato,
    tiPaisagem,
    tiSimplificado,
    tiNFCe,
    tiMsgEletronica
};
enum TnfTipoEmissao : uint8_t {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};
// Value-initialised storage means taProducao, so a test environment must be set explicitly.
enum TnfTipoAmbiente : uint8_t { taProducao, taHomologacao };
enum TnfProcessoEmissao : uint8_t {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco
};
enum TnfTipoNFe : uint8_t { tnEntrada, tnSaida };
enum TnfFinalidadeNFe : uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao };
enum TnfDestinoOperacao : uint8_t { doInterna, doInterestadual, doExterior };
enum TnfConsumidorFinal : uint8_t { cfNao, cfConsumidorFinal };
enum TnfPresencaComprador : uint8_t {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros
};
enum TnfECFModRef : uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum TnfIndicadorProcesso : uint8_t {
    ipSEFAZ,
    ipJusticaFederal,
    ipJusticaEstadual,
    ipSecexRFB,
    ipOutros
};
// Zero is crtSimplesNacional, but a failed or empty read gives crtRegimeNormal, because the code
// table starts with that value. The default of a field and the fallback of a read therefore
// differ.
enum TnfCRT : uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
enum TnfindIEDest : uint8_t { inContribuinte, inIsento, inNaoContribuinte };
// The value 0 is written as "1" and the value 1 as "0", so a cast would invert the meaning.
enum TnfIndicadorTotal : uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
enum TnfIndEscala : uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
enum TnfTipoViaTransp : uint8_t {
    tvMaritima,
    tvFluvial,
    tvLacustre,
    tvAerea,
    tvPostal,
    tvFerroviaria,
    tvRodoviaria,
    tvConduto,
    tvMeiosProprios,
    tvEntradaSaidaFicta,
    tvCourier,
    tvHandcarry
};
enum TnfTipoIntermedio : uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
enum TnfTipoOperacao : uint8_t {
    toVendaConcessionaria,
    toFaturamentoDireto,
    toVendaDireta,
    toOutros
};
enum TnfCondicaoVeiculo : uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
enum TnfTipoArma : uint8_t { taUsoPermitido, taUsoRestrito };
enum TnfModalidadeFrete : uint8_t {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    mfSemFrete
};
enum TnfModeloDF : uint8_t { moNFe, moNFCe };
// Declared in ascending order of version, so comparing two values with < compares the versions as
// well.
enum TnfVersaoDF : uint8_t { ve200, ve300, ve310, ve400 };
enum TnfVersaoQrCode : uint8_t { veqr000, veqr100, veqr200 };

// Types of the document model and of its reader, without a code table.
enum TnfTipoCampo : uint8_t {
    tcStr,
    tcInt,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe10,
    tcHor,
    tcDe6,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBoolStr,
    tcStrOrig,
    tcNumStr
};
// Zero is iirSim, so a value-initialised field starts as iirSim and not as iirNao.
enum TnfindISSRet : uint8_t { iirSim, iirNao };
enum TImprimirUnidQtdeValor : uint8_t { iuComercial, iuTributavel, iuComercialETributavel };
enum TnfPercentualTributos : uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TPosRecibo : uint8_t { prCabecalho, prRodape };
enum TDetFormato : uint8_t { tdetInteger, tdetMascara };
enum TnfFormatoGravacao : uint8_t { fgXML, fgTXT };
enum TnfTagAssinatura : uint8_t {
    taSempre,
    taNunca,
    taSomenteSeAssinada,
    taSomenteParaNaoAssinada
};

std::string IndicadorPagamentoParaCodigo(TnfIndicadorPagamento value);
TnfIndicadorPagamento CodigoParaIndicadorPagamento(bool& ok, const std::string& code);
std::string TipoImpressaoParaCodigo(TnfTipoImpressao value);
TnfTipoImpressao CodigoParaTipoImpressao(bool& ok, const std::string& code);
std::string TipoEmissaoParaCodigo(TnfTipoEmissao value);
TnfTipoEmissao CodigoParaTipoEmissao(bool& ok, const std::string& code);
std::string TipoAmbienteParaCodigo(TnfTipoAmbiente value);
TnfTipoAmbiente CodigoParaTipoAmbiente(bool& ok, const std::string& code);
std::string ProcessoEmissaoParaCodigo(TnfProcessoEmissao value);
TnfProcessoEmissao CodigoParaProcessoEmissao(bool& ok, const std::string& code);
std::string TipoNFParaCodigo(TnfTipoNFe value);
TnfTipoNFe CodigoParaTipoNF(bool& ok, const std::string& code);
std::string FinalidadeNFeParaCodigo(TnfFinalidadeNFe value);
TnfFinalidadeNFe CodigoParaFinalidadeNFe(bool& ok, const std::string& code);
std::string DestinoOperacaoParaCodigo(TnfDestinoOperacao value);
TnfDestinoOperacao CodigoParaDestinoOperacao(bool& ok, const std::string& code);
std::string ConsumidorFinalParaCodigo(TnfConsumidorFinal value);
TnfConsumidorFinal CodigoParaConsumidorFinal(bool& ok, const std::string& code);
std::string PresencaCompradorParaCodigo(TnfPresencaComprador value);
TnfPresencaComprador CodigoParaPresencaComprador(bool& ok, const std::string& code);
std::string ECFModRefParaCodigo(TnfECFModRef value);
TnfECFModRef CodigoParaECFModRef(bool& ok, const std::string& code);
std::string IndicadorProcessoParaCodigo(TnfIndicadorProcesso value);
TnfIndicadorProcesso CodigoParaIndicadorProcesso(bool& ok, const std::string& code);
std::string CRTParaCodigo(TnfCRT value);
TnfCRT CodigoParaCRT(bool& ok, const std::string& code);
std::string IndicadorIEDestParaCodigo(TnfindIEDest value);
TnfindIEDest CodigoParaIndicadorIEDest(bool& ok, const std::string& code);
std::string IndicadorTotalParaCodigo(TnfIndicadorTotal value);
TnfIndicadorTotal CodigoParaIndicadorTotal(bool& ok, const std::string& code);
std::string IndicadorEscalaParaCodigo(TnfIndEscala value);
TnfIndEscala CodigoParaIndicadorEscala(bool& ok, const std::string& code);
std::string TipoViaTranspParaCodigo(TnfTipoViaTransp value);
TnfTipoViaTransp CodigoParaTipoViaTransp(bool& ok, const std::string& code);
std::string TipoIntermedioParaCodigo(TnfTipoIntermedio value);
TnfTipoIntermedio CodigoParaTipoIntermedio(bool& ok, const std::string& code);
std::string TipoOperacaoVeiculoParaCodigo(TnfTipoOperacao value);
TnfTipoOperacao CodigoParaTipoOperacaoVeiculo(bool& ok, const std::string& code);
std::string CondicaoVeiculoParaCodigo(TnfCondicaoVeiculo value);
TnfCondicaoVeiculo CodigoParaCondicaoVeiculo(bool& ok, const std::string& code);
std::string TipoArmaParaCodigo(TnfTipoArma value);
TnfTipoArma CodigoParaTipoArma(bool& ok, const std::string& code);
std::string ModalidadeFreteParaCodigo(TnfModalidadeFrete value);
TnfModalidadeFrete CodigoParaModalidadeFrete(bool& ok, const std::string& code);
std::string ModeloDFParaCodigo(TnfModeloDF value);
TnfModeloDF CodigoParaModeloDF(bool& ok, const std::string& code);

// "NFCe" for moNFCe, "NFe" for any other value.
std::string ModeloDFParaPrefixo(TnfModeloDF value);
// Gives two decimals, so ve310 becomes "3.10", where VersaoDFParaNumero gives the number 3.1.
std::string VersaoDFParaTexto(TnfVersaoDF value);
// 2.0, 3.0, 3.1 or 4.0; 0 for a value outside the enumeration.
double VersaoDFParaNumero(TnfVersaoDF value);
// Below 3.0 (and not a number) ve200, then ve300 below 3.1, ve310 below 4.0, else ve400;
// ok is always true.
TnfVersaoDF VersaoNumericaParaVersaoDF(bool& ok, double version);
std::string VersaoQrCodeParaCodigo(TnfVersaoQrCode value);
// Gives 0, 1.0 or 2.0, the numeric counterparts of the codes "0", "1" and "2".
double VersaoQrCodeParaNumero(TnfVersaoQrCode value);
