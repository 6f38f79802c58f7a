/*
 * Holds the four variable values of an XML signature and writes them into a Signature element
 * whose algorithms are fixed. GerarXML computes no digest or signature, so the values must be
 * filled in before it is called. Each object has its own generator, which copying and clearing
 * leave alone.
 */
#include "nfSignature.h"

namespace {

// A signer's certificate in Base64 runs from about 1,800 characters to several thousand with
// its chain, and an RSA signature of a 4096-bit key takes 684; 999 would refuse real data.
constexpr int kTamanhoMaximoValor = 65536;

} // namespace

TSignature::TSignature() : FGerador(std::make_unique<TGerador>()) {}

// The generator is created by the default constructor first, since a unique_ptr cannot be copied.
TSignature::TSignature(const TSignature& source) : TSignature() {
    Assign(source);
}

TSignature& TSignature::operator=(const TSignature& source) {
    Assign(source);
    return *this;
}

void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature& source) {
    if (this == &source)
        return;
    URI = source.URI;
    DigestValue = source.DigestValue;
    SignatureValue = source.SignatureValue;
    X509Certificate = source.X509Certificate;
}

bool TSignature::GerarXML() {
    TGerador& g = *FGerador;
    g.ArquivoFormatoXML.clear();
    g.TagVaziaNoFormatoResumido = false;
    // These entries repeat group texts written below, some only up to the equals sign, so a text
    // changed there must be changed here too.
    g.IgnorarTagIdentacao = {
        "Reference URI=", "SignatureMethod Algorithm=",
        "Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /", "/Transforms",
        "/Reference"};

    g.wGrupo("Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"", "XS01");
    g.wGrupo("SignedInfo", "XS02");
    // The trailing slash makes this an empty element, so no closing wGrupo call follows; groups
    // without it need one.
    g.wGrupo("CanonicalizationMethod "
             "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /",
             "XS03");
    g.wGrupo("SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" /", "XS05");
    // URI holds the key without prefix: 3519 gives #NFe3519, which refers to the element with Id
    // NFe3519.
    g.wGrupo("Reference URI=\"#NFe" + URI + "\"", "XS07");
    g.wGrupo("Transforms", "XS10");
    // Transforms apply in the order written: the signature is first taken out of the signed
    // content, then the rest is canonicalized. Swapping them changes what verifiers process.
    g.wGrupo("Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" /",
             "SX12");
    g.wGrupo("Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /", "SX12");
    g.wGrupo("/Transforms");
    g.wGrupo("DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" /", "XS15");
    // A SHA-1 digest has 20 bytes, which is 28 characters in Base64.
    g.wCampo(tcGerStr, "XS17", "DigestValue", 0, kTamanhoMaximoValor, 1, DigestValue,
             "Digest Value");
    g.wGrupo("/Reference");
    g.wGrupo("/SignedInfo");
    // Stands outside SignedInfo because the signature is calculated over that element.
    g.wCampo(tcGerStr, "XS18", "SignatureValue", 0, kTamanhoMaximoValor, 1, SignatureValue,
             "Signature Value");
    g.wGrupo("KeyInfo", "XS19");
    g.wGrupo("X509Data", "XS20");
    g.wCampo(tcGerStr, "XS21", "X509Certificate", 0, kTamanhoMaximoValor, 1, X509Certificate,
             "X509 Certificate");
    g.wGrupo("/X509Data");
    g.wGrupo("/KeyInfo");
    g.wGrupo("/Signature");
    return g.ListaDeAlertas.empty();
}
