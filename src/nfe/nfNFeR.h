#pragma once

// Reads one NF-e or NFC-e (layouts 2.00, 3.10 and 4.00, bare NFe or inside nfeProc) from its
// XML text into a TNFe.

#include "nfe/nfLeitor.h"
#include "nfe/nfNFe.h"

#include <memory>
#include <string_view>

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
    void LerLocal(TLocal& local, std::string_view grupo);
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

    std::unique_ptr<TLeitor> FLeitor;
    TNFe& FNFe;
    char FAspas = '"';
    double FVersao = 0;
};
