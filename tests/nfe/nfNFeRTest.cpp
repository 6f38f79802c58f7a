/*
 * Checks TNFeR, which fills a TNFe model from the XML text of a Brazilian electronic invoice. The
 * first tests build small documents with Documento and Item, read them through Ler and compare the
 * fields of the model, including which fields belong to which layout version. The later ones read
 * sample files from NFE_SAMPLES_DIR and compare them with two tables of expected values. In each
 * case the text goes into the reader's TLeitor before LerXml is called, and the results stay in
 * the model the reader was given.
 */
#include "nfe/nfNFeR.h"
#include "nfe/nfAuxiliar.h"
#include "nfe/nfNFe.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The NFe prefix belongs to the Id attribute and is kept in infNFe.ID; the protocol writes the
// same 44 digits without it.
const std::string Chave = "NFe35190310203040000194650010000001231900001233";

// Wraps the body in a complete document whose versao attribute decides which layout rules the
// reader applies. The body is inserted as it stands, so entities must already be escaped. The XML
// declaration in front is 38 characters long, a length the protocol test relies on to cut it off.
std::string Documento(const std::string& corpo, const std::string& versao = "4.00") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
           "<infNFe versao=\"" +
           versao + "\" Id=\"" + Chave + "\">" + corpo + "</infNFe></NFe>";
}

// The reader lives just for this call while the model belongs to the caller. ASSERT_TRUE leaves
// this helper alone, not the calling test, so after a failed reading the caller goes on to check
// whatever the model holds.
void Ler(TNFe& nfe, const std::string& texto) {
    TNFeR leitor(nfe);
    leitor.Leitor().SetArquivo(texto);
    ASSERT_TRUE(leitor.LerXml());
}

// Takes the expected amount from decimal text, so the test itself never rounds it through a
// double.
Currency Cur(const char* texto) {
    return Currency::FromDecimalText(texto);
}

// The number goes into the nItem attribute, and extra lands after imposto but still inside det,
// where infAdProd and impostoDevol are placed.
std::string Item(int n, const std::string& prod, const std::string& imposto,
                 const std::string& extra = "") {
    return "<det nItem=\"" + std::to_string(n) + "\"><prod>" + prod + "</prod><imposto>" + imposto +
           "</imposto>" + extra + "</det>";
}

TEST(NFeReader, IdentificationOfLayout4) {
    TNFe nfe;
    Ler(nfe,
        Documento("<ide><cUF>35</cUF><cNF>00000000</cNF><natOp>Venda &amp; troca</natOp>"
                  "<mod>65</mod><serie>1</serie><nNF>123</nNF>"
                  "<dhEmi>2019-03-01T10:20:30-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest>"
                  "<cMunFG>3550308</cMunFG><tpImp>4</tpImp><tpEmis>9</tpEmis><cDV>3</cDV>"
                  "<tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres>"
                  "<procEmi>0</procEmi><verProc>PDV 1.0</verProc><hSaiEnt>10:00:00</hSaiEnt>"
                  "</ide>"));
    const TIde& ide = nfe.Ide;
    EXPECT_EQ(nfe.infNFe.ID, Chave);
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);
    EXPECT_EQ(ide.cUF, 35);
    // A code of zeros gives -2, the same value as an absent cNF in the layout 2.00 test, so 0
    // never appears here as a code that was read.
    EXPECT_EQ(ide.cNF, -2);
    EXPECT_EQ(ide.natOp, "Venda & troca");
    // The document has no indPag, and this shows as ipNenhum instead of one of the payment terms.
    EXPECT_EQ(ide.indPag, ipNenhum);
    EXPECT_EQ(ide.modelo, 65);
    EXPECT_EQ(ide.serie, 1);
    EXPECT_EQ(ide.nNF, 123);
    // The offset -03:00 is dropped without converting: the model keeps the local time as written,
    // 10:20:30.
    EXPECT_EQ(ide.dEmi, EncodeDateTime(2019, 3, 1, 10, 20, 30, 0));
    EXPECT_EQ(ide.hSaiEnt, 0) << "hSaiEnt belongs to layout 2.00";
    EXPECT_EQ(ide.tpNF, tnSaida);
    EXPECT_EQ(ide.cMunFG, 3550308);
    EXPECT_EQ(ide.tpImp, tiNFCe);
    EXPECT_EQ(ide.tpEmis, teOffLine);
    EXPECT_EQ(ide.tpAmb, taHomologacao);
    EXPECT_EQ(ide.indFinal, cfConsumidorFinal);
    EXPECT_EQ(ide.indPres, pcPresencial);
    EXPECT_EQ(ide.verProc, "PDV 1.0");
    // A date that is absent reads as 0, which callers can test for.
    EXPECT_EQ(ide.dhCont, 0);
}

TEST(NFeReader, IdentificationOfLayout2AndAbsentCodes) {
    TNFe nfe;
    // Layout 2.00 splits the moment into fields: dEmi and dSaiEnt are plain dates and hSaiEnt a
    // plain time, where layout 4.00 writes dhEmi with both.
    Ler(nfe, Documento("<ide><cUF>35</cUF><indPag>0</indPag><dEmi>2012-05-10</dEmi>"
                       "<dSaiEnt>2012-05-11</dSaiEnt><hSaiEnt>08:30:00</hSaiEnt><idDest>2</idDest>"
                       "</ide>",
                       "2.00"));
    EXPECT_EQ(nfe.Ide.cNF, -2) << "an absent cNF";
    EXPECT_EQ(nfe.Ide.indPag, ipVista);
    EXPECT_EQ(nfe.Ide.dEmi, EncodeDate(2012, 5, 10));
    EXPECT_EQ(nfe.Ide.dSaiEnt, EncodeDate(2012, 5, 11));
    EXPECT_EQ(nfe.Ide.hSaiEnt, EncodeTime(8, 30, 0, 0));
    // The document says 2, so doInterna shows that the field was skipped and not merely read with
    // the same result.
    EXPECT_EQ(nfe.Ide.idDest, doInterna) << "idDest belongs to layouts 3.10 and 4.00";
}

TEST(NFeReader, ReferencedDocuments) {
    TNFe nfe;
    Ler(nfe,
        Documento("<ide><cUF>35</cUF><NFref><refNFe>35190310203040000194550010000000011000000015"
                  "</refNFe></NFref><NFref><refNFP><cUF>41</cUF><AAMM>1901</AAMM>"
                  "<CPF>12345678901</CPF><IE>ISENTO</IE><mod>04</mod><serie>2</serie>"
                  "<nNF>77</nNF></refNFP></NFref><NFref><refECF><mod>2D</mod><nECF>5</nECF>"
                  "<nCOO>999</nCOO></refECF></NFref></ide>"));
    // Each NFref becomes one entry, whichever kind of reference it holds; the parts that do not
    // apply keep their empty values.
    ASSERT_EQ(nfe.Ide.NFref.Count(), 3);
    EXPECT_EQ(nfe.Ide.NFref[0].refNFe, "35190310203040000194550010000000011000000015");
    // An entry without refECF must carry the empty model, or it could be mistaken for a reference
    // to a printer coupon.
    EXPECT_EQ(nfe.Ide.NFref[0].RefECF.modelo, ECFModRefVazio);
    const TRefNFP& p = nfe.Ide.NFref[1].RefNFP;
    EXPECT_EQ(p.cUF, 41);
    EXPECT_EQ(p.AAMM, "1901");
    EXPECT_EQ(p.CNPJCPF, "12345678901");
    // The model passes through an integer on its way to text, so 04 loses its leading zero. Code
    // that compares this field has to expect "4".
    EXPECT_EQ(p.modelo, "4");
    EXPECT_EQ(p.nNF, 77);
    // Here the model has a letter and is matched as a code, unlike the numeric one of refNFP.
    EXPECT_EQ(nfe.Ide.NFref[2].RefECF.modelo, ECFModRef2D);
    EXPECT_EQ(nfe.Ide.NFref[2].RefECF.nCOO, "999");
}

TEST(NFeReader, IssuerRecipientAndPlaces) {
    TNFe nfe;
    // The cPais and xPais tags are present but empty on purpose, to show that an empty country is
    // filled in just like a missing one. The retirada and entrega groups cover one CNPJ and one
    // CPF.
    Ler(nfe,
        Documento("<emit><CNPJ>10203040000194</CNPJ><xNome>Loja &amp; Cia</xNome><xFant>Loja"
                  "</xFant><enderEmit><xLgr>Rua A</xLgr><nro>10</nro><xBairro>Centro</xBairro>"
                  "<cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>01310100</CEP>"
                  "<cPais></cPais><xPais></xPais><fone>1133334444</fone></enderEmit>"
                  "<IE>123</IE><CRT>1</CRT></emit>"
                  "<dest><CPF>12345678901</CPF><xNome>Fulano</xNome><indIEDest>9</indIEDest>"
                  "<email>f@x.com</email></dest>"
                  "<retirada><CNPJ>11111111000191</CNPJ><xLgr>R1</xLgr><cMun>1</cMun></retirada>"
                  "<entrega><CPF>22222222222</CPF><UF>RJ</UF></entrega>"
                  "<autXML><CNPJ>33333333000191</CNPJ></autXML><autXML><CPF>4</CPF></autXML>"));
    EXPECT_EQ(nfe.Emit.CNPJCPF, "10203040000194");
    EXPECT_EQ(nfe.Emit.xNome, "Loja & Cia");
    EXPECT_EQ(nfe.Emit.CRT, crtSimplesNacional);
    EXPECT_EQ(nfe.Emit.EnderEmit.xMun, "São Paulo");
    // The postal code is held as an integer: 01310100 becomes 1310100, and whoever prints it has
    // to put the zero back.
    EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1310100);
    // An empty country falls back to code 1058 and the name BRASIL.
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.fone, "1133334444");
    EXPECT_EQ(nfe.Dest.CNPJCPF, "12345678901");
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
    EXPECT_EQ(nfe.Dest.Email, "f@x.com");
    EXPECT_EQ(nfe.Retirada.CNPJCPF, "11111111000191");
    EXPECT_EQ(nfe.Retirada.cMun, 1);
    EXPECT_EQ(nfe.Entrega.CNPJCPF, "22222222222");
    EXPECT_EQ(nfe.Entrega.UF, "RJ");
    // autXML repeats as a whole group, and each one gives an entry whose CNPJCPF comes from
    // whichever of the two tags it has.
    ASSERT_EQ(nfe.autXML.Count(), 2);
    EXPECT_EQ(nfe.autXML[1].CNPJCPF, "4");
}

TEST(NFeReader, WithoutRecipientTheDefaultsStay) {
    TNFe nfe;
    // There is no dest at all here, and CRT is present but empty. The recipient still shows the
    // Brazilian address values, and the empty CRT gives crtRegimeNormal.
    Ler(nfe, Documento("<emit><CNPJ>1</CNPJ><CRT></CRT></emit>"));
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
}

TEST(NFeReader, ItemsAreNumberedAndReadInDocumentOrder) {
    TNFe nfe;
    // The items are numbered 3 and then 1 on purpose: nItem has to come from the attribute, and
    // the list has to follow the document, neither counted nor sorted. The first description holds
    // a CR LF pair and the second a lone LF, which are treated differently.
    Ler(nfe,
        Documento("<ide><tpNF>1</tpNF></ide>" +
                  Item(3,
                       "<cProd>A</cProd><xProd>Caixa\r\ngrande</xProd><qCom>1.2345</qCom>"
                       "<vUnCom>10.1234567891</vUnCom><vProd>12.50</vProd><indTot>1</indTot>"
                       "<CFOP>5102</CFOP><indEscala>S</indEscala>",
                       "<vTotTrib>1.11</vTotTrib><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
                       "<vBC>12.50</vBC><pICMS>18.00</pICMS><vICMS>2.25</vICMS></ICMS00></ICMS>"
                       "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"
                       "<PIS><PISAliq><CST>01</CST><vBC>12.50</vBC><pPIS>1.65</pPIS>"
                       "<vPIS>0.21</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST>"
                       "<vCOFINS>0.95</vCOFINS></COFINSAliq></COFINS>",
                       "<infAdProd>lote 7</infAdProd>") +
                  Item(1, "<cProd>B</cProd><xProd>linha\nnova</xProd>",
                       "<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>") +
                  "<total><ICMSTot><vNF>12.50</vNF></ICMSTot></total>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    const TDetCollectionItem& a = nfe.Det[0];
    EXPECT_EQ(a.Prod.nItem, 3);
    EXPECT_EQ(a.Prod.cProd, "A");
    EXPECT_EQ(a.Prod.xProd, "Caixagrande") << "CR LF pairs are removed from the items";
    // 1.2345 is 12345 ten-thousandths, so the four decimals of the quantity arrive exactly.
    EXPECT_EQ(a.Prod.qCom.Raw(), 12345);
    // The unit price is a double because it may carry ten decimals, of which a Currency would keep
    // four.
    EXPECT_DOUBLE_EQ(a.Prod.vUnCom, 10.1234567891);
    EXPECT_EQ(a.Prod.vProd, Cur("12.50"));
    EXPECT_EQ(a.Prod.IndTot, itSomaTotalNFe);
    EXPECT_EQ(a.Prod.CFOP, "5102");
    EXPECT_EQ(a.Prod.indEscala, ieRelevante);
    EXPECT_EQ(a.infAdProd, "lote 7");
    EXPECT_EQ(a.Imposto.vTotTrib, Cur("1.11"));
    EXPECT_EQ(a.Imposto.ICMS.CST, cst00);
    // An item has either a CST or a CSOSN, and the one that is not in the text stays at its empty
    // value. The second item shows the reverse case, with CSOSN 102.
    EXPECT_EQ(a.Imposto.ICMS.CSOSN, csosnVazio);
    EXPECT_EQ(a.Imposto.ICMS.vICMS, Cur("2.25"));
    EXPECT_EQ(a.Imposto.ICMS.pICMS, Cur("18"));
    EXPECT_EQ(a.Imposto.IPI.CST, ipi53);
    EXPECT_EQ(a.Imposto.IPI.cEnq, "999");
    EXPECT_EQ(a.Imposto.PIS.CST, pis01);
    EXPECT_EQ(a.Imposto.PIS.pPIS, Cur("1.65"));
    EXPECT_EQ(a.Imposto.COFINS.vCOFINS, Cur("0.95"));

    const TDetCollectionItem& b = nfe.Det[1];
    EXPECT_EQ(b.Prod.nItem, 1);
    EXPECT_EQ(b.Prod.xProd, "linha\nnova") << "a lone LF stays";
    // Without an indTot the item counts as not part of the total, so the first item has to say 1
    // to be included.
    EXPECT_EQ(b.Prod.IndTot, itNaoSomaTotalNFe);
    EXPECT_EQ(b.Imposto.ICMS.CSOSN, csosn102);
    // The first item has additional text; an empty one here shows that nothing carries over from
    // one item to the next.
    EXPECT_EQ(b.infAdProd, "");
}

// The same CST number stands for different cases according to the group around it. 90 inside
// ICMSPart gives cstPart90 but inside ICMS90 gives cst90, and 60 inside ICMSST gives cstRep60 but
// inside ICMS60 gives cst60. The number alone is therefore not enough to choose the value.
TEST(NFeReader, IcmsVariantsRefineTheCst) {
    struct {
        std::string Icms;
        TnfCSTIcms Cst;
    } casos[] = {
        {"<ICMSPart><orig>0</orig><CST>90</CST></ICMSPart>", cstPart90},
        {"<ICMSPart><orig>0</orig><CST>10</CST></ICMSPart>", cstPart10},
        {"<ICMSST><orig>0</orig><CST>60</CST></ICMSST>", cstRep60},
        {"<ICMSST><orig>0</orig><CST>41</CST></ICMSST>", cstRep41},
        {"<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>1.00</vBCSTRet></ICMS60>", cst60},
        {"<ICMS90><CST>90</CST></ICMS90>", cst90},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        Ler(nfe, Documento(Item(1, "<cProd>A</cProd>", "<ICMS>" + c.Icms + "</ICMS>") +
                           "<total></total>"));
        // A fatal check, because the next line indexes the first item.
        ASSERT_EQ(nfe.Det.Count(), 1);
        EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CST, c.Cst) << c.Icms;
    }
}

// The first item gathers the optional product groups, several of them repeated or nested; the
// second holds a vehicle and the returned-goods tax. Having two items also makes sure that each
// group is read from its own det.
TEST(NFeReader, ProductDetailGroups) {
    TNFe nfe;
    Ler(nfe,
        Documento(
            Item(1,
                 "<cProd>A</cProd><NVE>AA0001</NVE><NVE>AA0002</NVE>"
                 "<DI><nDI>123</nDI><dDI>2019-01-02</dDI><tpViaTransp>01</tpViaTransp>"
                 "<tpIntermedio>2</tpIntermedio><CNPJ>10203040000194</CNPJ>"
                 "<adi><nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic><vDescDI>0.50</vDescDI></adi>"
                 "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic></adi></DI>"
                 "<detExport><nDraw>D1</nDraw><exportInd><nRE>R1</nRE><qExport>2.5</qExport>"
                 "</exportInd></detExport>"
                 "<rastro><nLote>L1</nLote><qLote>10</qLote><dFab>2019-01-01</dFab>"
                 "<dVal>2020-01-01</dVal></rastro>"
                 "<med><cProdANVISA>123</cProdANVISA><vPMC>9.99</vPMC></med>"
                 "<arma><tpArma>1</tpArma><nSerie>S1</nSerie></arma>"
                 "<comb><cProdANP>320102001</cProdANP><CODIF>C&amp;1</CODIF><UFCons>SP</UFCons>"
                 "<CIDE><qBCProd>100.0000</qBCProd><vCIDE>1.00</vCIDE></CIDE>"
                 "<encerrante><nBico>2</nBico><vEncIni>1000.500</vEncIni></encerrante></comb>",
                 "") +
            Item(2,
                 "<cProd>V</cProd><veicProd><tpOp>1</tpOp><chassi>9BW</chassi><cilin>1600</cilin>"
                 "<tpComb>02</tpComb><anoMod>2019</anoMod><condVeic>1</condVeic>"
                 "<tpRest>0</tpRest></veicProd>",
                 "",
                 "<impostoDevol><pDevol>50.00</pDevol><IPI><vIPIDevol>3.00</vIPIDevol></IPI>"
                 "</impostoDevol>") +
            "<total/>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    const TProd& p = nfe.Det[0].Prod;
    ASSERT_EQ(p.NVE.Count(), 2);
    EXPECT_EQ(p.NVE[1].NVE, "AA0002");
    ASSERT_EQ(p.DI.Count(), 1);
    EXPECT_EQ(p.DI[0].nDi, "123");
    EXPECT_EQ(p.DI[0].dDi, EncodeDate(2019, 1, 2));
    EXPECT_EQ(p.DI[0].tpViaTransp, tvMaritima) << "read as an integer: 01 is 1";
    EXPECT_EQ(p.DI[0].tpIntermedio, tiContaOrdem);
    // Both adi groups sit inside the same DI, so they must be searched for within it and not
    // counted across the item.
    ASSERT_EQ(p.DI[0].adi.Count(), 2);
    EXPECT_EQ(p.DI[0].adi[1].nSeqAdi, 2);
    EXPECT_EQ(p.DI[0].adi[0].vDescDI, Cur("0.5"));
    ASSERT_EQ(p.detExport.Count(), 1);
    // exportInd has no object of its own in the model: its fields go straight into the detExport
    // entry that encloses it.
    EXPECT_EQ(p.detExport[0].nRE, "R1");
    EXPECT_EQ(p.detExport[0].qExport, Cur("2.5"));
    ASSERT_EQ(p.rastro.Count(), 1);
    EXPECT_EQ(p.rastro[0].dVal, EncodeDate(2020, 1, 1));
    ASSERT_EQ(p.med.Count(), 1);
    EXPECT_EQ(p.med[0].vPMC, Cur("9.99"));
    ASSERT_EQ(p.arma.Count(), 1);
    EXPECT_EQ(p.arma[0].tpArma, taUsoRestrito);
    EXPECT_EQ(p.comb.cProdANP, 320102001);
    EXPECT_EQ(p.comb.CODIF, "C&amp;1") << "CODIF is kept as written";
    EXPECT_EQ(p.comb.UFcons, "SP");
    // The text has a single UFCons, directly under comb, and it fills both places in the model.
    EXPECT_EQ(p.comb.ICMSCons.UFcons, "SP");
    EXPECT_EQ(p.comb.CIDE.vCIDE, Cur("1"));
    // encerrante is a group nested in comb and has its own fields, read after those of comb and
    // CIDE.
    EXPECT_EQ(p.comb.encerrante.nBico, 2);
    EXPECT_EQ(p.comb.encerrante.vEncIni, Cur("1000.5"));

    const TDetCollectionItem& v = nfe.Det[1];
    EXPECT_EQ(v.Prod.veicProd.chassi, "9BW");
    // The engine capacity is kept as text, while the model year two lines below is a number.
    EXPECT_EQ(v.Prod.veicProd.Cilin, "1600");
    // The model stores the code 02; the description is made from it on request.
    EXPECT_EQ(v.Prod.veicProd.CombDescricao(), "02 - GASOLINA");
    EXPECT_EQ(v.Prod.veicProd.anoMod, 2019);
    EXPECT_EQ(v.Prod.veicProd.tpOP, toVendaConcessionaria);
    // impostoDevol stands beside imposto inside det, so its values belong to the item and not to
    // its tax object.
    EXPECT_EQ(v.pDevol, Cur("50"));
    EXPECT_EQ(v.vIPIDevol, Cur("3"));
}

TEST(NFeReader, EscapedTagsInADescriptionDoNotCutTheItems) {
    TNFe nfe;
    // The description contains an escaped closing tag of the item itself. Cutting has to work on
    // the raw text, for a text decoded first would end the item at this point and lose vProd.
    Ler(nfe, Documento(Item(1,
                            "<cProd>A</cProd><xProd>Tubo &lt;/det&gt; 1/2&quot; &#x20AC;</xProd>"
                            "<vProd>1.00</vProd>",
                            "") +
                       Item(2, "<cProd>B</cProd>", "") +
                       "<total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    // Named and numeric references are both decoded when the field is read: &quot; gives a
    // quotation mark and &#x20AC; the euro sign.
    EXPECT_EQ(nfe.Det[0].Prod.xProd, "Tubo </det> 1/2\" €");
    EXPECT_EQ(nfe.Det[1].Prod.cProd, "B");
    // The total follows both items, so reading it shows that the cutting did not lose its place.
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Cur("2"));
}

TEST(NFeReader, TotalsTransportAndBilling) {
    TNFe nfe;
    // One document covers totals, transport and billing, with repeated groups at two depths: two
    // reboque, two vol, two dup, and two lacres inside the first vol.
    Ler(nfe,
        Documento("<total><ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vProd>100.00</vProd>"
                  "<vDesc>0.01</vDesc><vNF>99.99</vNF><vTotTrib>30.3333</vTotTrib></ICMSTot>"
                  "<ISSQNtot><vServ>10.00</vServ><dCompet>2019-03-01</dCompet><cRegTrib>6"
                  "</cRegTrib></ISSQNtot><retTrib><vRetPIS>1.00</vRetPIS></retTrib></total>"
                  "<transp><modFrete>9</modFrete><transporta><CNPJ>10203040000194</CNPJ>"
                  "<xNome>Transp</xNome><UF>SP</UF></transporta><retTransp><vServ>5</vServ>"
                  "<CFOP>5353</CFOP><cMunFG>3550308</cMunFG></retTransp><veicTransp>"
                  "<placa>ABC1234</placa></veicTransp><reboque><placa>R1</placa></reboque>"
                  "<reboque><placa>R2</placa></reboque><vol><qVol>2</qVol><esp>CX</esp>"
                  "<pesoL>10.500</pesoL><lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2"
                  "</nLacre></lacres></vol><vol><qVol>1</qVol></vol></transp>"
                  "<cobr><fat><nFat>F1</nFat><vOrig>100.00</vOrig><vLiq>99.99</vLiq></fat>"
                  "<dup><nDup>001</nDup><dVenc>2019-04-01</dVenc><vDup>50.00</vDup></dup>"
                  "<dup><nDup>002</nDup><dVenc>2019-05-01</dVenc><vDup>49.99</vDup></dup></cobr>"));
    const TICMSTot& t = nfe.Total.ICMSTot;
    EXPECT_EQ(t.vBC, Cur("100"));
    EXPECT_EQ(t.vNF, Cur("99.99"));
    // The amount keeps all four decimals: 30.3333 is 303333 ten-thousandths, not rounded to cents.
    EXPECT_EQ(t.vTotTrib.Raw(), 303333);
    EXPECT_EQ(nfe.Total.ISSQNtot.dCompet, EncodeDate(2019, 3, 1));
    EXPECT_EQ(nfe.Total.ISSQNtot.cRegTrib, RTISSMEEPP);
    EXPECT_EQ(nfe.Total.retTrib.vRetPIS, Cur("1"));
    const TTransp& tr = nfe.Transp;
    EXPECT_EQ(tr.modFrete, mfSemFrete);
    EXPECT_EQ(tr.Transporta.CNPJCPF, "10203040000194");
    EXPECT_EQ(tr.retTransp.cMunFG, 3550308);
    EXPECT_EQ(tr.veicTransp.placa, "ABC1234");
    ASSERT_EQ(tr.Reboque.Count(), 2);
    EXPECT_EQ(tr.Reboque[1].placa, "R2");
    ASSERT_EQ(tr.Vol.Count(), 2);
    EXPECT_EQ(tr.Vol[0].pesoL, Cur("10.5"));
    // Both seals belong to the first volume; they are searched for inside their own vol, since the
    // second one has none.
    ASSERT_EQ(tr.Vol[0].Lacres.Count(), 2);
    EXPECT_EQ(tr.Vol[0].Lacres[1].nLacre, "L2");
    EXPECT_EQ(tr.Vol[1].qVol, 1);
    EXPECT_EQ(nfe.Cobr.Fat.nFat, "F1");
    EXPECT_EQ(nfe.Cobr.Fat.vLiq, Cur("99.99"));
    ASSERT_EQ(nfe.Cobr.Dup.Count(), 2);
    EXPECT_EQ(nfe.Cobr.Dup[1].dVenc, EncodeDate(2019, 5, 1));
    EXPECT_EQ(nfe.Cobr.Dup[1].vDup, Cur("49.99"));
}

TEST(NFeReader, FreightRetentionWithoutMunicipalityFails) {
    TNFe nfe;
    TNFeR leitor(nfe);
    // An empty integer field normally reads as 0, but inside retTransp the municipality is
    // required, and its absence stops the whole reading with EConvertError. The totals test has
    // the same group with cMunFG filled in.
    leitor.Leitor().SetArquivo(
        Documento("<transp><retTransp><vServ>5</vServ></retTransp></transp>"));
    EXPECT_THROW(leitor.LerXml(), EConvertError);
}

// The place of the payments depends on the layout. In 4.00 one pag holds a detPag for each payment
// plus the change; in 3.10 each pag is itself one payment; in 2.00 no payments are read.
TEST(NFeReader, PaymentsByLayout) {
    TNFe v4;
    Ler(v4, Documento("<pag><detPag><tPag>01</tPag><vPag>50.00</vPag></detPag><detPag>"
                      "<indPag>1</indPag><tPag>03</tPag><vPag>25.00</vPag><card><tpIntegra>2"
                      "</tpIntegra><CNPJ>10203040000194</CNPJ><tBand>02</tBand><cAut>123</cAut>"
                      "</card></detPag><vTroco>5.00</vTroco></pag>"));
    ASSERT_EQ(v4.pag.Count(), 2);
    EXPECT_EQ(v4.pag[0].tPag, fpDinheiro);
    EXPECT_EQ(v4.pag[0].vPag, Cur("50"));
    // The term is stated per payment: the first detPag has none and gives ipNenhum, the second
    // says 1 and gives ipPrazo.
    EXPECT_EQ(v4.pag[0].indPag, ipNenhum);
    EXPECT_EQ(v4.pag[1].indPag, ipPrazo);
    EXPECT_EQ(v4.pag[1].tPag, fpCartaoCredito);
    EXPECT_EQ(v4.pag[1].tpIntegra, tiPagNaoIntegrado);
    EXPECT_EQ(v4.pag[1].tBand, bcMasterCard);
    EXPECT_EQ(v4.pag[1].CNPJ, "10203040000194");
    EXPECT_EQ(v4.pag[1].cAut, "123");
    // The change belongs to the list of payments as a whole, not to one of its entries.
    EXPECT_EQ(v4.pag.vTroco, Cur("5"));

    TNFe v3;
    Ler(v3, Documento("<pag><tPag>01</tPag><vPag>10.00</vPag></pag><pag><tPag>04</tPag>"
                      "<vPag>20.00</vPag></pag>",
                      "3.10"));
    ASSERT_EQ(v3.pag.Count(), 2);
    EXPECT_EQ(v3.pag[1].tPag, fpCartaoDebito);
    EXPECT_EQ(v3.pag.vTroco, Cur("0"));

    TNFe v2;
    // An entry put in beforehand makes two mistakes visible at once: clearing the list would leave
    // none, and reading the pag would add a second one or change the amount.
    v2.pag.Add().vPag = Cur("1");
    Ler(v2, Documento("<pag><tPag>01</tPag><vPag>10.00</vPag></pag>", "2.00"));
    ASSERT_EQ(v2.pag.Count(), 1) << "layout 2.00 leaves the payments alone";
    EXPECT_EQ(v2.pag[0].vPag, Cur("1"));
}

TEST(NFeReader, AdditionalInformationExportPurchaseAndCane) {
    TNFe nfe;
    // Names and days here come from attributes, xCampo on the remarks and dia on the daily
    // supplies, while their contents come from tags inside the same group.
    Ler(nfe, Documento("<infAdic><infAdFisco>F</infAdFisco><infCpl>Obrigado;Volte sempre</infCpl>"
                       "<obsCont xCampo=\"Vendedor\"><xTexto>Ana</xTexto></obsCont>"
                       "<obsFisco xCampo=\"Lei\"><xTexto>12.741</xTexto></obsFisco>"
                       "<procRef><nProc>P1</nProc><indProc>9</indProc></procRef></infAdic>"
                       "<exporta><UFEmbarq>SP</UFEmbarq><xLocEmbarq>Santos</xLocEmbarq></exporta>"
                       "<compra><xPed>PED1</xPed></compra>"
                       "<cana><safra>2018/2019</safra><ref>03/2019</ref><forDia dia=\"1\">"
                       "<qtde>10.5</qtde></forDia><forDia dia=\"2\"><qtde>1</qtde></forDia>"
                       "<qTotMes>11.5</qTotMes><deduc><xDed>D</xDed><vDed>1.00</vDed></deduc>"
                       "<vFor>100.00</vFor></cana>"));
    // The semicolon is kept as a plain character; the reader does not turn it into a line break.
    EXPECT_EQ(nfe.InfAdic.infCpl, "Obrigado;Volte sempre");
    ASSERT_EQ(nfe.InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(nfe.InfAdic.obsCont[0].xCampo, "Vendedor");
    EXPECT_EQ(nfe.InfAdic.obsCont[0].xTexto, "Ana");
    EXPECT_EQ(nfe.InfAdic.obsFisco[0].xCampo, "Lei");
    EXPECT_EQ(nfe.InfAdic.procRef[0].indProc, ipOutros);
    EXPECT_EQ(nfe.exporta.UFembarq, "SP");
    EXPECT_EQ(nfe.exporta.xLocEmbarq, "Santos");
    EXPECT_EQ(nfe.compra.xPed, "PED1");
    EXPECT_EQ(nfe.cana.safra, "2018/2019");
    ASSERT_EQ(nfe.cana.fordia.Count(), 2);
    // The day is converted from the attribute text "2" into a number.
    EXPECT_EQ(nfe.cana.fordia[1].dia, 2);
    EXPECT_EQ(nfe.cana.fordia[0].qtde, Cur("10.5"));
    // The monthly total is a double, unlike the daily quantities above, which are Currency.
    EXPECT_DOUBLE_EQ(nfe.cana.qTotMes, 11.5);
    EXPECT_EQ(nfe.cana.deduc[0].vDed, Cur("1"));
    EXPECT_EQ(nfe.cana.vFor, Cur("100"));
}

TEST(NFeReader, SignatureQrCodeAndProtocol) {
    // Builds the form in which an authorized invoice is distributed: nfeProc around the signed NFe
    // and its protocol. Documento starts with an XML declaration of 38 characters, and substr(38)
    // removes it because a declaration may stand only at the very start of an XML text.
    const std::string texto =
        "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
        Documento("<infNFeSupl><qrCode><![CDATA[https://x/qr?p=1&amp;b]]></qrCode>"
                  "<urlChave>https://x/consulta</urlChave></infNFeSupl>"
                  "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                  "<Reference URI=\"#" +
                  Chave +
                  "\"><DigestValue>abc=</DigestValue></Reference>"
                  "</SignedInfo><SignatureValue>sig</SignatureValue><KeyInfo><X509Data>"
                  "<X509Certificate>cert</X509Certificate></X509Data></KeyInfo></Signature>")
            .substr(38) +
        "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>"
        "<chNFe>35190310203040000194650010000001231900001233</chNFe>"
        "<dhRecbto>2019-03-01T10:21:00-03:00</dhRecbto><nProt>135190000000001</nProt>"
        "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
        "</infProt></protNFe></nfeProc>";
    TNFe nfe;
    Ler(nfe, texto);
    // The CDATA wrapper is removed and &amp; inside it is decoded all the same, although XML
    // itself takes CDATA content literally. The address is then usable as it stands.
    EXPECT_EQ(nfe.infNFeSupl.qrCode, "https://x/qr?p=1&b");
    EXPECT_EQ(nfe.infNFeSupl.urlChave, "https://x/consulta");
    // The reference keeps its leading # and so differs from infNFe.ID by that one character.
    EXPECT_EQ(nfe.signature.URI, "#" + Chave);
    EXPECT_EQ(nfe.signature.DigestValue, "abc=");
    EXPECT_EQ(nfe.signature.SignatureValue, "sig");
    EXPECT_EQ(nfe.signature.X509Certificate, "cert");
    EXPECT_EQ(nfe.procNFe.tpAmb, taProducao);
    EXPECT_EQ(nfe.procNFe.nProt, "135190000000001");
    EXPECT_EQ(nfe.procNFe.cStat, 100);
    // As with the issue date, the offset is dropped and the local time kept.
    EXPECT_EQ(nfe.procNFe.dhRecbto, EncodeDateTime(2019, 3, 1, 10, 21, 0, 0));
    EXPECT_EQ(nfe.procNFe.xMotivo, "Autorizado o uso da NF-e");

    // A document that was never authorized has no protNFe, which shows as an empty protocol number
    // and a status of 0.
    TNFe semProtocolo;
    Ler(semProtocolo, Documento("<ide><cUF>35</cUF></ide>"));
    EXPECT_EQ(semProtocolo.procNFe.nProt, "");
    EXPECT_EQ(semProtocolo.procNFe.cStat, 0);
}

TEST(NFeReader, IdAndVersionAttributes) {
    // An attribute that is present but useless is reported like a missing one: an Id with nothing
    // after its NFe prefix, and a versao that is not a number.
    struct {
        std::string Texto;
        std::string Erro;
    } falhas[] = {
        {"<NFe><infNFe versao=\"4.00\" Id=\"NFe\"></infNFe></NFe>", "Não encontrei o atributo: Id"},
        {"<NFe><infNFe Id=\"" + Chave + "\"></infNFe></NFe>", "Não encontrei o atributo: versao"},
        {"<NFe><infNFe versao=\"x\" Id=\"" + Chave + "\"></infNFe></NFe>",
         "Não encontrei o atributo: versao"},
    };
    for (const auto& f : falhas) {
        // Each case gets a new model, so values from an earlier case cannot hide a failure.
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().SetArquivo(f.Texto);
        try {
            leitor.LerXml();
            ADD_FAILURE() << f.Texto;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), f.Erro);
        }
    }
    TNFe apostrofos;
    // Attributes may be in single quotes throughout, and a dhEmi without an offset reads just as
    // well as one with it.
    Ler(apostrofos, "<NFe><infNFe versao='3.10' Id='" + Chave +
                        "'><ide><dhEmi>2019-03-01T10:00:00"
                        "</dhEmi></ide></infNFe></NFe>");
    EXPECT_DOUBLE_EQ(apostrofos.infNFe.Versao(), 3.1);
    EXPECT_EQ(apostrofos.Ide.dEmi, EncodeDateTime(2019, 3, 1, 10, 0, 0, 0));

    TNFe virgula;
    // The version accepts a comma as its decimal separator, so 4,00 is 4.0 and selects the same
    // layout.
    Ler(virgula, "<NFe><infNFe versao=\"4,00\" Id=\"" + Chave + "\"></infNFe></NFe>");
    EXPECT_DOUBLE_EQ(virgula.infNFe.Versao(), 4.0);

    TNFe outraAspa;
    TNFeR leitor(outraAspa);
    // Documento writes versao in double quotes while this nItem is in single ones. The mixture
    // raises EConvertError; the item does not get a default number.
    leitor.Leitor().SetArquivo(Documento("<det nItem='1'><prod/></det><total/>"));
    EXPECT_THROW(leitor.LerXml(), EConvertError) << "nItem quoted unlike versao";
}

// Single groups come from the first document, but repeated ones are collected over the whole text,
// so both autXML and both payments end up in one model. A caller with a batch of invoices has to
// split it before reading.
TEST(NFeReader, TwoDocumentsInOneText) {
    const std::string um = Documento("<ide><nNF>1</nNF></ide><autXML><CPF>1</CPF></autXML>"
                                     "<pag><detPag><tPag>01</tPag></detPag></pag>");
    const std::string dois = Documento("<ide><nNF>2</nNF></ide><autXML><CPF>2</CPF></autXML>"
                                       "<pag><detPag><tPag>04</tPag></detPag></pag>");
    TNFe nfe;
    Ler(nfe, um + dois);
    EXPECT_EQ(nfe.Ide.nNF, 1);
    EXPECT_EQ(nfe.autXML.Count(), 2);
    EXPECT_EQ(nfe.pag.Count(), 2);
}

TEST(NFeReader, SetXMLStringReadsTheModel) {
    TNFe nfe;
    // The model can read itself from a text. The single byte E9 is not valid UTF-8, which is what
    // makes this an 8-bit text.
    nfe.SetXMLString(Documento("<emit><xNome>Caf\xE9</xNome></emit>"));
    EXPECT_EQ(nfe.Emit.xNome, "Café") << "an 8-bit text is taken as Windows-1252";
}

// The same recipient, item and totals are read as 2.00, 3.10 and 4.00, and fields that a layout
// does not know have to be left alone even though the text contains them.
TEST(NFeReader, FieldsOfLaterLayoutsAreNotReadInEarlierOnes) {
    const std::string dest = "<dest><CNPJ>10203040000194</CNPJ><idEstrangeiro>E1</idEstrangeiro>"
                             "<indIEDest>1</indIEDest><IM>IM1</IM><IE>IE1</IE></dest>";
    const std::string item = Item(1,
                                  "<cProd>A</cProd><indEscala>N</indEscala><CNPJFab>1</CNPJFab>"
                                  "<cBenef>B1</cBenef>",
                                  "");
    const std::string issqn = "<total><ISSQNtot><vServ>10.00</vServ><dCompet>2019-03-01</dCompet>"
                              "<vISSRet>1.00</vISSRet><cRegTrib>6</cRegTrib></ISSQNtot></total>";
    // This is the 3.10 shape, with the payment directly in pag. The vTroco inside it is there to
    // be ignored.
    const std::string pag = "<pag><tPag>01</tPag><vPag>10.00</vPag><vTroco>2.00</vTroco></pag>";

    TNFe v2;
    // A value other than the usual inNaoContribuinte is set first, so that a field left untouched
    // can be told from one reset to its default.
    v2.Dest.indIEDest = inIsento;
    Ler(v2, Documento(dest + item + issqn + pag, "2.00"));
    EXPECT_EQ(v2.Dest.CNPJCPF, "10203040000194");
    EXPECT_EQ(v2.Dest.IE, "IE1");
    EXPECT_EQ(v2.Dest.idEstrangeiro, "");
    EXPECT_EQ(v2.Dest.IM, "");
    EXPECT_EQ(v2.Dest.indIEDest, inIsento) << "indIEDest belongs to layouts 3.10 and 4.00";
    EXPECT_EQ(v2.Total.ISSQNtot.vServ, Cur("10"));
    // The text does hold a date, so 0 means that it was skipped and not that it was missing.
    EXPECT_EQ(v2.Total.ISSQNtot.dCompet, 0);
    EXPECT_EQ(v2.Total.ISSQNtot.vISSRet, Cur("0"));
    EXPECT_EQ(v2.Total.ISSQNtot.cRegTrib, RTISSMicroempresaMunicipal) << "ordinal 0 stays";
    ASSERT_EQ(v2.Det.Count(), 1);
    EXPECT_EQ(v2.Det[0].Prod.indEscala, ieNenhum);
    // Unlike the earlier 2.00 payment test, this one starts from an empty list, and it has to stay
    // empty.
    EXPECT_EQ(v2.pag.Count(), 0);

    TNFe v3;
    Ler(v3, Documento(dest + item + issqn + pag, "3.10"));
    // These recipient fields and the extra ISSQN ones start with 3.10, while the three product
    // fields below wait for 4.00.
    EXPECT_EQ(v3.Dest.idEstrangeiro, "E1");
    EXPECT_EQ(v3.Dest.IM, "IM1");
    EXPECT_EQ(v3.Dest.indIEDest, inContribuinte);
    EXPECT_EQ(v3.Total.ISSQNtot.dCompet, EncodeDate(2019, 3, 1));
    EXPECT_EQ(v3.Total.ISSQNtot.vISSRet, Cur("1"));
    EXPECT_EQ(v3.Total.ISSQNtot.cRegTrib, RTISSMEEPP);
    ASSERT_EQ(v3.Det.Count(), 1);
    EXPECT_EQ(v3.Det[0].Prod.indEscala, ieNenhum) << "indEscala belongs to layout 4.00";
    EXPECT_EQ(v3.Det[0].Prod.CNPJFab, "");
    EXPECT_EQ(v3.Det[0].Prod.cBenef, "");
    ASSERT_EQ(v3.pag.Count(), 1);
    EXPECT_EQ(v3.pag.vTroco, Cur("0")) << "the change belongs to layout 4.00";

    TNFe v4;
    // The payment is left out because its 3.10 shape has no detPag, the form that 4.00 reads.
    Ler(v4, Documento(dest + item + issqn, "4.00"));
    ASSERT_EQ(v4.Det.Count(), 1);
    EXPECT_EQ(v4.Det[0].Prod.indEscala, ieNaoRelevante);
    EXPECT_EQ(v4.Det[0].Prod.CNPJFab, "1");
    EXPECT_EQ(v4.Det[0].Prod.cBenef, "B1");
}

// The first item carries the goods taxes and the second the service tax. The document is an
// incoming one, tpNF 0, which changes the starting value of the IPI code.
TEST(NFeReader, ItemTaxGroups) {
    TNFe nfe;
    Ler(nfe,
        Documento(
            "<ide><tpNF>0</tpNF></ide>" +
            Item(1, "<cProd>A</cProd>",
                 "<ICMS><ICMS10><orig>2</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC>"
                 "<modBCST>4</modBCST><pMVAST>40.0000</pMVAST><vBCST>140.00</vBCST>"
                 "<vICMSST>7.20</vICMSST></ICMS10></ICMS>"
                 "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><pICMSInterPart>100.0000"
                 "</pICMSInterPart><vICMSUFDest>6.00</vICMSUFDest></ICMSUFDest>"
                 "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>5.00</pIPI>"
                 "<vIPI>5.00</vIPI></IPITrib></IPI>"
                 "<II><vBC>80.00</vBC><vDespAdu>1.00</vDespAdu><vII>8.00</vII><vIOF>0.10</vIOF>"
                 "</II>"
                 "<PISST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISST>"
                 "<COFINSST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
                 "</COFINSST>") +
            Item(2, "<cProd>S</cProd>",
                 "<IPI><cEnq>999</cEnq></IPI>"
                 "<ISSQN><vBC>50.00</vBC><vAliq>5.00</vAliq><vISSQN>2.50</vISSQN>"
                 "<cMunFG>3550308</cMunFG><cListServ>14.01</cListServ><cSitTrib>R</cSitTrib>"
                 "<indISS>3</indISS><cServico>S1</cServico><cPais>1058</cPais>"
                 "<indIncentivo>1</indIncentivo></ISSQN>") +
            "<total/>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    const TImposto& a = nfe.Det[0].Imposto;
    EXPECT_EQ(a.ICMS.orig, oeEstrangeiraAdquiridaBrasil);
    EXPECT_EQ(a.ICMS.CST, cst10);
    EXPECT_EQ(a.ICMS.modBC, dbiValorOperacao);
    // modBC and modBCST are separate code lists: 3 and 4 here are not steps on one scale, so the
    // two fields need their own enumerations.
    EXPECT_EQ(a.ICMS.modBCST, dbisMargemValorAgregado);
    EXPECT_EQ(a.ICMS.pMVAST, Cur("40"));
    EXPECT_EQ(a.ICMS.vICMSST, Cur("7.2"));
    EXPECT_EQ(a.ICMSUFDest.vBCUFDest, Cur("100"));
    EXPECT_EQ(a.ICMSUFDest.pICMSInterPart, Cur("100"));
    EXPECT_EQ(a.ICMSUFDest.vICMSUFDest, Cur("6"));
    // The first item states CST 50 in IPITrib, and this replaces the value preset for incoming
    // documents.
    EXPECT_EQ(a.IPI.CST, ipi50);
    EXPECT_EQ(a.IPI.pIPI, Cur("5"));
    EXPECT_EQ(a.II.vBc, Cur("80"));
    EXPECT_EQ(a.II.vIOF, Cur("0.1"));
    EXPECT_EQ(a.PIS.vPIS, Cur("0")) << "<PISST> is not <PIS>";
    EXPECT_EQ(a.PISST.vBc, Cur("100"));
    EXPECT_EQ(a.PISST.pPis, Cur("1.65"));
    EXPECT_EQ(a.COFINS.vCOFINS, Cur("0")) << "<COFINSST> is not <COFINS>";
    EXPECT_EQ(a.COFINSST.vCOFINS, Cur("7.6"));

    const TImposto& s = nfe.Det[1].Imposto;
    // The second item has an IPI group with just cEnq, neither IPITrib nor IPINT, so no CST
    // follows and the preset remains.
    EXPECT_EQ(s.IPI.CST, ipi03) << "an incoming document presets IPI to 03";
    EXPECT_EQ(s.ISSQN.vISSQN, Cur("2.5"));
    EXPECT_EQ(s.ISSQN.cMunFG, 3550308);
    EXPECT_EQ(s.ISSQN.cListServ, "14.01");
    // This code is a letter, R, and not a number like the neighbouring ones.
    EXPECT_EQ(s.ISSQN.cSitTrib, ISSQNcSitTribRETIDA);
    EXPECT_EQ(s.ISSQN.indISS, iiIsencao);
    EXPECT_EQ(s.ISSQN.cServico, "S1");
    EXPECT_EQ(s.ISSQN.cPais, 1058);
    EXPECT_EQ(s.ISSQN.indIncentivo, iiSim);
}

TEST(NFeReader, FiscalOfficeIssuer) {
    TNFe nfe;
    // avulsa describes an invoice issued by a tax office. Its dEmi is the date of the payment slip
    // and is separate from Ide.dEmi, which this document does not set.
    Ler(nfe, Documento("<avulsa><CNPJ>10203040000194</CNPJ><xOrgao>SEFAZ</xOrgao><matr>1</matr>"
                       "<xAgente>Ana</xAgente><UF>SP</UF><nDAR>D1</nDAR><dEmi>2019-03-01</dEmi>"
                       "<vDAR>12.34</vDAR><repEmi>R</repEmi><dPag>2019-03-02</dPag></avulsa>"));
    EXPECT_EQ(nfe.Avulsa.CNPJ, "10203040000194");
    EXPECT_EQ(nfe.Avulsa.xOrgao, "SEFAZ");
    EXPECT_EQ(nfe.Avulsa.xAgente, "Ana");
    EXPECT_EQ(nfe.Avulsa.dEmi, EncodeDate(2019, 3, 1));
    EXPECT_EQ(nfe.Avulsa.vDAR, Cur("12.34"));
    EXPECT_EQ(nfe.Avulsa.dPag, EncodeDate(2019, 3, 2));
}

// LerXml does not clear the model first: what the text does not mention keeps its earlier value.
// Reading a second document into a used TNFe can therefore mix the two, so a new model is the way
// to get one document alone.
TEST(NFeReader, AbsentGroupsLeaveTheModelAsItWas) {
    TNFe nfe;
    // Values that differ from those of a new model, so that a reset would show.
    nfe.Emit.xNome = "kept";
    nfe.Transp.modFrete = mfContaTerceiros;
    nfe.Total.ICMSTot.vNF = Cur("1");
    nfe.infNFeSupl.qrCode = "kept";
    Ler(nfe, Documento("<ide><nNF>1</nNF></ide>"));
    EXPECT_EQ(nfe.Emit.xNome, "kept");
    EXPECT_EQ(nfe.Transp.modFrete, mfContaTerceiros);
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Cur("1"));
    EXPECT_EQ(nfe.infNFeSupl.qrCode, "kept");
}

// Public documents -------------------------------------------------------------------------

struct TAmostra {
    // File name inside NFE_SAMPLES_DIR. The members follow the order of the table rows below,
    // which are plain aggregates, so moving one means changing each row.
    const char* Arquivo;
    const char* ID;
    const char* CNPJEmitente;
    const char* NomeEmitente;
    int Modelo;
    int Itens;
    // The nItem of the last entry, which need not equal the number of items: one file has 15 items
    // and a last number of 1.
    int UltimoNItem;
    // Amounts are texts and go through Cur when they are compared.
    const char* vNF;
    int Pagamentos;
    // Filler when Pagamentos is 0; neither this nor PrimeiroValor is looked at then.
    TnfFormaPagamento PrimeiraForma;
    const char* PrimeiroValor;
    const char* nProt;
    int cStat;
    // Start and end of the address, enough to show that it was neither cut short nor left inside
    // its wrapper. An empty one matches anything and so checks nothing.
    const char* InicioQrCode;
    const char* FimQrCode;
};

// The values are those the files write, and the reader does not check them against each other: in
// the row of sped-da_nfe.xml the issuer's CNPJ differs from the one inside the ID, and the
// document still reads.
const TAmostra Amostras[] = {
    {"br_danfe_nfce-authorized.xml", "NFe42200310845180000166550010000016291182910233",
     "10845180000166", "Empresa teste", 65, 4, 4, "92.00", 5, fpCreditoLoja, "20.67",
     "342200000151784", 100, "http://sistemas.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp?p=",
     "D8465B787B3E9CF8C1D90E61DB13"},
    {"br_danfe_nfce-unauthorized-prod.xml", "NFe42200310845180000166550010000016291182910232",
     "10845180000166", "Empresa teste", 65, 4, 4, "92.00", 5, fpCreditoLoja, "20.67", "", 0,
     "http://sistemas.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp?p=",
     "D8465B787B3E9CF8C1D90E61DB13"},
    // Every item of this file is numbered 1.
    {"br_danfe_nfe_with_ns.xml", "NFe25111012345678901234550020000134151000134151",
     "12345678901234", "ACME SA", 55, 15, 1, "110635.20", 0, fpDinheiro, nullptr, "325110012866320",
     100, "", ""},
    {"derived_60items_sped-da_nfce112_1.xml", "NFe41200323285089000185650010000013051817822496",
     "23285089000185", "ANA F. ZCHROTKE MARTIN SORVETERIA", 65, 60, 60, "1343.40", 1,
     fpProgramaFidelidade, "1343.40", "141200000160021", 100,
     "http://www.fazenda.pr.gov.br/nfce/qrcode?p=", "658166993902F7F7C26FCD0965E328F"},
    {"derived_card_sped-da_nfce112_1.xml", "NFe41200323285089000185650010000013051817822496",
     "23285089000185", "ANA F. ZCHROTKE MARTIN SORVETERIA", 65, 4, 4, "30.00", 2, fpCartaoCredito,
     "25.00", "141200000160021", 100,
     "http://www.fazenda.pr.gov.br/nfce/qrcode?p=", "658166993902F7F7C26FCD0965E328F"},
    {"nfelib_35180834128745000152550010000476861118934859-nfe.xml",
     "NFe35180834128745000152550010000476861118934859", "34128745000152", "Alimentos Ltda.", 55, 41,
     41, "3251.92", 1, fpBoletoBancario, "3251.92", "135180557351415", 100, "", ""},
    {"sped-da_NFCeHom2.xml", "NFe41170410422724000187650010000005101000010235", "10422724000187",
     "Lumer Informática LTDA", 65, 1, 1, "1500.00", 1, fpDinheiro, "1500.00", "141170000192238",
     100, "http://www.dfeportal.fazenda.pr.gov.br/dfe-portal/rest/servic",
     "D6F14D97F1BAE333D35B27921441"},
    {"sped-da_NFCeProd1.xml", "NFe41170410422724000187650010000000071000012588", "10422724000187",
     "Lumer Informática Serviços Digitais LTDA", 65, 3, 3, "9.90", 1, fpProgramaFidelidade, "0.94",
     "141170488039743", 100,
     "http://www.dfeportal.fazenda.pr.gov.br/dfe-portal/rest/servico/consultaNFCe?chNFe="
     "41170410422724000187650010000000071000012588&nVersao=100&tpAmb=1&dhEmi=",
     "1E610486F4077B1D6064BF64BB39"},
    {"sped-da_NFCeProd2.xml", "NFe41170310422724000187650010000000061000005858", "10422724000187",
     "Lumer Informática LTDA", 65, 1, 1, "42.00", 1, fpDinheiro, "42.00", "141170361108204", 100,
     "http://www.dfeportal.fazenda.pr.gov.br/dfe-portal/rest/servic",
     "A56074B6E3700C5CE7F73BC39748"},
    {"sped-da_cancelada_55_new.xml", "NFe35210258716523000119550000000573661346317847",
     "58716523000119", "FIMATEC TEXTIL LTDA", 55, 2, 2, "581.55", 1, fpOutro, "581.55",
     "135210128765156", 100, "", ""},
    {"sped-da_mod55-nfe.xml", "NFe35150300822602000124550010009923461099234656", "00822602000124",
     "Plotag Sistemas e Suprimentos Ltda", 55, 5, 5, "689.91", 0, fpDinheiro, nullptr,
     "135150001686732", 100, "", ""},
    // Layout 3.10 reads one payment per <pag>; the two detPag inside it are not a 3.10 group.
    {"sped-da_mod55-nfe_3.xml", "NFe35150300822602000124550010009923461099234656", "00822602000124",
     "Plotag Sistemas e Suprimentos Ltda", 55, 5, 5, "689.91", 1, fpDepositoBancario, "120.00", "",
     0, "", ""},
    {"sped-da_nfce111.xml", "NFe41200323285089000185650010000013051817822496", "23285089000185",
     "ANA F. ZCHROTKE MARTIN SORVETERIA", 65, 4, 4, "30.00", 1, fpCartaoDebito, "30.00",
     "141200000160021", 100,
     "http://www.fazenda.pr.gov.br/nfce/qrcode?p=", "658166993902F7F7C26FCD0965E328F"},
    {"sped-da_nfce112_1.xml", "NFe41200323285089000185650010000013051817822496", "23285089000185",
     "ANA F. ZCHROTKE MARTIN SORVETERIA", 65, 4, 4, "30.00", 1, fpProgramaFidelidade, "30.00",
     "141200000160021", 100,
     "http://www.fazenda.pr.gov.br/nfce/qrcode?p=", "658166993902F7F7C26FCD0965E328F"},
    {"sped-da_nfce112_2.xml", "NFe41200323285089000185650010000013051817822496", "23285089000185",
     "ANA F. ZCHROTKE MARTIN SORVETERIA", 65, 4, 4, "30.00", 1, fpProgramaFidelidade, "30.00",
     "141200000160021", 150,
     "http://www.fazenda.pr.gov.br/nfce/qrcode?p=", "658166993902F7F7C26FCD0965E328F"},
    {"sped-da_nfe.xml", "NFe94567341576807000161550010000699161000436194", "90954334000197",
     "FULANO & DE TAL LTDA", 55, 41, 41, "238643.07", 1, fpOutro, "238643.07", "135259806782559",
     100, "", ""},
    {"sped-nfe_exemplo_xml_envia_lote_modelo_65.xml",
     "NFe43211105730928000145650010000002401717268120", "42530613000180",
     "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", 65, 1, 1, "1.00", 1, fpDinheiro,
     "1.00", "", 0,
     "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=", "CF8ABDD0153D4D18E27CE17DE14B83F"},
    {"sped-nfe_nfce_com_qrcode.xml", "NFe29181033657677000156650010001654399001654399",
     "33657677000156", "PMZ CENTRO NORTE S/A", 65, 2, 2, "150.00", 1, fpCartaoDebito, "150.00", "",
     0, "http://hnfe.sefaz.ba.gov.br/servicos/nfce/modulos/geral/NFCEC_consulta",
     "6ADC68CAFDF114F3424CD30E8371631"},
};

std::string LerAmostra(const std::string& nome) {
    // Binary mode keeps the line endings as stored, on which the line-ending test depends. A file
    // that cannot be opened raises nothing here and gives an empty text.
    std::ifstream arquivo(std::filesystem::path(NFE_SAMPLES_DIR) / nome, std::ios::binary);
    std::ostringstream texto;
    texto << arquivo.rdbuf();
    return texto.str();
}

TEST(NFeReaderSamples, EverySampleReadsWithItsFields) {
    for (const TAmostra& a : Amostras) {
        // Adds the file name to each failure, which the loop would otherwise not show.
        SCOPED_TRACE(a.Arquivo);
        const std::string texto = LerAmostra(a.Arquivo);
        // Catches a missing sample with a clear failure, before its fields all come out wrong.
        // Like each ASSERT here it ends the whole test, so later rows do not run.
        ASSERT_FALSE(texto.empty());
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().SetArquivo(texto);
        ASSERT_NO_THROW(leitor.LerXml());
        EXPECT_EQ(nfe.infNFe.ID, a.ID);
        EXPECT_EQ(nfe.Emit.CNPJCPF, a.CNPJEmitente);
        EXPECT_EQ(nfe.Emit.xNome, a.NomeEmitente);
        EXPECT_EQ(nfe.Ide.modelo, a.Modelo);
        // Fatal, because the last item is indexed from the expected count.
        ASSERT_EQ(nfe.Det.Count(), a.Itens);
        if (a.Itens > 0) {
            EXPECT_EQ(nfe.Det[a.Itens - 1].Prod.nItem, a.UltimoNItem);
        }
        EXPECT_EQ(nfe.Total.ICMSTot.vNF, Cur(a.vNF));
        ASSERT_EQ(nfe.pag.Count(), a.Pagamentos);
        // Guards both the access to the first payment and Cur, for PrimeiroValor is a null pointer
        // in rows without payments.
        if (a.Pagamentos > 0) {
            EXPECT_EQ(nfe.pag[0].tPag, a.PrimeiraForma);
            EXPECT_EQ(nfe.pag[0].vPag, Cur(a.PrimeiroValor));
        }
        EXPECT_EQ(nfe.procNFe.nProt, a.nProt);
        EXPECT_EQ(nfe.procNFe.cStat, a.cStat);
        const std::string& qr = nfe.infNFeSupl.qrCode;
        EXPECT_TRUE(qr.starts_with(a.InicioQrCode)) << qr;
        EXPECT_TRUE(qr.ends_with(a.FimQrCode)) << qr;
        // The wrapper has to be gone from the middle as well, which the checks of start and end
        // would not notice for rows that leave them empty.
        EXPECT_EQ(qr.find("CDATA"), std::string::npos);
        // Applies to each row, so an unsigned document cannot be added to the table without
        // changing this check.
        EXPECT_FALSE(nfe.signature.DigestValue.empty());
    }
}

// More fields of each public document, as the files themselves write them.
struct TAmostraCampos {
    const char* Arquivo;
    int nNF;
    int serie;
    // Written as DataHoraParaISO gives it, without an offset; the 2.00 sample has a date alone and
    // so ends in T00:00:00.
    const char* dEmi;
    const char* Destinatario;
    const char* UFEmitente;
    const char* MunicipioEmitente;
    // From here to vProdItem the members describe the first item, and the two xProdUltimo and
    // vProdUltimo the last. In a document with one item both describe the same one.
    const char* cProd;
    const char* xProd;
    const char* CFOP;
    const char* qCom;
    // Compared as a double, since some files write up to ten decimals.
    const char* vUnCom;
    const char* vProdItem;
    const char* xProdUltimo;
    const char* vProdUltimo;
    // Total of the document as stated in ICMSTot, not a sum of the items. In the first row one
    // item says 10000.00 while the total says 104.00, so a reader that recalculated would fail
    // here.
    const char* vProd;
    const char* vDesc;
    // The key as the protocol repeats it, digits without the NFe prefix. One row has digits unlike
    // those of its ID, which shows that the two are read separately.
    const char* ChaveProtocolo;
    // An empty text stands for a document without a protocol and is expected to read as 0.
    const char* dhRecbto;
    const char* urlChave;
    const char* modFrete;
};

// clang-format off
const TAmostraCampos AmostrasCampos[] = {
    {"br_danfe_nfce-authorized.xml", 1629, 1, "2020-03-24T13:33:20", "18191228000171", "SC",
     "BRACO DO TROMBUDO", "1173", "Abraçadeira de testea com o nome bem grande", "5101", "1000.0",
     "10000.0", "10000.00", "Abraçadeira", "44.00", "104.00", "12.00",
     "42200310845180000166550010000016291182910233", "2020-03-24T15:36:14",
     "www.sefaz.am.gov.br/nfce/consulta", "9"},
    {"br_danfe_nfce-unauthorized-prod.xml", 1629, 1, "2020-03-24T13:33:20", "18191228000171", "SC",
     "BRACO DO TROMBUDO", "1173", "Abraçadeira de testea com o nome bem grande", "5101", "1000.0",
     "10000.0", "10000.00", "Abraçadeira", "44.00", "104.00", "12.00", "", "",
     "www.sefaz.am.gov.br/nfce/consulta", "9"},
    {"br_danfe_nfe_with_ns.xml", 13415, 2, "2011-10-29T00:00:00", "98765432101234", "PB",
     "Joao Pessoa", "00005", "LIVRO POR LIT GRAMATICA PROD TEXTO 3a SERIE   ALUNO", "6101",
     "28080.00", "3.94", "110635.20", "LIVRO POR LIT GRAMATICA PROD TEXTO 3a SERIE   ALUNO",
     "110635.20", "110635.20", "0.00", "25111012345678901234550020000134151000134151",
     "2011-10-29T14:37:09", "", "0"},
    {"derived_60items_sped-da_nfce112_1.xml", 1305, 1, "2020-03-11T15:32:17", "10422724000187",
     "PR", "GUAIRA", "00001", "ARROZ TIPO 1 5KG", "5405", "1.0000", "1.9900000000", "1.99",
     "SABAO EM PO MULTIACAO PERFUME FLORAL 1,6KG EMBALAGEM ECONOMICA", "11.46", "1343.40", "0.00",
     "41200323285089000185650010000013051817822496", "2020-03-11T15:32:20",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "9"},
    {"derived_card_sped-da_nfce112_1.xml", 1305, 1, "2020-03-11T15:32:17", "10422724000187", "PR",
     "GUAIRA", "3", "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "5405",
     "1.0000", "12.0000000000", "12.00", "Agua Mineral 510 ml", "3.00", "30.00", "0.00",
     "41200323285089000185650010000013051817822496", "2020-03-11T15:32:20",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "9"},
    {"nfelib_35180834128745000152550010000476861118934859-nfe.xml", 47686, 1, "2018-08-17T15:28:31",
     "95398560000152", "SP", "São João da Boa Vista", "2094", "GRANOLA TRADICIONAL 800G", "5401",
     "36.0000", "12.8400000", "462.24", "8 GRAOS CASTANHAS BRASILEIRAS 250G", "40.32", "3115.23",
     "126.89", "35180834128745000152550010000476861118934859", "2018-08-17T15:29:34", "", "0"},
    {"sped-da_NFCeHom2.xml", 510, 1, "2017-04-12T17:14:07", "", "PR", "Assaí", "00001",
     "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "5102", "1.00", "1500.00",
     "1500.00", "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "1500.00",
     "1500.00", "0.00", "41170410422724000187650010000005101000010235", "2017-04-12T17:14:28", "",
     "9"},
    {"sped-da_NFCeProd1.xml", 7, 1, "2017-04-27T13:25:44", "10422724000187", "PR",
     "Santa Gertrudes do Assaí de Baixo", "00003", "Cabo USB 1.8M AB", "5102", "1.00", "9.9011111",
     "9.90", "Cabo USB 1.8M AB vamos colocar um nome mais enorme para ver até onde esse cara vai",
     "9.90", "9.90", "0.00", "41170410422724000187650010000000071000012588", "2017-04-27T13:25:46",
     "www.notamspremiada.ms.gov.br/consulta", "9"},
    {"sped-da_NFCeProd2.xml", 6, 1, "2017-03-28T18:17:08", "", "PR", "Assaí", "00008",
     "Caixa de Caneta BIC", "5102", "1.00", "42.00", "42.00", "Caixa de Caneta BIC", "42.00",
     "42.00", "0.00", "41170310422724000187650010000000061000005858", "2017-03-28T18:17:32", "",
     "9"},
    {"sped-da_cancelada_55_new.xml", 57366, 0, "2021-02-04T13:31:00", "10702368000155", "SP",
     "Sao Paulo", "2420BCB93", "MULTICREPE ICE SND TINTO COM AMAC. S.T 1,64M", "5101", "76.5500",
     "5.4200000000", "414.90", "MICRO SOLUTIO SND TINTO C/ AMAC. S.T 1,63M", "166.65", "581.55",
     "0.00", "35210258716523000119550000000573661346317847", "2021-02-04T14:36:36", "", "1"},
    {"sped-da_mod55-nfe.xml", 992346, 1, "2015-03-27T09:40:00", "99999999000191", "SP", "Sao Paulo",
     "B17025056", "PAPEL MAXPLOT- 170MX250MX56GRS 3\"", "5101", "1.0000", "138.3000", "138.30",
     "PAPEL MAXPLOT-1.85MX250MX56GRS 3\"", "149.83", "689.91", "0.00",
     "35150300822602000124550010009923461099234656", "2015-03-27T16:50:50", "", "1"},
    {"sped-da_mod55-nfe_3.xml", 992346, 1, "2015-03-27T09:40:00", "99999999000191", "SP",
     "Sao Paulo", "B17025056", "PAPEL MAXPLOT- 170MX250MX56GRS 3\"", "5101", "1.0000", "138.3000",
     "138.30", "PAPEL MAXPLOT-1.85MX250MX56GRS 3\"", "149.83", "689.91", "0.00", "", "", "", "1"},
    {"sped-da_nfce111.xml", 1305, 1, "2020-03-11T15:32:17", "10422724000187", "PR", "GUAIRA", "3",
     "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "5405", "1.0000",
     "12.0000000000", "12.00", "Agua Mineral 510 ml", "3.00", "30.00", "0.00",
     "41200323285089000185650010000013051817822496", "2020-03-11T15:32:20",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "9"},
    {"sped-da_nfce112_1.xml", 1305, 1, "2020-03-11T15:32:17", "10422724000187", "PR", "GUAIRA", "3",
     "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "5405", "1.0000",
     "12.0000000000", "12.00", "Agua Mineral 510 ml", "3.00", "30.00", "0.00",
     "41200323285089000185650010000013051817822496", "2020-03-11T15:32:20",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "9"},
    {"sped-da_nfce112_2.xml", 1305, 1, "2020-03-11T15:32:17", "10422724000187", "PR", "GUAIRA", "3",
     "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "5405", "1.0000",
     "12.0000000000", "12.00", "Agua Mineral 510 ml", "3.00", "30.00", "0.00",
     "41200323285089000185650010000013051817822496", "2020-03-11T15:32:20",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "9"},
    {"sped-da_nfe.xml", 69916, 1, "2025-05-12T12:34:49", "96274637000145", "SP", "Sao Paulo",
     "/136520", "FRIGIDEIRA RETA ALTA 20 SEM TPA - CEREJA", "6101", "200.0000", "18.9000000000",
     "3780.00", "FRIGI-OVO BLACK", "2400.00", "224078.00", "0.00",
     "12345561576807000161550010000699161000436194", "2025-05-12T13:59:47", "", "1"},
    {"sped-nfe_exemplo_xml_envia_lote_modelo_65.xml", 240, 1, "2021-11-11T18:56:55", "", "RS",
     "Venâncio Aires", "teste", "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL",
     "5102", "1.0000", "1.0000", "1.00",
     "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "1.00", "1.00", "0.00",
     "", "", "www.sefaz.rs.gov.br/nfce/consulta", "9"},
    {"sped-nfe_nfce_com_qrcode.xml", 165439, 1, "2018-10-01T07:28:14", "", "BA", "VARZEA GRANDE",
     "10015300336", "(153 - C2075) -CILINDRO MESTRE DUPLO UN", "5405", "1.0000", "96.2200", "96.22",
     "(292 - BAH0031D) -ROLAMENTO RODA DIANTEIRO SEM ABS UN", "53.78", "150.00", "0.00", "", "",
     "http://hinternet.sefaz.ba.gov.br/nfce/consulta", "9"},
};
// clang-format on

TEST(NFeReaderSamples, MoreFieldsOfEverySample) {
    for (const TAmostraCampos& a : AmostrasCampos) {
        SCOPED_TRACE(a.Arquivo);
        TNFe nfe;
        // A missing file would pass this line with an empty text; the fatal check on the item
        // count below then stops the test.
        Ler(nfe, LerAmostra(a.Arquivo));
        EXPECT_EQ(nfe.Ide.nNF, a.nNF);
        EXPECT_EQ(nfe.Ide.serie, a.serie);
        EXPECT_EQ(DataHoraParaISO(nfe.Ide.dEmi), a.dEmi);
        EXPECT_EQ(nfe.Dest.CNPJCPF, a.Destinatario);
        EXPECT_EQ(nfe.Emit.EnderEmit.UF, a.UFEmitente);
        EXPECT_EQ(nfe.Emit.EnderEmit.xMun, a.MunicipioEmitente);
        ASSERT_GT(nfe.Det.Count(), 0);
        const TProd& primeiro = nfe.Det[0].Prod;
        EXPECT_EQ(primeiro.cProd, a.cProd);
        EXPECT_EQ(primeiro.xProd, a.xProd);
        EXPECT_EQ(primeiro.CFOP, a.CFOP);
        EXPECT_EQ(primeiro.qCom, Cur(a.qCom));
        EXPECT_DOUBLE_EQ(primeiro.vUnCom, std::stod(a.vUnCom));
        EXPECT_EQ(primeiro.vProd, Cur(a.vProdItem));
        // With one item this is the same entry as primeiro, which the table allows for.
        const TProd& ultimo = nfe.Det[nfe.Det.Count() - 1].Prod;
        EXPECT_EQ(ultimo.xProd, a.xProdUltimo);
        EXPECT_EQ(ultimo.vProd, Cur(a.vProdUltimo));
        EXPECT_EQ(nfe.Total.ICMSTot.vProd, Cur(a.vProd));
        EXPECT_EQ(nfe.Total.ICMSTot.vDesc, Cur(a.vDesc));
        EXPECT_EQ(nfe.procNFe.chNFe, a.ChaveProtocolo);
        // Chooses by the first character: formatting the date 0 would give some date text and not
        // an empty one, so absent dates are compared as numbers.
        if (*a.dhRecbto)
            EXPECT_EQ(DataHoraParaISO(nfe.procNFe.dhRecbto), a.dhRecbto);
        else
            EXPECT_EQ(nfe.procNFe.dhRecbto, 0);
        EXPECT_EQ(nfe.infNFeSupl.urlChave, a.urlChave);
        // The value is turned back into its code, so the table can hold the digit as the file
        // writes it.
        EXPECT_EQ(ModalidadeFreteParaCodigo(nfe.Transp.modFrete), a.modFrete);
    }
}

// Looks at points the tables have no column for: card data, change, contingency and the source of
// the version.
TEST(NFeReaderSamples, SampleDetails) {
    TNFe card;
    Ler(card, LerAmostra("derived_card_sped-da_nfce112_1.xml"));
    ASSERT_EQ(card.pag.Count(), 2);
    EXPECT_EQ(card.pag[0].tpIntegra, tiPagIntegrado);
    EXPECT_EQ(card.pag[0].tBand, bcVisa);
    // Only its presence is checked, not the authorization code itself.
    EXPECT_FALSE(card.pag[0].cAut.empty());
    EXPECT_EQ(card.pag[1].tPag, fpDinheiro);
    EXPECT_EQ(card.pag.vTroco, Cur("5.00"));
    EXPECT_EQ(card.procNFe.dhRecbto, EncodeDateTime(2020, 3, 11, 15, 32, 20, 0));
    EXPECT_EQ(card.Ide.dEmi, EncodeDateTime(2020, 3, 11, 15, 32, 17, 0));

    TNFe v2;
    Ler(v2, LerAmostra("br_danfe_nfe_with_ns.xml"));
    EXPECT_DOUBLE_EQ(v2.infNFe.Versao(), 2.0);
    // Equal to the bare date, so no time of day was made up for a layout that has none in dEmi,
    // while the protocol below has its full time.
    EXPECT_EQ(v2.Ide.dEmi, EncodeDate(2011, 10, 29));
    EXPECT_EQ(v2.procNFe.dhRecbto, EncodeDateTime(2011, 10, 29, 14, 37, 9, 0));

    TNFe offline;
    Ler(offline, LerAmostra("sped-da_nfce111.xml"));
    EXPECT_EQ(offline.Ide.tpEmis, teOffLine);

    TNFe versoes;
    Ler(versoes, LerAmostra("sped-da_NFCeProd1.xml"));
    EXPECT_DOUBLE_EQ(versoes.infNFe.Versao(), 4.0) << "the version of infNFe, not of nfeProc";
}

TEST(NFeReaderSamples, WindowsLineEndingsReadTheSame) {
    const std::string lf = LerAmostra("derived_60items_sped-da_nfce112_1.xml");
    // The conversion below puts a CR before each LF; a sample that already had CR LF would get CR
    // CR LF and no longer be the same document.
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Both models must agree field by field. In item descriptions a CR LF pair is removed while a
    // lone LF stays, so this holds for a sample whose descriptions have no line break inside.
    TNFe a;
    TNFe b;
    Ler(a, lf);
    Ler(b, crlf);
    // Both counts are fatal checks, because the loop indexes 60 items in each model.
    ASSERT_EQ(a.Det.Count(), 60);
    ASSERT_EQ(b.Det.Count(), 60);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(a.Det[i].Prod.nItem, b.Det[i].Prod.nItem);
        EXPECT_EQ(a.Det[i].Prod.cProd, b.Det[i].Prod.cProd);
        EXPECT_EQ(a.Det[i].Prod.xProd, b.Det[i].Prod.xProd);
        EXPECT_EQ(a.Det[i].Prod.vProd, b.Det[i].Prod.vProd);
        EXPECT_EQ(a.Det[i].Imposto.ICMS.CSOSN, b.Det[i].Imposto.ICMS.CSOSN);
    }
    EXPECT_EQ(a.Total.ICMSTot.vNF, b.Total.ICMSTot.vNF);
    EXPECT_EQ(a.Emit.xNome, b.Emit.xNome);
    EXPECT_EQ(a.infNFeSupl.qrCode, b.infNFeSupl.qrCode);
}

TEST(NFeReaderSamples, ACancellationEventIsNotADocumentButReadsWithoutError) {
    TNFe nfe;
    TNFeR leitor(nfe);
    // A cancellation event is a different kind of document. Unlike an infNFe that lacks its Id or
    // versao, it must not raise; the result of LerXml is not checked, and the empty item list
    // shows that nothing was taken for an item.
    leitor.Leitor().SetArquivo(LerAmostra("br_danfe_nfce-authorized-cancellation-event.xml"));
    EXPECT_NO_THROW(leitor.LerXml());
    EXPECT_EQ(nfe.Det.Count(), 0);
}

// Also covers files that no table lists: a sample dropped into the folder is at once required to
// read without an exception, though none of its values are compared.
TEST(NFeReaderSamples, EveryFileOfTheFolderReads) {
    int lidos = 0;
    for (const auto& entrada : std::filesystem::directory_iterator(NFE_SAMPLES_DIR)) {
        // The comparison is case-sensitive, so a file ending in .XML would be passed over and not
        // counted.
        if (entrada.path().extension() != ".xml")
            continue;
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().SetArquivo(LerAmostra(entrada.path().filename().string()));
        // Not fatal, so one bad file does not hide the others.
        EXPECT_NO_THROW(leitor.LerXml()) << entrada.path();
        ++lidos;
    }
    // The 18 files of the tables and the cancellation event make 19. Without this minimum, an
    // empty or incomplete folder would pass with nothing read.
    EXPECT_GE(lidos, 19);
}

} // namespace
