/*
 * Exercises the NF-e component through its public calls: QR code and consultation addresses,
 * contingency keys, status and schema classification, links to printer and mail objects, and
 * service look-ups. The QR code tests share a fixture that loads a small services table, a CSC and
 * a fixed time zone, then compare whole addresses, hash included, so a change in field order or
 * letter case shows up. The remaining tests build their own objects and set just the configuration
 * they need. Errors are compared by exact text, or by the phrase that marks an unsupported
 * operation. Link tests connect, move and destroy partners and read both pointers back.
 */
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfNFe.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Keys with valid check digits: SP, model 65, emission type 1 (online) and 9 (off-line),
// and RJ online.
const std::string ChaveSPOnline = "35180511222333000181650010000001231123456787";
// The 35th digit is the emission type: 9 here, 1 in the online keys. It decides whether a version
// 2 QR code carries the extra day, total and digest fields.
const std::string ChaveSPOffline = "35180511222333000181650010000001239123456782";
const std::string ChaveRJ = "33180511222333000181650010000001241876543213";
// The QR code carries this text as the hex of its characters, without decoding the Base64 first:
// "Z" becomes 5a, "m" becomes 6d, and the 16 characters give 32 hex digits.
const std::string Digest = "Zm9vYmFyQmF6PQ==";
const std::string CSC = "ABCDEF123456";

// The gaps in this table are deliberate inputs. São Paulo lists a plain entry and a 1.00 entry but
// no 2.00, so a version 2 request has to settle for 1.00. Rio has its own QR code address but no
// consultation address, so that look-up follows Usar into a section that is empty and ends in an
// error.
const char* const TabelaQR = "[NFCe_SP_P]\n"
                             "URL-QRCode=https://qr.sp.example/v1\n"
                             "URL-QRCode_1.00=https://qr.sp.example/qrcode\n"
                             "URL-ConsultaNFCe=https://sp.example/consulta\n"
                             "URL-ConsultaNFCe_1.00=https://sp.example/consulta1\n"
                             "[NFCe_RJ_H]\n"
                             "Usar=NFCe_SVRS_H\n"
                             "URL-QRCode=http://qr.rj.example/consulta?tipo=1\n"
                             "[NFCe_SVRS_H]\n";

// Splits on line feeds and keeps empty lines. A text that ends in a line feed yields a last empty
// line, so the nine lines of TabelaQR come back as ten entries, and an empty text gives one empty
// entry.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    size_t inicio = 0;
    // The comparison includes equality so that the piece after a final line feed is still added;
    // substr accepts a start equal to the size and returns an empty string.
    while (inicio <= texto.size()) {
        const size_t fim = texto.find('\n', inicio);
        linhas.push_back(
            texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
        if (fim == std::string::npos) {
            break;
        }
        inicio = fim + 1;
    }
    return linhas;
}

// Googletest builds a new fixture object for each test, so a test may replace the services table
// or the CSC in nfe without affecting the next one.
class QRCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The version 1 QR code contains the issue time with its offset, and that text is hashed.
        // Without a fixed -03:00 the expected values would depend on the zone of the machine that
        // runs the tests.
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        ConfiguracaoFusoHorario().SetTimeZoneStr("-03:00");
        nfe.Configuracoes().WebServices().SetParams(Linhas(TabelaQR));
        nfe.Configuracoes().Geral().SetCSC(CSC);
        nfe.Configuracoes().Geral().SetIdCSC("1");
    }
    // The time zone setting lives outside the fixture object, so the detection mode has to be put
    // back for the tests that run afterwards.
    void TearDown() override { ConfiguracaoFusoHorario().SetModoDeteccao(tzSistema); }

    // Holds issue time, total, ICMS and digest constant, so the results differ just by state,
    // environment, key, recipient, layout version and the configuration. versao is the layout
    // version: 4.0 leads to a version 2 QR code and 3.10 to a version 1 code.
    std::string QR(int cUF, TnfTipoAmbiente ambiente, const std::string& chave,
                   const std::string& dest, double versao) {
        return nfe.GetURLQRCode(
            cUF, ambiente, chave, dest, EncodeDateTime(2018, 5, 10, 14, 30, 0, 0),
            Currency::FromDecimalText("25.50"), Currency::FromDecimalText("3.06"), Digest, versao);
    }

    TIpeNFe nfe;
};

// The expected hashes were computed with sha1sum over the text + IdToken + CSC.
TEST_F(QRCodeTest, Version2OnlineUsesTheHighestListedVersionAndAnUpperCaseHash) {
    // After the key come QR code version 2, environment 1, the CSC identifier without zero
    // padding, and the hash. The address is the 1.00 entry, the highest one not above 2.00.
    EXPECT_EQ(QR(35, taProducao, ChaveSPOnline, "", 4.0),
              "https://qr.sp.example/qrcode?p=" + ChaveSPOnline +
                  "|2|1|1|E817EC338D3224174BF93630C2A76D341E34C0A2");
}

TEST_F(QRCodeTest, Version2AddressThatAlreadyEndsInTheParameterGetsItOnce) {
    // This replaces the fixture's table. The expected hash equals the one in the previous test
    // although the address differs, which shows that the address is not part of the hashed text.
    nfe.Configuracoes().WebServices().SetParams(
        {"[NFCe_PR_P]", "URL-QRCode_2.00=https://qr.pr.example/qrcode?p="});
    EXPECT_EQ(QR(41, taProducao, ChaveSPOnline, "", 4.0),
              "https://qr.pr.example/qrcode?p=" + ChaveSPOnline +
                  "|2|1|1|E817EC338D3224174BF93630C2A76D341E34C0A2");
}

TEST_F(QRCodeTest, Version2OfflineAddsDayTotalAndLowerCaseDigestForSaoPaulo) {
    // Off-line emission puts three fields between the environment and the CSC identifier: day 10
    // from 2018-05-10, the total 25.50, and the digest in hex. The hash stays in upper case even
    // though the digest is in lower case here.
    EXPECT_EQ(QR(35, taProducao, ChaveSPOffline, "", 4.0),
              "https://qr.sp.example/qrcode?p=" + ChaveSPOffline +
                  "|2|1|10|25.50|5a6d3976596d4679516d463650513d3d|1|"
                  "BB32E96B7C6B174E1BCF23D31FA271EFC17FCAFF");
}

TEST_F(QRCodeTest, Version1QueryFormWithRecipientAndAnAddressThatHasAQuestionMark) {
    // The address already holds "?tipo=1", so the parameters are joined with "&" instead of a
    // second "?". The blanks around the recipient are trimmed, the identifier "1" is padded to
    // 000001, and dhEmi is the hex of "2018-05-10T14:30:00-03:00", starting with 32303138 for
    // "2018".
    EXPECT_EQ(QR(33, taHomologacao, ChaveRJ, " 12345678909 ", 3.10),
              "http://qr.rj.example/consulta?tipo=1&chNFe=" + ChaveRJ +
                  "&nVersao=100&tpAmb=2&cDest=12345678909"
                  "&dhEmi=323031382D30352D31305431343A33303A30302D30333A3030"
                  "&vNF=25.50&vICMS=3.06&digVal=5A6D3976596D4679516D463650513D3D"
                  "&cIdToken=000001&cHashQRCode=7713A99159E0914BDEF724602E366E8A45DC246D");
}

TEST_F(QRCodeTest, Version1WithoutRecipientHasNoDestAndLowerCaseHexForSaoPaulo) {
    // The plain URL-QRCode entry is chosen here, not the 1.00 one, because layout 3.10 is looked
    // up as version 0 while the text still says nVersao=100. With no recipient, cDest is left out
    // entirely instead of being sent empty.
    EXPECT_EQ(QR(35, taProducao, ChaveSPOnline, "", 3.10),
              "https://qr.sp.example/v1?chNFe=" + ChaveSPOnline +
                  "&nVersao=100&tpAmb=1"
                  "&dhEmi=323031382d30352d31305431343a33303a30302d30333a3030"
                  "&vNF=25.50&vICMS=3.06&digVal=5a6d3976596d4679516d463650513d3d"
                  "&cIdToken=000001&cHashQRCode=58ADDF7A4A2A2F37699033F7E4785A28F82C6950");
}

TEST_F(QRCodeTest, EmptyCSCHashesWithTheFallbackTokenWhoseConstantIsASetting) {
    nfe.Configuracoes().Geral().SetCSC("");
    EXPECT_EQ(nfe.Configuracoes().Geral().ConstanteTokenCSC(), "93");
    const std::string prefixo = "https://qr.sp.example/qrcode?p=" + ChaveSPOnline + "|2|1|1|";
    EXPECT_EQ(QR(35, taProducao, ChaveSPOnline, "", 4.0),
              prefixo + "D944D44A7F987E28E7CC48FF704F7D3E20890CC0");
    // Nothing but the constant changes between the two calls. The prefix stays equal and the hash
    // differs, so the constant must enter the token that is hashed.
    nfe.Configuracoes().Geral().SetConstanteTokenCSC("77");
    EXPECT_EQ(QR(35, taProducao, ChaveSPOnline, "", 4.0),
              prefixo + "EF65742C41C41B31578597A86EF88567DF173F90");
}

TEST_F(QRCodeTest, ConsultationAddressFollowsTheQRCodeVersion) {
    // The argument is the layout version, not the QR code version. Layout 4.0 maps to 2 and finds
    // the 1.00 entry; 3.10 maps to 0 and takes the plain entry.
    EXPECT_EQ(nfe.GetURLConsultaNFCe(35, taProducao, 4.0), "https://sp.example/consulta1");
    EXPECT_EQ(nfe.GetURLConsultaNFCe(35, taProducao, 3.10), "https://sp.example/consulta");
}

TEST_F(QRCodeTest, ServicesTableErrorsReachTheCaller) {
    try {
        // The Rio section has no consultation address, so the search moves to the section named by
        // Usar. The error therefore names NFCe_SVRS_H, where the search ended, and gives the entry
        // name without a version.
        nfe.GetURLConsultaNFCe(33, taHomologacao, 4.0);
        // FAIL records the failure and returns from the test; it does not throw by default, so the
        // catch below cannot swallow it.
        FAIL() << "no error";
    } catch (const EIpeDFeException& e) {
        EXPECT_EQ(e.Message(), "URL para o serviço \"URL-ConsultaNFCe\" não encontrada na sessão "
                               "\"NFCe_SVRS_H\" no arquivo \"IpeNFeServicos\"");
    }
}

TEST(IpeNFeBuiltInTable, SaoPauloQRCodeComesFromTheGeneratedTable) {
    TIpeNFe nfe;
    // Pointing the replacement file somewhere empty keeps a stray file out of the test.
    nfe.Configuracoes().Arquivos().SetIniServicos("/nonexistent/IpeNFeServicos.ini");
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 2.0),
              "https://www.nfce.fazenda.sp.gov.br/qrcode");
    // São Paulo has different addresses for the two versions, so asking for 1.0 must not return
    // the newer one.
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 1.0),
              "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx");
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "PR", taProducao, "URL-QRCode", 2.0),
              "http://www.fazenda.pr.gov.br/nfce/qrcode");
}

TEST(IpeNFeQRVersion, OnlyLayout400GivesVersion2) {
    TIpeNFe nfe;
    // The layout decides the result and the requested QR code version does not: asking for veqr100
    // under 3.10 or 2.00 gives veqr000, and asking for veqr000 under 4.00 gives veqr200.
    EXPECT_EQ(nfe.AjustarVersaoQRCode(veqr100, ve310), veqr000);
    EXPECT_EQ(nfe.AjustarVersaoQRCode(veqr000, ve400), veqr200);
    EXPECT_EQ(nfe.AjustarVersaoQRCode(veqr100, ve200), veqr000);
}

// Contingency key ------------------------------------------------------------------------

TEST(IpeNFeContingencia, KeyOfADomesticSale) {
    TIpeNFe nfe;
    TNFe doc;
    doc.Ide.tpNF = tnSaida;
    doc.Ide.tpEmis = teContingencia;
    doc.Ide.dEmi = EncodeDate(2018, 5, 10);
    doc.Dest.EnderDest.UF = "SP";
    doc.Dest.EnderDest.cMun = 3550308;
    doc.Emit.EnderEmit.cMun = 4106902;
    doc.Dest.CNPJCPF = " 12345678909 ";
    doc.Total.ICMSTot.vNF = Currency::FromDecimalText("25.50");
    doc.Total.ICMSTot.vICMS = Currency::FromDecimalText("3.06");
    // The 36 digits read as state 35, emission type 2, recipient padded to 00012345678909, total
    // in cents 00000000002550, ICMS flags 1 and 2, day 10, and check digit 5. Weights 2 to 9 from
    // the right sum to 446, which leaves 6 modulo 11, and 11 - 6 = 5.
    EXPECT_EQ(nfe.GerarChaveContingencia(doc), "352000123456789090000000000255012105");

    // For an outgoing note the state came from the recipient's municipality, 3550308. An incoming
    // note takes the first two digits of 4106902 instead.
    doc.Ide.tpNF = tnEntrada; // the issuer's municipality gives the state
    EXPECT_EQ(nfe.GerarChaveContingencia(doc).substr(0, 2), "41");
}

TEST(IpeNFeContingencia, ExportRecipientAndNegativeICMS) {
    TIpeNFe nfe;
    TNFe doc;
    doc.Ide.tpNF = tnSaida;
    doc.Ide.tpEmis = teNormal;
    doc.Ide.dEmi = EncodeDate(2018, 5, 5);
    doc.Dest.EnderDest.UF = "EX";
    doc.Dest.CNPJCPF = "99999999999999";
    doc.Total.ICMSTot.vNF = Currency(100);
    doc.Total.ICMSTot.vICMS = Currency::FromDecimalText("-0.01");
    // A recipient in "EX" gets state code 99 and a zeroed document, even though one was filled in.
    // Emission type teNormal is written as 0, and an ICMS of -0.01 still sets the first flag to 1,
    // so the flag tests for a value other than zero. The weighted sum is 88, a multiple of 11,
    // which gives check digit 0.
    EXPECT_EQ(nfe.GerarChaveContingencia(doc), "990000000000000000000000001000012050");
}

// Component ---------------------------------------------------------------------------------

TEST(IpeNFeComponente, MadeWithoutOwnerWithItsDefaults) {
    TIpeNFe nfe;
    EXPECT_EQ(nfe.Owner(), nullptr);
    EXPECT_EQ(nfe.About(), "IpeNFe Ver: 2.0.0a");
    EXPECT_EQ(nfe.Status(), stIdle);
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFe");
    nfe.Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFCe");
    EXPECT_EQ(nfe.NotasFiscais().Count(), 0);
    // The list of notes keeps a reference back to its component, and this must be the same object,
    // not a copy.
    EXPECT_EQ(&nfe.NotasFiscais().IpeNFe(), &nfe);
    EXPECT_EQ(nfe.GetNameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
}

TEST(IpeNFeComponente, StatusCodes) {
    TIpeNFe nfe;
    // The streamed code after each expectation tells which value failed, since the loop itself
    // would not show it.
    for (int c : {100, 110, 150, 301, 302, 303}) {
        EXPECT_TRUE(nfe.CstatConfirmada(c)) << c;
        EXPECT_TRUE(nfe.CstatProcessado(c)) << c;
    }
    for (int c : {101, 151, 155}) {
        EXPECT_TRUE(nfe.CstatCancelada(c)) << c;
        EXPECT_FALSE(nfe.CstatConfirmada(c)) << c;
    }
    EXPECT_FALSE(nfe.CstatConfirmada(204));
    // For NFC-e under 3.10 the answer depends on the state: 35 is accepted and 13 is not. Under
    // 4.00 state 13 is accepted too, while NF-e 2.00 is refused even for 35.
    EXPECT_TRUE(nfe.EhAutorizacao(ve310, moNFCe, 35));
    EXPECT_FALSE(nfe.EhAutorizacao(ve310, moNFCe, 13));
    EXPECT_TRUE(nfe.EhAutorizacao(ve400, moNFCe, 13));
    EXPECT_FALSE(nfe.EhAutorizacao(ve200, moNFe, 35));
}

TEST(IpeNFeComponente, IdentificaSchema) {
    TIpeNFe nfe;
    struct Caso {
        const char* xml;
        TSchemaNFe esperado;
    };
    // Notes, cancellations and number voiding are told apart by their inner element. Events share
    // infEvento, so tpEvento decides, with blanks around the code ignored. Unrecognised content
    // falls back to schNfe instead of raising an error.
    const Caso casos[] = {
        {"<NFe><infNFe Id=\"x\">", schNfe},
        {"<infCanc>", schcancNFe},
        {"<infInut>", schInutNFe},
        {"<infEvento><tpEvento> 110111 </tpEvento>", schEnvEventoCancNFe},
        {"<infEvento><tpEvento>210240</tpEvento>", schEnvConfRecebto},
        {"<infEvento><tpEvento>110140</tpEvento>", schEnvEPEC},
        {"<infEvento><tpEvento>110110</tpEvento>", schEnvCCe},
        {"<outro/>", schNfe},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(nfe.IdentificaSchema(caso.xml), caso.esperado) << caso.xml;
    }
}

// Operations off the printing road make their cheap checks, then say they are unsupported.
TEST(IpeNFeComponente, OperationsOffThePrintingRoad) {
    TIpeNFe nfe;
    // Runs an operation and returns its error text. An operation that does not raise yields "no
    // error", which matches none of the expected texts, so a missing exception fails the
    // comparison. Another exception type escapes and fails the test.
    auto mensagem = [](auto&& operacao) {
        try {
            operacao();
        } catch (const EIpeDFeException& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(mensagem([&] { nfe.Enviar(1); }), "ERRO: Nenhuma NF-e adicionada ao Lote");
    EXPECT_EQ(mensagem([&] { nfe.Cancelamento("justificativa"); }),
              "ERRO: Nenhuma Nota Fiscal Eletrônica Informada!");
    EXPECT_EQ(mensagem([&] { nfe.Consultar(); }),
              "ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
    EXPECT_EQ(mensagem([&] { nfe.EnviarEvento(1); }), "ERRO: Nenhum Evento adicionado ao Lote");
    EXPECT_EQ(mensagem([&] { nfe.ConsultaNFeDest("", 0, 0, ""); }),
              "Após 02/05/2017 o Web Service ConsultaNFeDest foi desativado pela SEFAZ.\r"
              "Favor utilizar o método DistribuicaoDFe.");
    EXPECT_EQ(mensagem([&] { nfe.ImprimirEvento(); }), "Componente DANFE não associado.");
    EXPECT_EQ(mensagem([&] { nfe.EnviarEmail("a@b.c", "x"); }), "Componente IpeMail não associado");
    // The failed calls above must leave the component idle; a status set before a check and not
    // restored would show here.
    EXPECT_EQ(nfe.Status(), stIdle);

    const std::string naoSuportado = "Operação não suportada por este sistema: ";
    // These calls pass the cheap checks, for instance because a key is given, and so reach the
    // unsupported error. Just the common phrase is searched for, as the rest of the message may
    // vary by operation.
    for (const std::string& m : {mensagem([&] { nfe.Consultar("3518"); }),
                                 mensagem([&] { nfe.Inutilizar("1", "j", 18, 1, 1, 2); }),
                                 mensagem([&] { nfe.DistribuicaoDFePorChaveNFe(35, "1", "2"); }),
                                 mensagem([&] { nfe.AdministrarCSC("1", 1, 1, "x"); })}) {
        EXPECT_NE(m.find(naoSuportado), std::string::npos) << m;
    }
    TIpeMail mail;
    // With a mail component linked, EnviarEmail gets past the missing-component check seen earlier
    // and stops at the unsupported error.
    nfe.SetMAIL(&mail);
    EXPECT_NE(mensagem([&] { nfe.EnviarEmail("a@b.c", "x"); }).find(naoSuportado),
              std::string::npos);
    EXPECT_EQ(nfe.Status(), stIdle);
}

TEST(IpeNFeComponente, AHandledLogLetsTheCheckGoOn) {
    TIpeNFe nfe;
    std::vector<std::string> log;
    // Setting tratado to true marks the message as handled, so the component does not raise it as
    // an exception. The operation still does not go ahead: ConsultaNFeDest returns false.
    nfe.OnGerarLog = [&](const std::string& msg, bool& tratado) {
        log.push_back(msg);
        tratado = true;
    };
    EXPECT_FALSE(nfe.ConsultaNFeDest("", 0, 0, ""));
    nfe.ImprimirEvento(); // nothing printed, nothing raised
    // ASSERT is used because log[1] would be read out of range if a message were missing.
    ASSERT_EQ(log.size(), 2u);
    // The logged text starts with "ERRO: ", while the exception raised for the same condition
    // without a handler does not.
    EXPECT_EQ(log[1], "ERRO: Componente DANFE não associado.");
}

// DANFE link --------------------------------------------------------------------------------

class OutroComponente : public TComponent {};

// Either setter must update both pointers, and passing null to either one must clear both.
TEST(IpeNFeDANFELink, LinkingFromEitherSideSetsBoth) {
    TIpeNFe nfe;
    TIpeNFeDANFEClass danfe;
    nfe.SetDANFE(&danfe);
    EXPECT_EQ(danfe.IpeNFe(), &nfe);
    nfe.SetDANFE(nullptr);
    EXPECT_EQ(danfe.IpeNFe(), nullptr);
    danfe.SetIpeNFe(&nfe);
    EXPECT_EQ(nfe.DANFE(), &danfe);
    danfe.SetIpeNFe(nullptr);
    EXPECT_EQ(nfe.DANFE(), nullptr);
}

TEST(IpeNFeDANFELink, MovingAPrinterClearsItsPreviousComponent) {
    TIpeNFe primeiro, segundo;
    TIpeNFeDANFEClass danfe, outro;
    primeiro.SetDANFE(&danfe);
    // The printer can serve one component at a time, so linking it to segundo has to clear the
    // pointer in primeiro, which would otherwise go on using a printer that no longer refers to
    // it.
    segundo.SetDANFE(&danfe);
    EXPECT_EQ(primeiro.DANFE(), nullptr);
    EXPECT_EQ(segundo.DANFE(), &danfe);
    EXPECT_EQ(danfe.IpeNFe(), &segundo);

    outro.SetIpeNFe(&segundo); // the component takes another printer
    EXPECT_EQ(segundo.DANFE(), &outro);
    EXPECT_EQ(danfe.IpeNFe(), nullptr);
}

TEST(IpeNFeDANFELink, OnlyAnNFeComponentIsAccepted) {
    TIpeNFeDANFEClass danfe;
    // SetIpeNFe takes a general component and checks the type at run time, so this compiles and
    // fails when called. The refused object must not stay linked, as the last check shows.
    OutroComponente outro;
    try {
        danfe.SetIpeNFe(&outro);
        FAIL() << "no error";
    } catch (const EIpeNFeException& e) {
        EXPECT_EQ(e.Message(), "IpeDANFE.NFE deve ser do tipo TIpeNFe");
    }
    EXPECT_EQ(danfe.IpeNFe(), nullptr);
}

TEST(IpeNFeDANFELink, DestroyingEitherSideClearsTheOther) {
    auto nfe = std::make_unique<TIpeNFe>();
    auto danfe = std::make_unique<TIpeNFeDANFEClass>();
    nfe->SetDANFE(danfe.get());
    // Destroying the printer has to notify the component, or DANFE() would return a dangling
    // pointer. The second half links from the printer's side and destroys the component, to cover
    // the other direction.
    danfe.reset();
    EXPECT_EQ(nfe->DANFE(), nullptr);

    danfe = std::make_unique<TIpeNFeDANFEClass>();
    danfe->SetIpeNFe(nfe.get());
    nfe.reset();
    EXPECT_EQ(danfe->IpeNFe(), nullptr);
}

TEST(IpeNFeDANFELink, DestroyingAMailComponentClearsMAIL) {
    TIpeNFe nfe;
    auto mail = std::make_unique<TIpeMail>();
    nfe.SetMAIL(mail.get());
    EXPECT_EQ(nfe.MAIL(), mail.get());
    // The mail link is cleared in the same way: destroying the mail object resets the pointer held
    // by the component.
    mail.reset();
    EXPECT_EQ(nfe.MAIL(), nullptr);
}

} // namespace

namespace {

// Web-service look-ups of the component: model, state (or contingency environment) and
// layout version from the configuration, the version settled by the schema files.
TEST(IpeNFeServicos, LayoutLookUpWithTheSchemaVersion) {
    // The process id in the name keeps test runs in parallel from sharing or deleting each other's
    // directory.
    const std::filesystem::path schemas =
        std::filesystem::temp_directory_path() / ("nfe-schemas-" + std::to_string(::getpid()));
    std::filesystem::create_directories(schemas);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // look-up. Version 3.10 is the sole schema present although 4.00 is configured.
    std::ofstream(schemas / "consStatServ_v3.10.xsd") << "<xs:schema/>";

    TIpeNFe nfe;
    TConfiguracoesNFe& c = nfe.Configuracoes();
    c.Arquivos().SetPathSchemas(schemas.string());
    c.WebServices().SetUF("RS");
    c.Geral().SetVersaoDF(ve400);
    // The environment is not set in this test, and the expected addresses come from the sections
    // ending in _H.
    c.WebServices().SetParams({"[NFe_RS_H]", "NfeStatusServico_4.00=https://rs/status4",
                               "[NFe_SVC-AN_H]", "NfeStatusServico_4.00=https://svc-an/status4"});
    double versao = 0;
    std::string url, servico, soapAction;
    // Address and version are settled separately: the address comes from the 4.00 entry in the
    // table, while the version returned is 3.10, taken from the schema file name.
    nfe.LerServicoDeParams(LayNfeStatusServico, versao, url, servico, soapAction);
    EXPECT_EQ(url, "https://rs/status4");
    EXPECT_DOUBLE_EQ(versao, 3.1); // the highest schema file not above 4.00
    EXPECT_EQ(nfe.LerVersaoDeParams(LayNfeStatusServico), "3.10");

    // Contingency emission replaces the state in the section name, so NFe_SVC-AN_H is read instead
    // of NFe_RS_H, though the configured state is still RS.
    c.Geral().SetFormaEmissao(teSVCAN);
    nfe.LerServicoDeParams(LayNfeStatusServico, versao, url, servico, soapAction);
    EXPECT_EQ(url, "https://svc-an/status4");
    EXPECT_EQ(nfe.GerarNomeArqSchema(LayNfeStatusServico, 4.0),
              (schemas / "consStatServ_v3.10.xsd").string());

    // The error_code overload reports trouble without throwing, so a failed clean-up does not fail
    // the test.
    std::error_code ec;
    std::filesystem::remove_all(schemas, ec);
}

} // namespace
