/*
 * Defines the enum values that stand for tax codes inside the program, with a pair of functions
 * for each enum, one giving the code and one reading it. The functions for printed texts have no
 * way back. The order of the values within an enum matters, because many tables in
 * nfConversaoNFe.cpp pair codes with values by ordinal; a value added here needs its code at the
 * same place there.
 */
#pragma once

// Tax situation codes of an item's taxes and of the municipal tax regime, and the printable
// texts of the DANFE for vehicles, weapons and freight.

#include "nfe/nfConversao.h"

#include <cstdint>
#include <string>

// The ordinals 0 to 8 are the codes themselves, so a new value goes at the end, together with its
// code in the table.
enum TnfOrigemMercadoria : uint8_t {
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70
};

// csosnVazio is first, so a zero-initialised field means that no code was given.
enum TnfCSOSNIcms : uint8_t {
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900
};

// The order is independent of the codes, since both ICMS tables name their values. A
// zero-initialised field means cst00 and not cstVazio, which has to be set explicitly.
enum TnfCSTIcms : uint8_t {
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    cstPart10,
    cstPart90,
    cstRep41,
    cstVazio,
    // Written as "90" but read from "91".
    cstICMSOutraUF,
    cstICMSSN,
    cstRep60
};

enum TnfDeterminacaoBaseIcms : uint8_t {
    dbiMargemValorAgregado,
    dbiPauta,
    dbiPrecoTabelado,
    dbiValorOperacao
};

// dbisPauta is 5 here while dbiPauta is 1 above, so a cast between the two enums changes the
// meaning.
enum TnfDeterminacaoBaseIcmsST : uint8_t {
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta
};

// The ordinals are one below the codes up to mdiOrgaoFomento, code "12"; the last two have the
// codes "16" and "90".
enum TnfMotivoDesoneracaoICMS : uint8_t {
    mdiTaxi,
    mdiDeficienteFisico,
    mdiProdutorAgropecuario,
    mdiFrotistaLocadora,
    mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio,
    mdiSuframa,
    mdiVendaOrgaosPublicos,
    mdiOutros,
    mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor,
    mdiOrgaoFomento,
    mdiOlimpiadaRio2016,
    mdiSolicitadoFisco
};

// Declared with 00, 49, 50 and 99 first. The code table repeats this order, so both have to be
// changed together.
enum TnfCstIpi : uint8_t {
    ipi00,
    ipi49,
    ipi50,
    ipi99,
    ipi01,
    ipi02,
    ipi03,
    ipi04,
    ipi05,
    ipi51,
    ipi52,
    ipi53,
    ipi54,
    ipi55
};

// Must keep the same order as TnfCstCofins, because one list of codes serves both.
enum TnfCstPis : uint8_t {
    pis01,
    pis02,
    pis03,
    pis04,
    pis05,
    pis06,
    pis07,
    pis08,
    pis09,
    pis49,
    pis50,
    pis51,
    pis52,
    pis53,
    pis54,
    pis55,
    pis56,
    pis60,
    pis61,
    pis62,
    pis63,
    pis64,
    pis65,
    pis66,
    pis67,
    pis70,
    pis71,
    pis72,
    pis73,
    pis74,
    pis75,
    pis98,
    pis99
};

enum TnfCstCofins : uint8_t {
    cof01,
    cof02,
    cof03,
    cof04,
    cof05,
    cof06,
    cof07,
    cof08,
    cof09,
    cof49,
    cof50,
    cof51,
    cof52,
    cof53,
    cof54,
    cof55,
    cof56,
    cof60,
    cof61,
    cof62,
    cof63,
    cof64,
    cof65,
    cof66,
    cof67,
    cof70,
    cof71,
    cof72,
    cof73,
    cof74,
    cof75,
    cof98,
    cof99
};

enum TnfISSQNcSitTrib : uint8_t {
    ISSQNcSitTribVazio,
    ISSQNcSitTribNORMAL,
    ISSQNcSitTribRETIDA,
    ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA
};

// RTISSNenhum is last although its code is "0". A zero-initialised field therefore means
// RTISSMicroempresaMunicipal, and the absence of a regime has to be set explicitly.
enum TnfRegTribISSQN : uint8_t {
    RTISSMicroempresaMunicipal,
    RTISSEstimativa,
    RTISSSociedadeProfissionais,
    RTISSCooperativa,
    RTISSMEI,
    RTISSMEEPP,
    RTISSNenhum
};

enum TnfindISS : uint8_t {
    iiExigivel,
    iiNaoIncidencia,
    iiIsencao,
    iiExportacao,
    iiImunidade,
    iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm
};

// iiSim is 0 and iiNao is 1, so using the value directly as a condition gives the opposite of its
// meaning.
enum TnfindIncentivo : uint8_t { iiSim, iiNao };

std::string OrigemMercadoriaParaCodigo(TnfOrigemMercadoria value);
TnfOrigemMercadoria CodigoParaOrigemMercadoria(bool& ok, const std::string& code);
// csosnVazio is written "0" but read from the empty code.
std::string CSOSNParaCodigo(TnfCSOSNIcms value);
TnfCSOSNIcms CodigoParaCSOSN(bool& ok, const std::string& code);
// The partition and transfer variants are written with the plain layout codes and read from
// the suffixed codes "10part", "90part", "41rep" and "60rep".
std::string CSTICMSParaCodigo(TnfCSTIcms value);
TnfCSTIcms CodigoParaCSTICMS(bool& ok, const std::string& code);
std::string DeterminacaoBaseIcmsParaCodigo(TnfDeterminacaoBaseIcms value);
TnfDeterminacaoBaseIcms CodigoParaDeterminacaoBaseIcms(bool& ok, const std::string& code);
std::string DeterminacaoBaseIcmsSTParaCodigo(TnfDeterminacaoBaseIcmsST value);
TnfDeterminacaoBaseIcmsST CodigoParaDeterminacaoBaseIcmsST(bool& ok, const std::string& code);
std::string MotivoDesoneracaoICMSParaCodigo(TnfMotivoDesoneracaoICMS value);
TnfMotivoDesoneracaoICMS CodigoParaMotivoDesoneracaoICMS(bool& ok, const std::string& code);
std::string CSTIPIParaCodigo(TnfCstIpi value);
TnfCstIpi CodigoParaCSTIPI(bool& ok, const std::string& code);
std::string CSTPISParaCodigo(TnfCstPis value);
TnfCstPis CodigoParaCSTPIS(bool& ok, const std::string& code);
std::string CSTCOFINSParaCodigo(TnfCstCofins value);
TnfCstCofins CodigoParaCSTCOFINS(bool& ok, const std::string& code);
std::string ISSQNcSitTribParaCodigo(TnfISSQNcSitTrib value);
TnfISSQNcSitTrib CodigoParaISSQNcSitTrib(bool& ok, const std::string& code);
std::string RegTribISSQNParaCodigo(TnfRegTribISSQN value);
TnfRegTribISSQN CodigoParaRegTribISSQN(bool& ok, const std::string& code);
std::string IndicadorISSParaCodigo(TnfindISS value);
TnfindISS CodigoParaIndicadorISS(bool& ok, const std::string& code);
std::string IndicadorIncentivoParaCodigo(TnfindIncentivo value);
TnfindIncentivo CodigoParaIndicadorIncentivo(bool& ok, const std::string& code);

// DANFE texts. Numbers outside a table give their text followed by the table's fallback word.
std::string RestricaoVeiculoParaDescricao(int tpRest);
// Takes the code as text because the fallback repeats it as received, leading zeros included.
std::string CorDENATRANParaDescricao(const std::string& cCorDENATRAN);
std::string CondicaoVeiculoParaDescricao(TnfCondicaoVeiculo condVeic);
std::string CondicaoVINParaDescricao(const std::string& VIN);
std::string EspecieVeiculoParaDescricao(int espVeic);
std::string TipoVeiculoParaDescricao(int tpVeic);
std::string CombustivelVeiculoParaDescricao(const std::string& tpComb);
std::string TipoOperacaoVeiculoParaDescricao(TnfTipoOperacao tpOp);
std::string TipoArmaParaDescricao(TnfTipoArma tpArma);
// The version is needed because freight modes 0 and 1 are worded differently under ve400.
std::string ModalidadeFreteParaDescricao(TnfModalidadeFrete modFrete, TnfVersaoDF versao);
