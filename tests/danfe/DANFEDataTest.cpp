// The DANFE datasets filled from a document: the texts and numbers a template prints.

#include "danfe/IpeNFeDANFEFRDM.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "nfe/nfNFe.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

// Takes the amount as text, so that a value such as 0.25 reaches Currency without passing through
// a double here.
Currency Cur(const char* texto) {
    return Currency::FromDecimalText(texto);
}

// Holds an authorised document that a test changes and loads with Carregar, after which Texto,
// Numero and Linhas read the datasets back. Several tests load more than once, so a load must
// replace the rows and texts of the one before.
class DANFEData : public ::testing::Test {
protected:
    DANFEData() : dm(&danfe) {
        nfe.SetDANFE(&danfe);
        // "NFe" and the 44 digits of the access key. The digits agree with the fields below: 35 is
        // cUF, 65 the model and 000001234 the number, so a change to one of these leaves the key
        // as it is.
        doc.infNFe.ID = "NFe35240311222333000181650010000012341000012345";
        doc.infNFe.SetVersao(4.0);
        doc.Ide.modelo = 65;
        doc.Ide.nNF = 1234;
        doc.Ide.cUF = 35;
        // Production, normal emission and status 100 are the plain case, for which no warning is
        // printed. The tests change these one by one to bring out the other texts.
        doc.Ide.tpAmb = taProducao;
        doc.Ide.tpEmis = teNormal;
        doc.Ide.dEmi = EncodeDateTime(2024, 3, 20, 10, 11, 12, 0);
        doc.infNFeSupl.urlChave = "https://consulta.example";
        doc.procNFe.nProt = "135240000012345";
        doc.procNFe.cStat = 100;
        doc.procNFe.dhRecbto = EncodeDateTime(2024, 3, 20, 10, 11, 40, 0);
        // Without this the items are not listed at all.
        dm.FDetalhado = true;
    }
    // danfe is declared after nfe and so destroyed before it. Detaching it here keeps nfe from
    // holding a pointer to an object that is gone.
    ~DANFEData() override { nfe.SetDANFE(nullptr); }

    // dm gets the address of doc, so a test edits doc in place and calls this again to see the
    // change.
    void Carregar() {
        dm.SetNFe(&doc);
        dm.CarregaDadosNFe();
    }
    // Rows count from 1. The call moves the dataset's current record and leaves it there.
    std::string Texto(const char* tabela, const char* campo, int linha = 1) {
        TMemTable& t = *dm.DataSet(tabela);
        t.SetRecNo(linha);
        return t.FieldByName(campo).AsString();
    }
    double Numero(const char* tabela, const char* campo, int linha = 1) {
        TMemTable& t = *dm.DataSet(tabela);
        t.SetRecNo(linha);
        return t.FieldByName(campo).AsFloat();
    }
    int Linhas(const char* tabela) { return dm.DataSet(tabela)->RecordCount(); }

    // The order of these members matters: dm is constructed with the address of danfe, so danfe
    // must come first.
    TIpeNFe nfe;
    TIpeNFeDANFEClass danfe;
    TIpeNFeFRClass dm;
    TNFe doc;
};

TEST_F(DANFEData, EighteenDatasetsInBindingOrderAndTextsCutToTheirColumns) {
    const std::vector<std::string> nomes = {"Identificacao",  "Emitente",
                                            "Destinatario",   "DadosProdutos",
                                            "CalculoImposto", "Transportador",
                                            "Veiculo",        "Volumes",
                                            "Eventos",        "ISSQN",
                                            "Fatura",         "LocalRetirada",
                                            "LocalEntrega",   "InformacoesAdicionais",
                                            "Pagamento",      "Parametros",
                                            "Duplicatas",     "Inutilizacao"};
    // The whole list is compared, so a dataset that is moved, renamed or added makes the test
    // fail, not just a missing one.
    EXPECT_EQ(TIpeNFeFRClass::NomesDataSets(), nomes);
    // Before events are loaded this dataset has no columns at all.
    EXPECT_EQ(dm.DataSet("Eventos")->FieldCount(), 0);
    // Names are looked up without regard to case, and both spellings give the same object.
    EXPECT_EQ(dm.DataSet("pagamento"), dm.DataSet("Pagamento"));
    // The column holds 60 characters, so 10 of these 70 must be cut. Nothing else adds to the
    // text, as the document is a plain authorised one.
    dm.FMarcaDaguaMSG = std::string(70, 'x');
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Mensagem0"), std::string(60, 'x'));
}

TEST_F(DANFEData, PaymentsPrintTheirFormAndChangeFollowsDocumentOrPrinter) {
    auto& pix = doc.pag.Add();
    bool ok = false;
    pix.tPag = CodigoParaFormaPagamento(ok, "17");
    pix.vPag = Cur("30.00");
    auto& dinheiro = doc.pag.Add();
    dinheiro.tPag = fpDinheiro;
    dinheiro.vPag = Cur("20.00");
    // Change recorded in the document itself: it shows in vTroco, adds no payment row, and the
    // total paid stays 30.00 + 20.00 = 50.
    doc.pag.vTroco = Cur("5.00");
    doc.Total.ICMSTot.vProd = Cur("45.00");
    Carregar();
    EXPECT_EQ(Texto("Pagamento", "tPag", 1), "Pagamento Instantâneo (PIX)");
    EXPECT_EQ(Texto("Pagamento", "tPag", 2), "Dinheiro");
    // A payment with no CNPJ prints the mask filled with zeros, not a blank.
    EXPECT_EQ(Texto("Pagamento", "CNPJ", 2), "00.000.000/0000-00");
    EXPECT_EQ(Linhas("Pagamento"), 2);
    EXPECT_DOUBLE_EQ(Numero("CalculoImposto", "vTroco"), 5);
    EXPECT_DOUBLE_EQ(Numero("CalculoImposto", "vTotPago"), 50);

    // With no change in the document, the amount set on dm counts. It adds a third row, "Troco
    // R$", and comes off the total paid: 50.00 - 2.50 = 47.50.
    doc.pag.vTroco = Currency();
    dm.FvTroco = Cur("2.50");
    Carregar();
    ASSERT_EQ(Linhas("Pagamento"), 3);
    EXPECT_EQ(Texto("Pagamento", "tPag", 3), "Troco R$");
    EXPECT_DOUBLE_EQ(Numero("Pagamento", "vPag", 3), 2.5);
    EXPECT_DOUBLE_EQ(Numero("CalculoImposto", "vTotPago"), 47.5);
}

TEST_F(DANFEData, FiscalMessagesAndProtocolByEnvironmentAndEmission) {
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Mensagem0"), "");
    EXPECT_EQ(Texto("Parametros", "Contingencia_Descricao"), "PROTOCOLO DE AUTORIZAÇÃO DE USO");
    EXPECT_EQ(Texto("Parametros", "Contingencia_Valor"), "135240000012345 20/03/2024 10:11:40");
    EXPECT_EQ(Texto("Identificacao", "MensagemFiscal"), "ÁREA DE MENSAGEM FISCAL");
    // The number 1234 is padded to nine digits and grouped by threes.
    EXPECT_EQ(Texto("Identificacao", "NNF"), "000.001.234");
    // The key without its "NFe" prefix, in eleven groups of four digits.
    EXPECT_EQ(Texto("Identificacao", "Chave"),
              "3524 0311 2223 3300 0181 6500 1000 0012 3410 0001 2345");
    EXPECT_EQ(Texto("Identificacao", "DEmi"), "20/03/2024 10:11:12");

    // Status 135 marks the document as cancelled. The message changes, but the protocol label
    // stays.
    doc.procNFe.cStat = 135;
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Mensagem0"), "NFe Cancelada\n\r");
    EXPECT_EQ(Texto("Parametros", "Contingencia_Descricao"), "PROTOCOLO DE AUTORIZAÇÃO DE USO");

    doc.Ide.tpAmb = taHomologacao;
    // Back to the authorised status, so that the test environment is the sole cause of the texts
    // below.
    doc.procNFe.cStat = 100;
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Mensagem0"), "NFe sem Valor Fiscal - HOMOLOGAÇÃO\n\r");
    EXPECT_EQ(Texto("Identificacao", "MensagemFiscal"),
              "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");

    doc.Ide.tpAmb = taProducao;
    // Offline emission in the production environment. The fiscal message asks for authorisation
    // although procNFe still carries a protocol, so it depends on the emission type here.
    doc.Ide.tpEmis = teOffLine;
    Carregar();
    EXPECT_EQ(Texto("Identificacao", "MensagemFiscal"),
              "EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização");
    EXPECT_EQ(Texto("Parametros", "ChaveAcesso_Descricao"), "");
    EXPECT_NE(Texto("InformacoesAdicionais", "OBS")
                  .find("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS "
                        "TÉCNICOS\r\n\r\n"),
              std::string::npos);

    doc.Ide.tpEmis = teNormal;
    // A protocol set on the component takes the place of the document's own. The text is split at
    // the " - ": the number goes to nProt, and the rest is read as day, month and year into
    // dhRecbto.
    danfe.ProtocoloNFe = "135240000099999 - 20/05/2024 10:11:12";
    Carregar();
    EXPECT_EQ(Texto("Parametros", "nProt"), "135240000099999");
    TMemTable& p = *dm.DataSet("Parametros");
    p.First();
    EXPECT_DOUBLE_EQ(p.FieldByName("dhRecbto").AsDateTime(),
                     EncodeDateTime(2024, 5, 20, 10, 11, 12, 0));
}

TEST_F(DANFEData, ConsumerLineByDocument) {
    Carregar();
    EXPECT_EQ(Texto("Destinatario", "Consumidor"), "CONSUMIDOR NÃO IDENTIFICADO");
    // The length picks the label and the mask: 11 digits print as CPF, the 14 digits further down
    // as CNPJ. With no number the line says that the consumer is not identified.
    doc.Dest.CNPJCPF = "12345678909";
    doc.Dest.xNome = "X";
    Carregar();
    EXPECT_EQ(Texto("Destinatario", "Consumidor"), "CPF: 123.456.789-09 X");
    doc.Dest.CNPJCPF = "11222333000181";
    // The address goes on a line of its own, after a lone carriage return, with street and number
    // joined by a comma.
    doc.Dest.EnderDest.xLgr = "Rua A";
    doc.Dest.EnderDest.nro = "10";
    Carregar();
    EXPECT_EQ(Texto("Destinatario", "Consumidor"), "CNPJ: 11.222.333/0001-81 X\rRua A, 10");
}

TEST_F(DANFEData, ItemsListedOnlyWhenDetailedWithTheirTexts) {
    auto& item = doc.Det.Add();
    item.Prod.cProd = "7";
    item.Prod.xProd = "Café";
    item.Prod.qCom = Cur("2");
    // 2 x 25 is 50, not the 100.00 given as vProd. The two differ on purpose here, so that the
    // checks tell which one a result is based on.
    item.Prod.vUnCom = 25;
    item.Prod.vProd = Cur("100.00");
    item.Prod.vDesc = Cur("10.00");
    item.infAdProd = "a;b";
    doc.Emit.CRT = crtSimplesNacional;
    item.Imposto.ICMS.CSOSN = csosn102;
    Carregar();
    ASSERT_EQ(Linhas("DadosProdutos"), 1);
    // The product value is printed net of the discount: 100.00 - 10.00.
    EXPECT_EQ(Texto("DadosProdutos", "VProd"), "90,00");
    EXPECT_EQ(Texto("DadosProdutos", "vDesc"), "10,00");
    // The semicolon becomes a line break, and the leading carriage return sets the text apart from
    // the description when the two are joined.
    EXPECT_EQ(Texto("DadosProdutos", "infAdProd"), "\ra\r\nb");
    EXPECT_EQ(Texto("DadosProdutos", "DescricaoProduto"), "Café\ra\r\nb");
    // For an issuer under this tax regime the column shows the CSOSN code.
    EXPECT_EQ(Texto("DadosProdutos", "CST"), "102");
    EXPECT_EQ(Texto("DadosProdutos", "Quantidade"), "2,00");

    danfe.ImprimirDescPorc = true;
    Carregar();
    // The discount as a percentage of quantity times unit price: 10 of 50 is 20. Taken from vProd,
    // 10 of 100, it would be 10,00.
    EXPECT_EQ(Texto("DadosProdutos", "vDesc"), "20,00");

    // The item is still in the document; it is just no longer listed.
    dm.FDetalhado = false;
    Carregar();
    EXPECT_EQ(Linhas("DadosProdutos"), 0);
}

TEST_F(DANFEData, ObservationLinesSplitAtSemicolons) {
    doc.InfAdic.infCpl = "Obrigado;Volte sempre";
    Carregar();
    EXPECT_EQ(Texto("InformacoesAdicionais", "OBS"), "Obrigado\r\nVolte sempre\r\n");
    // LinhasOBS is 1 for this text with one semicolon, although OBS holds two lines, so it must
    // not be read as the number of lines printed.
    EXPECT_DOUBLE_EQ(Numero("InformacoesAdicionais", "LinhasOBS"), 1);
}

// Each part of the additional information on lines of its own, the contingency sentence too.
TEST_F(DANFEData, ObservationPartsAreNeverRunTogether) {
    // Neither text has a semicolon, so the breaks expected below come from joining the parts: the
    // FISCO text first, then infCpl, then the contingency sentence.
    doc.InfAdic.infAdFisco = "FISCO";
    doc.InfAdic.infCpl = "OBRIGADO PELA PREFERÊNCIA";
    doc.Ide.tpEmis = teOffLine;
    Carregar();
    EXPECT_EQ(Texto("InformacoesAdicionais", "OBS"),
              "FISCO\r\nOBRIGADO PELA PREFERÊNCIA\r\nDANFE EM CONTINGÊNCIA, IMPRESSO EM "
              "DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n\r\n");
}

// An offline contingency document authorised later prints its protocol with the label;
// before that neither prints. Freight, insurance and other charges add up to the charges
// line; the issuer's address names a phone only when there is one.
TEST_F(DANFEData, ProtocolLabelChargesAndPhoneOnlyWithTheirContent) {
    doc.Ide.tpEmis = teOffLine;
    // Three different amounts, so a missing one shows: 1.00 + 0.25 + 2.50 = 3.75, but 3.50 without
    // vSeg.
    doc.Total.ICMSTot.vFrete = Cur("1.00");
    doc.Total.ICMSTot.vSeg = Cur("0.25");
    doc.Total.ICMSTot.vOutro = Cur("2.50");
    doc.Emit.EnderEmit.xLgr = "Rua B";
    // Ten digits print as a two-digit area code, then four and four.
    doc.Emit.EnderEmit.fone = "4432101234";
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Contingencia_Descricao"), "PROTOCOLO DE AUTORIZAÇÃO DE USO");
    EXPECT_EQ(Texto("Parametros", "Contingencia_Valor"), "135240000012345 20/03/2024 10:11:40");
    EXPECT_DOUBLE_EQ(Numero("CalculoImposto", "VAcrescimos"), 3.75);
    EXPECT_NE(Texto("Emitente", "DADOS_ENDERECO").find("\r Fone: (44)3210-1234"),
              std::string::npos);

    // Empties the whole protocol, number and status included, so the offline document is now one
    // not yet authorised.
    doc.procNFe = {};
    doc.Emit.EnderEmit.fone.clear();
    doc.Total.ICMSTot.vFrete = doc.Total.ICMSTot.vSeg = doc.Total.ICMSTot.vOutro = Currency();
    Carregar();
    EXPECT_EQ(Texto("Parametros", "Contingencia_Descricao"), "");
    EXPECT_EQ(Texto("Parametros", "Contingencia_Valor"), "");
    EXPECT_DOUBLE_EQ(Numero("CalculoImposto", "VAcrescimos"), 0);
    EXPECT_EQ(Texto("Emitente", "DADOS_ENDERECO").find("Fone"), std::string::npos);
}

TEST_F(DANFEData, QRTextIsTheDocumentsOwnElseTheComponentBuildsIt) {
    // Points to a file that does not exist, so the address expected below cannot come from an INI
    // file on the machine.
    nfe.Configuracoes().Arquivos().SetIniServicos("/nonexistent/IpeNFeServicos.ini");
    doc.infNFeSupl.qrCode = " https://qr.example/?p=1|2 ";
    // No load is needed: TextoQRCode works from the document once it is set.
    dm.SetNFe(&doc);
    // The document's own text comes back untouched, with the blanks around it.
    EXPECT_EQ(dm.TextoQRCode(), " https://qr.example/?p=1|2 ");
    // A text of blanks counts as none, so the component builds the address itself.
    doc.infNFeSupl.qrCode = "  ";
    // Just the beginning is compared. substr(3) drops "NFe" and leaves the 44 digits of the key;
    // what follows "|2|1|" is left open.
    EXPECT_EQ(
        dm.TextoQRCode().rfind(
            "https://www.nfce.fazenda.sp.gov.br/qrcode?p=" + doc.infNFe.ID.substr(3) + "|2|1|", 0),
        0u)
        << dm.TextoQRCode();
}

TEST(TextoSemAcentos, MunicipalityNames) {
    // Letters lose their accents and go to upper case, the apostrophe is dropped, and hyphens,
    // digits and blanks stay. A sign with no plain letter, such as €, becomes a blank.
    const std::pair<const char*, const char*> casos[] = {
        {"São João d'Aliança", "SAO JOAO DALIANCA"},
        {"Mogi-Guaçu", "MOGI-GUACU"},
        {"Açaí 2", "ACAI 2"},
        {"Ñandú ÿ", "NANDU Y"},
        {"x€y", "X Y"}};
    for (const auto& [de, para] : casos)
        EXPECT_EQ(TextoSemAcentos(de), para) << de;
}

TEST(DANFEEvents, CorrectionLetterAndInutilizationRows) {
    // No fixture here, so the order is kept by hand: dm takes the address of danfe, which has to
    // be declared first and so outlives it.
    TIpeNFeDANFEClass danfe;
    TIpeNFeFRClass dm(&danfe);
    TEventoNFe eventos;
    auto& cce = eventos.Evento.emplace_back();
    // The key supplies more than itself: the event sets neither office nor date, and the 35 and
    // "03/24" checked below match its first digits, 35 and 2403.
    cce.Chave = "35240311222333000181650010000012341000012345";
    cce.tpEvento = teCCe;
    cce.xCondUso = "uso com: I a; com: I b";
    cce.xCorrecao = "a;b";
    dm.SetEvento(&eventos);
    dm.CarregaDadosEventos();
    TMemTable& t = *dm.DataSet("Eventos");
    ASSERT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName("DescricaoTipoEvento").AsString(), "CARTA DE CORREÇÃO ELETRÔNICA");
    // A carriage return is added after "com:" and after the semicolon, which stays in the text. In
    // xCorrecao, by contrast, the semicolon is replaced.
    EXPECT_EQ(t.FieldByName("xCondUso").AsString(), "uso com:\r I a;\r com:\r I b");
    EXPECT_EQ(t.FieldByName("xCorrecao").AsString(), "a\rb");
    EXPECT_EQ(t.FieldByName("cOrgao").AsInteger(), 35);
    EXPECT_EQ(t.FieldByName("MesAno").AsString(), "03/24");
    EXPECT_EQ(t.FieldByName("TipoEvento").AsString(), "110110");

    TInutNFe inut;
    inut.cUF = 35;
    inut.Id = "ID35240000000000000000000000000000000000001";
    dm.SetInutilizacao(&inut);
    dm.CarregaDadosInutilizacao();
    TMemTable& i = *dm.DataSet("Inutilizacao");
    i.First();
    EXPECT_EQ(i.FieldByName("cUF").AsString(), "SP");
    // The test does not set the environment, so this is the text for the default of TInutNFe.
    EXPECT_EQ(i.FieldByName("TpAmb").AsString(), "PRODUÇÃO");
    // A code that belongs to no state must give an empty text, not the "SP" of the load before. dm
    // reads inut through the pointer it was given, so a new load is enough.
    inut.cUF = 99;
    dm.CarregaDadosInutilizacao();
    dm.DataSet("Inutilizacao")->First();
    EXPECT_EQ(dm.DataSet("Inutilizacao")->FieldByName("cUF").AsString(), "");
}

} // namespace
