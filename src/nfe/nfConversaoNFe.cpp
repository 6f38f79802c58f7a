/*
 * Converts the tax enums of an invoice item to XML codes and back, and vehicle, weapon and freight
 * values to the texts printed on the DANFE. Constant tables pair a code with an enum value by
 * position, and each conversion passes its table to ToCode or FromCode. CSOSN and the ICMS CST
 * have separate tables for writing and reading; the other kinds share one. The printed texts come
 * from number maps with a fallback word, or from direct comparisons.
 */
#include "nfConversaoNFe.h"

#include "platform/FormatSettings.h"

#include <array>
#include <map>

namespace {

// Tables whose values are every ordinal in order.
template <typename T, std::size_t N> constexpr std::array<T, N> Ordinals() {
    // Position i holds the enum value i, so a table built this way is right only while its codes
    // stand in the order in which the enum declares its values. A value inserted in the middle of
    // an enum shifts every later pair unless its code is inserted at the same place.
    std::array<T, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = static_cast<T>(i);
    return values;
}

constexpr TCodeTable<TnfOrigemMercadoria, 9> OrigemMercadoriaCodes{
    {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, Ordinals<TnfOrigemMercadoria, 9>()};

// Position 0 is csosnVazio, so an unset value goes out as "0". The other codes follow the enum,
// with "101" at position 1 for csosn101.
constexpr TCodeTable<TnfCSOSNIcms, 11> CSOSNEscrita{
    {"0", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"},
    Ordinals<TnfCSOSNIcms, 11>()};
// Differs from the writing table in position 0 alone, where the empty code takes the place of "0".
constexpr TCodeTable<TnfCSOSNIcms, 11> CSOSNLeitura{
    {"", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"},
    Ordinals<TnfCSOSNIcms, 11>()};

// The values are listed by hand because the enum declares them in another order, with cstVazio
// near its end. Several values share a code: "90" stands for cst90, cstICMSOutraUF and cstPart90,
// and "10", "41" and "60" stand for two each. That works for writing, but a code could not be
// turned back through this table.
constexpr TCodeTable<TnfCSTIcms, 20> CSTICMSEscrita{
    {"",   "00", "10", "20", "30", "40", "41", "50", "51", "60",
     "70", "80", "81", "90", "90", "SN", "10", "90", "41", "60"},
    {cstVazio,       cst00,     cst10,     cst20,     cst30,    cst40,   cst41,
     cst50,          cst51,     cst60,     cst70,     cst80,    cst81,   cst90,
     cstICMSOutraUF, cstICMSSN, cstPart10, cstPart90, cstRep41, cstRep60}};
// Each code occurs once, so reading is unambiguous. Plain "10" gives cst10; a caller that wants
// cstPart10 has to pass "10part". cstICMSOutraUF is read from "91" although it is written as "90",
// and the empty code has no entry.
constexpr TCodeTable<TnfCSTIcms, 19> CSTICMSLeitura{
    {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "80", "81", "90", "91", "SN",
     "10part", "90part", "41rep", "60rep"},
    {cst00, cst10, cst20, cst30, cst40, cst41, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
     cstICMSOutraUF, cstICMSSN, cstPart10, cstPart90, cstRep41, cstRep60}};

constexpr TCodeTable<TnfDeterminacaoBaseIcms, 4> DeterminacaoBaseIcmsCodes{
    {"0", "1", "2", "3"}, Ordinals<TnfDeterminacaoBaseIcms, 4>()};
// Numbered differently from the table above: "4" is dbisMargemValorAgregado here, while
// dbiMargemValorAgregado is "0" there.
constexpr TCodeTable<TnfDeterminacaoBaseIcmsST, 6> DeterminacaoBaseIcmsSTCodes{
    {"0", "1", "2", "3", "4", "5"}, Ordinals<TnfDeterminacaoBaseIcmsST, 6>()};
// The codes run one ahead of the ordinals up to "12" and then jump: "16" is at position 12
// (mdiOlimpiadaRio2016) and "90" at position 13 (mdiSolicitadoFisco). A cast from the number to
// the enum would give wrong values.
constexpr TCodeTable<TnfMotivoDesoneracaoICMS, 14> MotivoDesoneracaoCodes{
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "90"},
    Ordinals<TnfMotivoDesoneracaoICMS, 14>()};
// Follows the enum, which puts 00, 49, 50 and 99 before the rest. Sorting the codes would break
// the pairs: "99" has to stay at position 3, where ipi99 is.
constexpr TCodeTable<TnfCstIpi, 14> CSTIPICodes{
    {"00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"},
    Ordinals<TnfCstIpi, 14>()};

// One list serves PIS and COFINS, because both enums declare the same situations in the same
// order. "49" is at position 9, which is pis49 in one and cof49 in the other. A code added here
// needs a value at the same place in both enums.
constexpr std::array<const char*, 33> PISCOFINSCodigos{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50",
    "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64",
    "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"};
constexpr TCodeTable<TnfCstPis, 33> CSTPISCodes{PISCOFINSCodigos, Ordinals<TnfCstPis, 33>()};
constexpr TCodeTable<TnfCstCofins, 33> CSTCOFINSCodes{PISCOFINSCodigos,
                                                      Ordinals<TnfCstCofins, 33>()};

constexpr TCodeTable<TnfISSQNcSitTrib, 5> ISSQNcSitTribCodes{{"", "N", "R", "S", "I"},
                                                             Ordinals<TnfISSQNcSitTrib, 5>()};
// RTISSNenhum has the code "0" but is declared last, with ordinal 6, so the values are spelt out.
// Ordinals would pair "0" with RTISSMicroempresaMunicipal.
constexpr TCodeTable<TnfRegTribISSQN, 7> RegTribISSQNCodes{
    {"0", "1", "2", "3", "4", "5", "6"},
    {RTISSNenhum, RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais,
     RTISSCooperativa, RTISSMEI, RTISSMEEPP}};
constexpr TCodeTable<TnfindISS, 7> IndicadorISSCodes{{"1", "2", "3", "4", "5", "6", "7"},
                                                     Ordinals<TnfindISS, 7>()};
// iiSim has ordinal 0 and code "1", iiNao ordinal 1 and code "2", so neither the ordinal nor a
// bool can be written directly.
constexpr TCodeTable<TnfindIncentivo, 2> IndicadorIncentivoCodes{{"1", "2"},
                                                                 Ordinals<TnfindIncentivo, 2>()};

// A numbered text table: the listed text, or the number's text followed by the fallback word.
std::string DescricaoNumerada(const std::map<int, const char*>& textos, int codigo,
                              const std::string& textoDoCodigo, const char* fallback) {
    // The text of the code comes beside the number so that the fallback can show what the document
    // held, even when that is no number. No separator is added: 5 with the word NÃO DEFINIDO gives
    // "5NÃO DEFINIDO".
    const auto found = textos.find(codigo);
    if (found != textos.end())
        return found->second;
    return textoDoCodigo + fallback;
}

} // namespace

std::string OrigemMercadoriaParaCodigo(TnfOrigemMercadoria value) {
    return ToCode(OrigemMercadoriaCodes, value);
}
TnfOrigemMercadoria CodigoParaOrigemMercadoria(bool& ok, const std::string& code) {
    return FromCode(ok, code, OrigemMercadoriaCodes);
}
std::string CSOSNParaCodigo(TnfCSOSNIcms value) {
    return ToCode(CSOSNEscrita, value);
}
TnfCSOSNIcms CodigoParaCSOSN(bool& ok, const std::string& code) {
    return FromCode(ok, code, CSOSNLeitura);
}
std::string CSTICMSParaCodigo(TnfCSTIcms value) {
    return ToCode(CSTICMSEscrita, value);
}
TnfCSTIcms CodigoParaCSTICMS(bool& ok, const std::string& code) {
    return FromCode(ok, code, CSTICMSLeitura);
}
std::string DeterminacaoBaseIcmsParaCodigo(TnfDeterminacaoBaseIcms value) {
    return ToCode(DeterminacaoBaseIcmsCodes, value);
}
TnfDeterminacaoBaseIcms CodigoParaDeterminacaoBaseIcms(bool& ok, const std::string& code) {
    return FromCode(ok, code, DeterminacaoBaseIcmsCodes);
}
std::string DeterminacaoBaseIcmsSTParaCodigo(TnfDeterminacaoBaseIcmsST value) {
    return ToCode(DeterminacaoBaseIcmsSTCodes, value);
}
TnfDeterminacaoBaseIcmsST CodigoParaDeterminacaoBaseIcmsST(bool& ok, const std::string& code) {
    return FromCode(ok, code, DeterminacaoBaseIcmsSTCodes);
}
std::string MotivoDesoneracaoICMSParaCodigo(TnfMotivoDesoneracaoICMS value) {
    return ToCode(MotivoDesoneracaoCodes, value);
}
TnfMotivoDesoneracaoICMS CodigoParaMotivoDesoneracaoICMS(bool& ok, const std::string& code) {
    return FromCode(ok, code, MotivoDesoneracaoCodes);
}
std::string CSTIPIParaCodigo(TnfCstIpi value) {
    return ToCode(CSTIPICodes, value);
}
TnfCstIpi CodigoParaCSTIPI(bool& ok, const std::string& code) {
    return FromCode(ok, code, CSTIPICodes);
}
std::string CSTPISParaCodigo(TnfCstPis value) {
    return ToCode(CSTPISCodes, value);
}
TnfCstPis CodigoParaCSTPIS(bool& ok, const std::string& code) {
    return FromCode(ok, code, CSTPISCodes);
}
std::string CSTCOFINSParaCodigo(TnfCstCofins value) {
    return ToCode(CSTCOFINSCodes, value);
}
TnfCstCofins CodigoParaCSTCOFINS(bool& ok, const std::string& code) {
    return FromCode(ok, code, CSTCOFINSCodes);
}
std::string ISSQNcSitTribParaCodigo(TnfISSQNcSitTrib value) {
    return ToCode(ISSQNcSitTribCodes, value);
}
TnfISSQNcSitTrib CodigoParaISSQNcSitTrib(bool& ok, const std::string& code) {
    return FromCode(ok, code, ISSQNcSitTribCodes);
}
std::string RegTribISSQNParaCodigo(TnfRegTribISSQN value) {
    return ToCode(RegTribISSQNCodes, value);
}
TnfRegTribISSQN CodigoParaRegTribISSQN(bool& ok, const std::string& code) {
    return FromCode(ok, code, RegTribISSQNCodes);
}
std::string IndicadorISSParaCodigo(TnfindISS value) {
    return ToCode(IndicadorISSCodes, value);
}
TnfindISS CodigoParaIndicadorISS(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorISSCodes);
}
std::string IndicadorIncentivoParaCodigo(TnfindIncentivo value) {
    return ToCode(IndicadorIncentivoCodes, value);
}
TnfindIncentivo CodigoParaIndicadorIncentivo(bool& ok, const std::string& code) {
    return FromCode(ok, code, IndicadorIncentivoCodes);
}

// The map is built on the first call and kept; C++ runs that initialisation once even with several
// threads. The keys jump from 4 to 9, so 5 to 8 take the fallback.
std::string RestricaoVeiculoParaDescricao(int tpRest) {
    static const std::map<int, const char*> textos{{0, "0-NÃO HÁ"},
                                                   {1, "1-ALIENAÇÃO FIDUCIÁRIA"},
                                                   {2, "2-RESERVA DE DOMICÍLIO"},
                                                   {3, "3-RESERVA DE DOMÍNIO"},
                                                   {4, "4-PENHOR DE VEÍCULOS"},
                                                   {9, "9-OUTRAS"}};
    return DescricaoNumerada(textos, tpRest, IntToStr(tpRest), "NÃO DEFINIDO");
}

// Text that is no number becomes 0, which must stay out of the map so that it reaches the
// fallback. The lookup is by number, so "3" and "03" both give "03-BEGE", while the fallback keeps
// the spelling received: "20" gives "20NÃO DEFINIDA".
std::string CorDENATRANParaDescricao(const std::string& cCorDENATRAN) {
    static const std::map<int, const char*> textos{
        {1, "01-AMARELO"}, {2, "02-AZUL"},    {3, "03-BEGE"},      {4, "04-BRANCA"},
        {5, "05-CINZA"},   {6, "06-DOURADA"}, {7, "07-GRENÁ"},     {8, "08-LARANJA"},
        {9, "09-MARROM"},  {10, "10-PRATA"},  {11, "11-PRETA"},    {12, "12-ROSA"},
        {13, "13-ROXA"},   {14, "14-VERDE"},  {15, "15-VERMELHA"}, {16, "16-FANTASIA"}};
    return DescricaoNumerada(textos, StrToIntDef(cCorDENATRAN, 0), cCorDENATRAN, "NÃO DEFINIDA");
}

// The digit is part of each text and not derived from the enum, so the order of the enum does not
// matter here. A value outside the three cases gives an empty text, not a fallback word.
std::string CondicaoVeiculoParaDescricao(TnfCondicaoVeiculo condVeic) {
    switch (condVeic) {
    case cvAcabado:
        return "1-ACABADO";
    case cvInacabado:
        return "2-INACABADO";
    case cvSemiAcabado:
        return "3-SEMI-ACABADO";
    }
    return "";
}

// The comparison is exact, so a lower-case "r" and an empty text both reach the last return.
// Unlike the numbered tables, this fallback leaves out the code received.
std::string CondicaoVINParaDescricao(const std::string& VIN) {
    if (VIN == "R")
        return "R-REMARCADO";
    if (VIN == "N")
        return "N-NORMAL";
    return "NÃO DEFINIDA";
}

// Known numbers print with two digits from the map, unknown ones as IntToStr writes them: 5 gives
// "05-TRAÇÃO" and 8 gives "8NÃO DEFINIDA".
std::string EspecieVeiculoParaDescricao(int espVeic) {
    static const std::map<int, const char*> textos{
        {1, "01-PASSAGEIRO"}, {2, "02-CARGA"},    {3, "03-MISTO"},  {4, "04-CORRIDA"},
        {5, "05-TRAÇÃO"},     {6, "06-ESPECIAL"}, {7, "07-COLEÇÃO"}};
    return DescricaoNumerada(textos, espVeic, IntToStr(espVeic), "NÃO DEFINIDA");
}

std::string TipoVeiculoParaDescricao(int tpVeic) {
    static const std::map<int, const char*> textos{{1, "01-BICICLETA"},
                                                   {2, "02-CICLOMOTOR"},
                                                   {3, "03-MOTONETA"},
                                                   {4, "04-MOTOCICLETA"},
                                                   {5, "05-TRICICLO"},
                                                   {6, "06-AUTOMÓVEL"},
                                                   {7, "07-MICROONIBUS"},
                                                   {8, "08-ONIBUS"},
                                                   {9, "09-BONDE"},
                                                   {10, "10-REBOQUE"},
                                                   {11, "11-SEMI-REBOQUE"},
                                                   {12, "12-CHARRETE"},
                                                   {13, "13-CAMIONETA"},
                                                   {14, "14-CAMINHÃO"},
                                                   {15, "15-CARROÇA"},
                                                   {16, "16-CARRO DE MÃO"},
                                                   {17, "17-CAMINHÃO TRATOR"},
                                                   {18, "18-TRATOR DE RODAS"},
                                                   {19, "19-TRATOR DE ESTEIRAS"},
                                                   {20, "20-TRATOR MISTO"},
                                                   {21, "21-QUADRICICLO"},
                                                   {22, "22-CHASSI/PLATAFORMA"},
                                                   {23, "23-CAMINHONETE"},
                                                   {24, "24-SIDE-CAR"},
                                                   {25, "25-UTILITÁRIO"},
                                                   {26, "26-MOTOR-CASA"}};
    return DescricaoNumerada(textos, tpVeic, IntToStr(tpVeic), "NÃO DEFINIDO");
}

// Falls back as the colour lookup does: a code such as "X" becomes 0, finds no entry and prints as
// "XNÃO DEFINIDO". An empty code leaves just the fallback word.
std::string CombustivelVeiculoParaDescricao(const std::string& tpComb) {
    static const std::map<int, const char*> textos{{1, "01-ÁLCOOL"},
                                                   {2, "02-GASOLINA"},
                                                   {3, "03-DIESEL"},
                                                   {4, "04-GASOGÊNIO"},
                                                   {5, "05-GÁS METANO"},
                                                   {6, "06-ELETRICO/F INTERNA"},
                                                   {7, "07-ELETRICO/F EXTERNA"},
                                                   {8, "08-GASOLINA/GNC"},
                                                   {9, "09-ÁLCOOL/GNC"},
                                                   {10, "10-DIESEL / GNC"},
                                                   {11, "11-VIDE CAMPO OBSERVAÇÃO"},
                                                   {12, "12-ÁLCOOL/GNV"},
                                                   {13, "13-GASOLINA/GNV"},
                                                   {14, "14-DIESEL/GNV"},
                                                   {15, "15-GÁS NATURAL VEICULAR"},
                                                   {16, "16-ÁLCOOL/GASOLINA"},
                                                   {17, "17-GASOLINA/ÁLCOOL/GNV"},
                                                   {18, "18-GASOLINA/ELÉTRICO"}};
    return DescricaoNumerada(textos, StrToIntDef(tpComb, 0), tpComb, "NÃO DEFINIDO");
}

std::string TipoOperacaoVeiculoParaDescricao(TnfTipoOperacao tpOp) {
    switch (tpOp) {
    case toVendaConcessionaria:
        return "1-VENDA CONCESSIONÁRIA";
    case toFaturamentoDireto:
        return "2-FAT. DIRETO CONS. FINAL";
    case toVendaDireta:
        return "3-VENDA DIRETA";
    case toOutros:
        return "0-OUTROS";
    }
    return "";
}

std::string TipoArmaParaDescricao(TnfTipoArma tpArma) {
    switch (tpArma) {
    case taUsoPermitido:
        return "0-USO PERMITIDO";
    case taUsoRestrito:
        return "1-USO RESTRITO";
    }
    return "";
}

std::string ModalidadeFreteParaDescricao(TnfModalidadeFrete modFrete, TnfVersaoDF versao) {
    // Only the first two texts depend on the layout, and the test is for ve400 exactly, so every
    // other version prints the EMITENTE and DEST/REM wording. mfContaDestinatario gives "1 -
    // DESTINATARIO" under ve400 and "1 - DEST/REM" otherwise. A further layout that shares the
    // ve400 wording has to be added to this test.
    const bool layout4 = versao == ve400;
    switch (modFrete) {
    case mfContaEmitente:
        return layout4 ? "0 - REMETENTE" : "0 - EMITENTE";
    case mfContaDestinatario:
        return layout4 ? "1 - DESTINATARIO" : "1 - DEST/REM";
    case mfContaTerceiros:
        return "2 - TERCEIROS";
    case mfProprioRemetente:
        return "3 - PROP/REMT";
    case mfProprioDestinatario:
        return "4 - PROP/DEST";
    case mfSemFrete:
        return "9 - SEM FRETE";
    }
    return "";
}
