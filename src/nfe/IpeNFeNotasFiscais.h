#pragma once

// The document list of an NF-e component: one entry per document, each owning its model,
// its reader and its XML texts; loads files holding bare NFe documents or nfeProc/procNFe
// envelopes, and hands the documents to the component's DANFE printer.

#include "nfe/IpeNFeConfiguracoes.h"
#include "nfe/nfNFe.h"
#include "nfe/nfNFeR.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TIpeNFe;
class TComponent;

class NotaFiscal {
public:
    explicit NotaFiscal(TIpeNFe& AIpeNFe);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    TNFe& NFe() { return *FNFe; }
    const TNFe& NFe() const { return *FNFe; }
    // Copies the document and its texts.
    void Assign(const NotaFiscal& Source);

    const std::string& XML() const { return FXMLOriginal; }
    void SetXML(const std::string& value) { LerXML(value); }
    const std::string& XMLOriginal() const { return FXMLOriginal; }
    // Stores the text in UTF-8 form and sets XMLAssinado from it.
    void SetXMLOriginal(const std::string& value);
    // This system does not sign: the signed text is the loaded one when it carries a
    // signature, else empty.
    const std::string& XMLAssinado() const { return FXMLAssinado; }
    void SetXMLAssinado(const std::string& value) { FXMLAssinado = value; }
    const std::string& Alertas() const { return FAlertas; }
    const std::string& ErroValidacao() const { return FErroValidacao; }
    const std::string& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    const std::string& ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }
    const std::string& NomeArq() const { return FNomeArq; }
    void SetNomeArq(const std::string& value) { FNomeArq = value; }

    int cStat() const;
    std::string Msg() const;
    std::string NumID() const;
    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;

    // Reads one document; the reader gets the raw text and decodes each value itself.
    bool LerXML(const std::string& AXML);
    void Imprimir();
    void ImprimirPDF();

    std::string CalcularNomeArquivoCompleto(std::string NomeArquivo = "",
                                            std::string PathArquivo = "");
    bool GravarXML(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    bool GravarStream(std::ostream& AStream);

    // The business rules checked here: the access key agrees with the document. On failure
    // ErroRegrasdeNegocios tells the first field that disagrees.
    bool ValidarRegrasdeNegocios();

    // Not supported here (no XML writer, certificate or mail service).
    std::string GerarXML();
    std::string GerarTXT();
    bool GravarTXT(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    void Assinar();
    void Validar();
    bool VerificarAssinatura();
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::vector<std::string>* sMensagem = nullptr, bool EnviaPDF = true,
                     const std::vector<std::string>* sCC = nullptr,
                     const std::vector<std::string>* Anexos = nullptr,
                     const std::vector<std::string>* sReplyTo = nullptr);

private:
    void GuardarXMLOriginal(const std::string& textoUTF8);

    TIpeNFe& FIpeNFe;
    TConfiguracoesNFe& FConfiguracoes;
    std::unique_ptr<TNFe> FNFe;
    std::unique_ptr<TNFeR> FNFeR;
    std::string FXMLAssinado;
    std::string FXMLOriginal;
    std::string FAlertas;
    std::string FErroValidacao;
    std::string FErroValidacaoCompleto;
    std::string FErroRegrasdeNegocios;
    std::string FNomeArq;
};

class TNotasFiscais {
public:
    // AOwner must be a TIpeNFe.
    explicit TNotasFiscais(TComponent* AOwner);
    ~TNotasFiscais();
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TIpeNFe& IpeNFe() const { return FIpeNFe; }

    NotaFiscal& Add();
    NotaFiscal& Insert(int Index);
    NotaFiscal& Items(int Index) { return *FItems.at(static_cast<size_t>(Index)); }
    const NotaFiscal& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
    NotaFiscal& GetItem(int Index) { return Items(Index); }
    void SetItem(int Index, const NotaFiscal& Value) { Items(Index).Assign(Value); }
    NotaFiscal& operator[](int Index) { return Items(Index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    std::string GetNamePath() const { return "NotaFiscal"; }

    bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe = false);
    bool LoadFromStream(std::istream& AStream, bool AGerarNFe = false);
    bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = false);

    void Imprimir();
    void ImprimirCancelado();
    void ImprimirResumido();
    void ImprimirPDF();
    void ImprimirResumidoPDF();

    bool VerificarAssinatura(std::string& Erros);
    bool ValidarRegrasdeNegocios(std::string& Erros);
    bool GravarXML(const std::string& APathNomeArquivo = "");
    std::string GerarIni();

    // Not supported here.
    void Assinar();
    void Validar();
    void GerarNFe();
    bool LoadFromIni(const std::string& AIniString);
    bool GravarTXT(const std::string& APathNomeArquivo = "");

private:
    // The printer linked to the component; EIpeNFeException when there is none.
    class TIpeNFeDANFEClass& DANFE() const;

    TIpeNFe& FIpeNFe;
    TConfiguracoesNFe& FConfiguracoes;
    std::vector<std::unique_ptr<NotaFiscal>> FItems;
};

// The text as UTF-8 when its declaration names UTF-8 (either quote form) or, without an
// encoding declaration, when it is valid UTF-8; otherwise it is taken as Windows-1252.
bool TextoEhUTF8(const std::string& texto);
