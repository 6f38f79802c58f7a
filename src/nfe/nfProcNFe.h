#pragma once

// The authorisation protocol of a document, and the assembly of the distribution document
// (nfeProc: the signed NF-e plus its protocol).

#include "nfe/nfConversao.h"
#include "nfe/nfGerador.h"
#include "platform/DateTime.h"

#include <memory>
#include <string>

class TProcNFe {
public:
    TProcNFe();
    TProcNFe(const TProcNFe& source);
    TProcNFe& operator=(const TProcNFe& source);

    std::string PathNFe;
    std::string PathRetConsReciNFe;
    std::string PathRetConsSitNFe;
    TnfTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    std::string chNFe;
    TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string Versao;
    std::string XML_NFe;
    std::string XML_prot;

    TGerador& Gerador() { return *FGerador; }
    // Copies every field, not the generator.
    void Assign(const TProcNFe& source);
    // Writes nfeProc into the generator; problems go to its alert list and give false.
    bool GerarXML();

private:
    bool CarregarNFe();
    void ProtocoloDoRecibo();
    void ProtocoloDaSituacao();
    void ProtocoloDosCampos();

    std::unique_ptr<TGerador> FGerador;
};
