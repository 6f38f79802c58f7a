#include "nfe/nfProcNFe.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfSignature.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string Chave = "35190310203040000194650010000001231900001233";

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        Pasta = std::filesystem::temp_directory_path() /
                ("nfproc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Pasta);
    }
    void TearDown() override {
        std::filesystem::remove_all(Pasta);
        ConfiguracaoFusoHorario().SetModoDeteccao(tzSistema);
    }
    std::string Gravar(const std::string& nome, const std::string& texto) {
        const auto caminho = Pasta / nome;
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
    EXPECT_NE(xml.find("<Reference URI=\"#NFe" + Chave + "\">"), std::string::npos);
    EXPECT_NE(xml.find("<DigestValue>d</DigestValue>"), std::string::npos);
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
    p.XML_NFe = "<?xml version=\"1.0\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/>"
                "</NFe>";
    p.XML_prot = "<protNFe versao=\"4.00\"><infProt/></protNFe>";
    p.PathNFe = "/nonexistent/nfe.xml";
    ASSERT_TRUE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe><protNFe "
              "versao=\"4.00\"><infProt/></protNFe></nfeProc>");
}

TEST_F(TempDir, ProtocolFromTheFields) {
    SetLocalUtcOffsetMinutes(-180);
    const std::string nfe = Gravar("nfe.xml", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                              "<infNFe Id=\"NFe" +
                                                  Chave + "\"/></NFe>");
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
        EXPECT_EQ(p.chNFe, Chave);
        const std::string esperado =
            versao == "4.00" ? "2019-03-01T10:21:00-03:00" : "2019-03-01T10:21:00<";
        EXPECT_NE(p.XML_prot.find("<dhRecbto>" + esperado), std::string::npos) << p.XML_prot;
        EXPECT_NE(p.XML_prot.find("<infProt Id=\"ID135190000000001\">"), std::string::npos);
        EXPECT_NE(p.XML_prot.find("<tpAmb>1</tpAmb>"), std::string::npos);
        EXPECT_NE(p.Gerador().ArquivoFormatoXML.find("<cStat>100</cStat>"), std::string::npos);
    }
    TProcNFe comId;
    comId.PathNFe = nfe;
    comId.nProt = "ID135";
    ASSERT_TRUE(comId.GerarXML());
    EXPECT_NE(comId.XML_prot.find("<infProt Id=\"ID135\">"), std::string::npos);
    ResetLocalUtcOffset();
}

TEST_F(TempDir, ProtocolFromAReceiptFile) {
    const std::string nfe =
        Gravar("nfe.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" + Chave + "\"/></NFe>");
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

    TProcNFe ambos;
    ambos.PathNFe = nfe;
    ambos.PathRetConsReciNFe = recibo;
    ambos.PathRetConsSitNFe = recibo;
    EXPECT_TRUE(ambos.GerarXML());
    EXPECT_EQ(ambos.XML_prot, "");
    EXPECT_EQ(ambos.Gerador().ArquivoFormatoXML, "");
}

} // namespace
