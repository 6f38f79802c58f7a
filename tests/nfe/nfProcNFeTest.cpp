/*
 * Checks how the signature and protocol generators build their XML text: a Signature element from
 * its fields, and an nfeProc document that joins an NF-e with its protocol. The protocol can come
 * from a ready text, from the object's own fields, or from a receipt or situation reply on disk.
 * After GerarXML the tests compare the generated text, the fields filled in along the way and the
 * alerts. Input files live in a temporary folder per test, while the UTC offset and the time zone
 * detection mode are shared settings that must be put back after use.
 */
#include "nfe/nfProcNFe.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfSignature.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Serves both as the Id of the sample NF-e and as the key looked up in the replies. It begins with
// 35, the state code of São Paulo, which the offset test depends on.
const std::string Chave = "35190310203040000194650010000001231900001233";

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name is part of the folder name, so tests on this fixture can all write an
        // nfe.xml without seeing each other's files.
        Pasta = std::filesystem::temp_directory_path() /
                ("nfproc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Pasta);
    }
    void TearDown() override {
        std::filesystem::remove_all(Pasta);
        // The detection mode outlives the test that changes it. Restoring it here also covers a
        // test that an ASSERT ends early.
        ConfiguracaoFusoHorario().SetModoDeteccao(tzSistema);
    }
    std::string Gravar(const std::string& nome, const std::string& texto) {
        const auto caminho = Pasta / nome;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path reaches a reader.
        std::ofstream(caminho, std::ios::binary) << texto;
        return caminho.string();
    }
    std::filesystem::path Pasta;
};

TEST(Signature, WritesTheWholeElement) {
    TSignature s;
    s.URI = Chave;
    s.DigestValue = "d";
    ASSERT_TRUE(s.GerarXML());
    const std::string& xml = s.Gerador().ArquivoFormatoXML;
    EXPECT_TRUE(xml.starts_with("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
    // URI holds the bare key; the generator puts "#NFe" in front of it.
    EXPECT_NE(xml.find("<Reference URI=\"#NFe" + Chave + "\">"), std::string::npos);
    EXPECT_NE(xml.find("<DigestValue>d</DigestValue>"), std::string::npos);
    // A value that was not set is still written, as an empty pair of tags.
    EXPECT_NE(xml.find("<SignatureValue></SignatureValue>"), std::string::npos);
    EXPECT_TRUE(xml.ends_with("</X509Data></KeyInfo></Signature>"));

    TSignature copia;
    copia.Assign(s);
    EXPECT_EQ(copia.URI, Chave);
    EXPECT_EQ(copia.Gerador().ArquivoFormatoXML, "") << "the generator is not copied";
    copia.Clear();
    EXPECT_EQ(copia.DigestValue, "");
}

TEST(ProtocolDocument, GivenTextsAreJoinedWithoutFiles) {
    TProcNFe p;
    p.Versao = "4.00";
    // This text carries its own XML declaration. The expected result drops it, because a
    // declaration may stand only at the very start of a document and nfeProc brings its own.
    p.XML_NFe = "<?xml version=\"1.0\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/>"
                "</NFe>";
    p.XML_prot = "<protNFe versao=\"4.00\"><infProt/></protNFe>";
    // The path leads nowhere on purpose: if it were opened although the texts are given, the call
    // would fail.
    p.PathNFe = "/nonexistent/nfe.xml";
    ASSERT_TRUE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe><protNFe "
              "versao=\"4.00\"><infProt/></protNFe></nfeProc>");
}

TEST_F(TempDir, ProtocolFromTheFields) {
    // The receipt time below carries no zone, so the -03:00 expected for version 4.00 comes from
    // this setting of -180 minutes.
    SetLocalUtcOffsetMinutes(-180);
    const std::string nfe = Gravar("nfe.xml", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                              "<infNFe Id=\"NFe" +
                                                  Chave + "\"/></NFe>");
    // With no reply file, no protocol text and no number, there is nothing to build a protocol
    // from: one XR06 alert and false.
    TProcNFe semProtocolo;
    semProtocolo.PathNFe = nfe;
    EXPECT_FALSE(semProtocolo.GerarXML());
    ASSERT_EQ(semProtocolo.Gerador().ListaDeAlertas.size(), 1u);
    EXPECT_TRUE(semProtocolo.Gerador().ListaDeAlertas[0].starts_with("XR06"));

    for (const std::string versao : {"4.00", "2.00"}) {
        TProcNFe p;
        p.PathNFe = nfe;
        p.Versao = versao;
        p.nProt = "135190000000001";
        p.verAplic = "SP_NFE";
        p.cStat = 100;
        p.dhRecbto = EncodeDateTime(2019, 3, 1, 10, 21, 0, 0);
        ASSERT_TRUE(p.GerarXML());
        // The test never sets chNFe. It is filled from the Id in the NF-e file, without the "NFe"
        // prefix.
        EXPECT_EQ(p.chNFe, Chave);
        // Version 4.00 appends the UTC offset and 2.00 does not. The "<" after the seconds proves
        // that the closing tag follows at once, with no offset between.
        const std::string esperado =
            versao == "4.00" ? "2019-03-01T10:21:00-03:00" : "2019-03-01T10:21:00<";
        EXPECT_NE(p.XML_prot.find("<dhRecbto>" + esperado), std::string::npos) << p.XML_prot;
        EXPECT_NE(p.XML_prot.find("<infProt Id=\"ID135190000000001\">"), std::string::npos);
        EXPECT_NE(p.XML_prot.find("<tpAmb>1</tpAmb>"), std::string::npos);
        EXPECT_NE(p.Gerador().ArquivoFormatoXML.find("<cStat>100</cStat>"), std::string::npos);
    }
    TProcNFe comId;
    comId.PathNFe = nfe;
    // A number that already starts with "ID" must not get the prefix twice, whereas
    // 135190000000001 above becomes ID135190000000001.
    comId.nProt = "ID135";
    ASSERT_TRUE(comId.GerarXML());
    EXPECT_NE(comId.XML_prot.find("<infProt Id=\"ID135\">"), std::string::npos);
    // TearDown restores only the detection mode, so the offset has to be reset here or it would
    // reach later tests.
    ResetLocalUtcOffset();
}

TEST_F(TempDir, ProtocolFromAReceiptFile) {
    const std::string nfe =
        Gravar("nfe.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" + Chave + "\"/></NFe>");
    // The receipt holds two protocols and the wanted one comes second. Taking the first would give
    // the one for key 1, so this shows that the choice is made by key.
    const std::string recibo =
        Gravar("recibo.xml", "<retConsReciNFe><protNFe versao=\"4.00\"><infProt><chNFe>1</chNFe>"
                             "</infProt></protNFe><protNFe versao=\"4.00\"><infProt><chNFe>" +
                                 Chave +
                                 "</chNFe><nProt>999</nProt></infProt></protNFe></retConsReciNFe>");
    TProcNFe p;
    p.PathNFe = nfe;
    p.PathRetConsReciNFe = recibo;
    ASSERT_TRUE(p.GerarXML());
    EXPECT_EQ(p.nProt, "999");
    EXPECT_TRUE(p.XML_prot.starts_with("<protNFe versao=\"4.00\"><infProt><chNFe>" + Chave));

    // With both reply files named, neither is used: the call returns true but leaves the protocol
    // and the document empty. The result alone therefore does not tell a caller that XML was
    // produced.
    TProcNFe ambos;
    ambos.PathNFe = nfe;
    ambos.PathRetConsReciNFe = recibo;
    ambos.PathRetConsSitNFe = recibo;
    EXPECT_TRUE(ambos.GerarXML());
    EXPECT_EQ(ambos.XML_prot, "");
    EXPECT_EQ(ambos.Gerador().ArquivoFormatoXML, "");
}

TEST_F(TempDir, ProtocolFromASituationFile) {
    const std::string nfe =
        Gravar("nfe.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" + Chave + "\"/></NFe>");
    const std::string cabecalho = "<retConsSitNFe versao=\"4.00\"><tpAmb>1</tpAmb>"
                                  "<verAplic>SP_NFE_PL</verAplic><cStat>";
    // An authorised reply with a cancellation block as well. With status 100 the number must come
    // from protNFe, so 999 from infCanc may not appear in the result.
    const std::string autorizada =
        Gravar("autorizada.xml",
               cabecalho + "100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo><chNFe>" + Chave +
                   "</chNFe><protNFe versao=\"4.00\"><infProt><dhRecbto>2019-03-01T10:21:00-03:00"
                   "</dhRecbto><nProt>135190000000001</nProt><digVal>abc=</digVal></infProt>"
                   "</protNFe><infCanc><nProt>999</nProt></infCanc></retConsSitNFe>");
    // Here the status is 101, so date and number come from infCanc and 111 from protNFe is passed
    // over. The blanks around 101 do not hinder that choice, and they are written out as received.
    const std::string cancelada = Gravar(
        "cancelada.xml",
        cabecalho + " 101 </cStat><xMotivo>Cancelamento homologado</xMotivo><chNFe>" + Chave +
            "</chNFe><protNFe><infProt><nProt>111</nProt></infProt></protNFe><infCanc>"
            "<dhRecbto>2019-03-02T08:00:00-03:00</dhRecbto><nProt>135190000000002</nProt>"
            "</infCanc></retConsSitNFe>");
    // The protocol is rebuilt from single values rather than copied from the reply: the Id
    // attribute is added, and tpAmb, verAplic, cStat and xMotivo move in from the reply's top
    // level. The cancelled reply has no digest, hence the empty digVal.
    struct {
        std::string Arquivo;
        std::string Protocolo;
    } casos[] = {
        {autorizada, "<protNFe versao=\"4.00\"><infProt Id=\"ID135190000000001\"><tpAmb>1</tpAmb>"
                     "<verAplic>SP_NFE_PL</verAplic><chNFe>" +
                         Chave +
                         "</chNFe><dhRecbto>2019-03-01T10:21:00-03:00</dhRecbto>"
                         "<nProt>135190000000001</nProt><digVal>abc=</digVal><cStat>100</cStat>"
                         "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"},
        {cancelada, "<protNFe versao=\"4.00\"><infProt Id=\"ID135190000000002\"><tpAmb>1</tpAmb>"
                    "<verAplic>SP_NFE_PL</verAplic><chNFe>" +
                        Chave +
                        "</chNFe><dhRecbto>2019-03-02T08:00:00-03:00</dhRecbto>"
                        "<nProt>135190000000002</nProt><digVal></digVal><cStat> 101 </cStat>"
                        "<xMotivo>Cancelamento homologado</xMotivo></infProt></protNFe>"},
    };
    for (const auto& c : casos) {
        TProcNFe p;
        p.PathNFe = nfe;
        p.PathRetConsSitNFe = c.Arquivo;
        p.Versao = "4.00";
        ASSERT_TRUE(p.GerarXML()) << c.Arquivo;
        EXPECT_EQ(p.XML_prot, c.Protocolo);
        EXPECT_TRUE(p.Gerador().ArquivoFormatoXML.ends_with(c.Protocolo + "</nfeProc>"));
    }
}

TEST_F(TempDir, MissingFilesGiveAlertsAndFalse) {
    const std::string nfe =
        Gravar("nfe.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" + Chave + "\"/></NFe>");
    const std::string semChave = Gravar("semchave.xml", "<NFe xmlns=\"x\"><infNFe/></NFe>");
    const std::string ausente = (Pasta / "ausente.xml").string();
    // Each row spoils one input and names the start of the first alert. The last row's file
    // exists, but its infNFe has no Id to take the key from.
    struct {
        std::string NFe;
        std::string Recibo;
        std::string Situacao;
        std::string PrimeiroAlerta;
    } casos[] = {
        {ausente, "", "", "XR04"},
        {nfe, ausente, "", "XR06-PROTOCOLO"},
        {nfe, "", ausente, "XR06-SITUAÇÃO"},
        {semChave, "", "", "XR01-ID/NFE"},
    };
    for (const auto& c : casos) {
        TProcNFe p;
        p.PathNFe = c.NFe;
        p.PathRetConsReciNFe = c.Recibo;
        p.PathRetConsSitNFe = c.Situacao;
        // A number is given in each case, so the failure stems from the file or the key and not
        // from a lack of protocol data.
        p.nProt = "1";
        EXPECT_FALSE(p.GerarXML()) << c.PrimeiroAlerta;
        ASSERT_FALSE(p.Gerador().ListaDeAlertas.empty()) << c.PrimeiroAlerta;
        EXPECT_TRUE(p.Gerador().ListaDeAlertas[0].starts_with(c.PrimeiroAlerta))
            << p.Gerador().ListaDeAlertas[0];
        EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "");
    }
}

TEST_F(TempDir, ProtocolOffsetFollowsTheStateOfTheApplication) {
    // In this mode the offset follows a state instead of the machine's own zone.
    ConfiguracaoFusoHorario().SetModoDeteccao(tzNF);
    const std::string nfe =
        Gravar("nfe.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" + Chave + "\"/></NFe>");
    struct {
        const char* verAplic;
        const char* Fuso;
    } casos[] = {
        {"SP_NFE_PL", "-02:00"}, // summer time in Sao Paulo
        {"AM_NFE", "-04:00"},
        {"SVRS201801", "-02:00"}, // a shared authoriser: the state of the key (35, SP)
    };
    for (const auto& c : casos) {
        TProcNFe p;
        p.PathNFe = nfe;
        p.Versao = "3.10";
        p.nProt = "1";
        p.verAplic = c.verAplic;
        // In mid-January 2018 São Paulo was on summer time, so -02:00 can be told from its usual
        // -03:00. Amazonas had none and stays at -04:00.
        p.dhRecbto = EncodeDateTime(2018, 1, 15, 12, 0, 0, 0);
        ASSERT_TRUE(p.GerarXML());
        EXPECT_NE(
            p.XML_prot.find(std::string("<dhRecbto>2018-01-15T12:00:00") + c.Fuso + "</dhRecbto>"),
            std::string::npos)
            << p.XML_prot;
    }
}

} // namespace

namespace {

TEST(Signature, WritesARealSizeCertificateAndSignature) {
    TSignature s;
    s.URI = Chave;
    s.DigestValue = std::string(28, 'D');
    // 4096 bits are 512 bytes, and Base64 turns each started group of 3 bytes into 4 characters:
    // 171 groups give 684.
    s.SignatureValue = std::string(684, 'S');    // RSA, 4096-bit key
    s.X509Certificate = std::string(2'400, 'C'); // a signer's certificate
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // a successful run.
    ASSERT_TRUE(s.GerarXML()) << s.Gerador().ListaDeAlertas.front();
    const std::string& xml = s.Gerador().ArquivoFormatoXML;
    EXPECT_NE(xml.find("<SignatureValue>" + s.SignatureValue + "</SignatureValue>"),
              std::string::npos);
    EXPECT_NE(xml.find("<X509Certificate>" + s.X509Certificate + "</X509Certificate>"),
              std::string::npos);
}

} // namespace
