#pragma once

// The values of a document's XML digital signature.

#include "nfe/nfGerador.h"

#include <memory>
#include <string>

class TSignature {
public:
    TSignature();
    TSignature(const TSignature& source);
    TSignature& operator=(const TSignature& source);

    std::string URI;
    std::string DigestValue;
    std::string SignatureValue;
    std::string X509Certificate;

    TGerador& Gerador() { return *FGerador; }
    void Clear();
    // Copies the four values, not the generator.
    void Assign(const TSignature& source);
    // Writes the Signature element into the generator; true when no alert was raised.
    bool GerarXML();

private:
    std::unique_ptr<TGerador> FGerador;
};
