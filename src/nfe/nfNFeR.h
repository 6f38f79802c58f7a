#pragma once

// Reads one NF-e or NFC-e (layouts 2.00, 3.10 and 4.00, bare NFe or inside nfeProc) from its
// XML text into a TNFe.

#include "nfe/nfLeitor.h"
#include "nfe/nfNFe.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class TNFeR {
public:
    // The document is filled, not owned.
    explicit TNFeR(TNFe& AOwner);

    TLeitor& Leitor() { return *FLeitor; }
    TNFe& NFe() { return FNFe; }

    // Reads Leitor().Arquivo() into NFe(); true when it ends without an exception.
    bool LerXml();

private:
    void LerIdentificacao();
    void LerReferenciados();
    void LerEmitente();
    void LerEndereco(TEndereco& endereco);
    void LerAvulsa();
    void LerDestinatario();
    void LerLocal(TLocal& local, const TNomeTag& grupo);
    void LerAutXML();
    void LerItens();
    void LerItem(TLeitor& item, TDetCollectionItem& det);
    void LerProduto(TLeitor& item, TProd& prod);
    void LerImpostos(TLeitor& item, TImposto& imposto);
    void LerTotais();
    void LerTransporte();
    void LerCobranca();
    void LerPagamentos();
    void LerInformacoesAdicionais();
    void LerExportacaoCompraCana();
    void LerAssinatura();
    void LerSuplementar();
    void LerProtocolo();

    // A coded field through the code-to-value function of its enumeration; the ok flag is not
    // looked at, so a missing code gives what the table gives for the empty text.
    template <typename T>
    T Codigo(T (*conversao)(bool&, const std::string&), const std::string& codigo);
    template <typename T>
    T C(TLeitor& l, const TNomeTag& tag, T (*conversao)(bool&, const std::string&));
    // A code read as an integer first: leading zeros are lost and a missing code reads "0".
    template <typename T>
    T IC(TLeitor& l, const TNomeTag& tag, T (*conversao)(bool&, const std::string&));

    std::unique_ptr<TLeitor> FLeitor;
    // Codes already looked up in this reading, by conversion function and code text.
    std::unordered_map<std::string, uint8_t> FCodigos;
    TNFe& FNFe;
    char FAspas = '"';
    double FVersao = 0;
};
