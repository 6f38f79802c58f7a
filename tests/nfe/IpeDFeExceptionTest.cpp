/*
 * Checks the text test for a signature and the exception family. The signature test ignores letter
 * case and accepts any tag starting with "<signature", but not a prefixed "ds:" one.
 */
#include "nfe/IpeDFeException.h"

#include <gtest/gtest.h>

namespace {

TEST(IpeDFeException, SignatureTest) {
    struct Caso {
        const char* xml;
        bool assinado;
    };
    const Caso casos[] = {
        {"<NFe><infNFe/><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>", true},
        {"<NFe><SIGNATURE/></NFe>", true},
        {"<NFe><signatureValue>x</signatureValue></NFe>", true},
        {"<NFe><infNFe/></NFe>", false},
        {"<NFe><ds:Signature/></NFe>", false},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(XMLEstaAssinado(caso.xml), caso.assinado) << caso.xml;
    }
}

// Catching by the base type still reports the thrown class's own name, so one handler can serve
// the whole family.
TEST(IpeDFeException, FamilyCarriesTheMessageUnchanged) {
    try {
        throw EIpeNFeException("Componente DANFE não associado.");
    } catch (const EIpeDFeException& e) {
        EXPECT_EQ(e.Message(), "Componente DANFE não associado.");
        EXPECT_EQ(e.ClassName(), "EIpeNFeException");
    }
    EXPECT_EQ(EIpeDFeException::CreateDef("x").Message(), "x");
    EXPECT_EQ(EIpeDFeException::Create("y").Message(), "y");
}

} // namespace
