/*
 * Checks the invoice document tree rooted at TNFe: the values a new document and its items start
 * with, how deep copies behave, and how a vehicle fuel code becomes display text. Each test builds
 * its own objects, so no state passes between them and their order does not matter. Collections
 * grow through Add(), which returns a reference to the new item that the tests then fill in place.
 */
#include "nfe/nfNFe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DocumentModel, NewDocumentDefaults) {
    TNFe nfe;
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 2.0);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"2.00\"");
    // The version is numeric but its text keeps two decimals, so the integer 4 gives 4.00 and 3.1
    // gives 3.10.
    nfe.infNFe.SetVersao(4);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"4.00\"");
    nfe.infNFe.SetVersao(3.1);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"3.10\"");

    const TNFe nova;
    EXPECT_EQ(nova.Emit.CRT, crtRegimeNormal);
    EXPECT_EQ(nova.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nova.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nova.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nova.Dest.EnderDest.xPais, "BRASIL");
    // Counts cannot be negative, so a zero sum proves that all these lists start empty, though a
    // failure will not tell which one had items.
    EXPECT_EQ(nova.Det.Count() + nova.autXML.Count() + nova.pag.Count() + nova.Ide.NFref.Count() +
                  nova.Cobr.Dup.Count() + nova.Transp.Vol.Count() + nova.InfAdic.obsCont.Count(),
              0);
    EXPECT_EQ(nova.pag.vTroco, Currency(0));
}

TEST(DocumentModel, NewItemAndPaymentDefaults) {
    TNFe nfe;
    TDetCollectionItem& item = nfe.Det.Add();
    EXPECT_EQ(item.Prod.indEscala, ieNenhum);
    EXPECT_EQ(item.Imposto.ICMS.CST, cst00);
    EXPECT_EQ(item.Imposto.ICMS.CSOSN, csosnVazio);
    EXPECT_EQ(item.Prod.DI.Count() + item.Prod.med.Count() + item.Prod.rastro.Count(), 0);
    TpagCollectionItem& pag = nfe.pag.Add();
    EXPECT_EQ(pag.indPag, ipNenhum);
    EXPECT_EQ(pag.tPag, fpDinheiro);
    EXPECT_EQ(pag.tBand, bcVisa);
    EXPECT_EQ(pag.tpIntegra, tiNaoInformado);
}

TEST(DocumentModel, AssignCopiesTheWholeTree) {
    TNFe origem;
    origem.infNFe.ID = "NFe123";
    origem.Ide.NFref.Add().refNFe = "A";
    origem.Ide.NFref.Add().refNFe = "B";
    TDetCollectionItem& item = origem.Det.Add();
    for (int d = 0; d < 2; ++d) {
        TDICollectionItem& di = item.Prod.DI.Add();
        di.nDi = "DI" + std::to_string(d);
        // Numbers encode their position as d * 10 + a, so the last entry of the second DI is 1 *
        // 10 + 2 = 12, the value checked after the copy.
        for (int a = 0; a < 3; ++a)
            di.adi.Add().nAdicao = d * 10 + a;
    }
    origem.pag.vTroco = Currency::FromDecimalText("5.00");
    origem.pag.Add().vPag = Currency(50);
    origem.signature.DigestValue = "abc";
    origem.procNFe.nProt = "123";

    TNFe destino;
    // Five old entries outnumber the two in the source, so a count of 2 afterwards shows that
    // Assign replaces the list; appending would give 7.
    for (int i = 0; i < 5; ++i)
        destino.Ide.NFref.Add().refNFe = "old";
    destino.Assign(origem);
    ASSERT_EQ(destino.Ide.NFref.Count(), 2);
    EXPECT_EQ(destino.Ide.NFref[0].refNFe, "A");
    EXPECT_EQ(destino.Ide.NFref[1].refNFe, "B");
    ASSERT_EQ(destino.Det[0].Prod.DI.Count(), 2);
    EXPECT_EQ(destino.Det[0].Prod.DI[1].adi.Count(), 3);
    EXPECT_EQ(destino.Det[0].Prod.DI[1].adi[2].nAdicao, 12);
    EXPECT_EQ(destino.pag.vTroco, Currency::FromDecimalText("5"));
    EXPECT_EQ(destino.pag[0].vPag, Currency(50));
    EXPECT_EQ(destino.signature.DigestValue, "abc");
    EXPECT_EQ(destino.procNFe.nProt, "123");
    EXPECT_DOUBLE_EQ(destino.infNFe.Versao(), 2.0) << "an unset version copies as 2.0";

    origem.Det[0].Prod.DI[0].nDi = "changed";
    EXPECT_EQ(destino.Det[0].Prod.DI[0].nDi, "DI0") << "the copy shares nothing";
}

TEST(DocumentModel, SettingACollectionCopiesItsItems) {
    TNFe nfe;
    auto outra = std::make_unique<TautXMLCollection>();
    outra->Add().CNPJCPF = "10203040000194";
    nfe.autXML = *outra;
    // Destroying the source before reading means the item can only come from storage owned by nfe.
    outra.reset();
    ASSERT_EQ(nfe.autXML.Count(), 1);
    EXPECT_EQ(nfe.autXML[0].CNPJCPF, "10203040000194");

    TDupCollectionItem dup;
    dup.nDup = "001";
    // SetItem is given index 0, so Add() first creates that slot.
    nfe.Cobr.Dup.Add();
    nfe.Cobr.Dup.SetItem(0, dup);
    EXPECT_EQ(nfe.Cobr.Dup.GetItem(0).nDup, "001");
}

TEST(DocumentModel, FuelDescriptionOfTheVehicle) {
    TveicProd v;
    // A single digit matches its zero-padded code, while codes with no description, such as 19 or
    // XX, and empty text come back unchanged.
    const std::pair<const char*, const char*> casos[] = {{"02", "02 - GASOLINA"},
                                                         {"2", "02 - GASOLINA"},
                                                         {"18", "18 - GASOLINA/ELETRICO"},
                                                         {"19", "19"},
                                                         {"XX", "XX"},
                                                         {"", ""}};
    for (const auto& [codigo, texto] : casos) {
        v.tpComb = codigo;
        EXPECT_EQ(v.CombDescricao(), texto) << codigo;
    }
}

} // namespace
