#pragma once

// The abstract DANFE printer: every printing setting of the DANFE, the two-way link to one
// NF-e component, the print operations a concrete printer implements and the formatting of
// item and document data.

#include "nfe/nfConversao.h"
#include "platform/Component.h"
#include "platform/Currency.h"

#include <string>

class TIpeNFe;
class TNFe;

// Formatting of quantities and unit prices.
class TCasasDecimais : public TComponent {
public:
    explicit TCasasDecimais(TComponent* AOwner);

    TDetFormato Formato = tdetInteger;
    int _qCom() const { return FqCom; }
    // 0 to 4 decimals; anything else stores 2.
    void Set_qCom(int value) { FqCom = value >= 0 && value <= 4 ? value : 2; }
    int _vUnCom() const { return FvUnCom; }
    // 0 to 10 decimals; anything else stores 2.
    void Set_vUnCom(int value) { FvUnCom = value >= 0 && value <= 10 ? value : 2; }
    std::string Mask_qCom = ",0.00";
    std::string Mask_vUnCom = ",0.00";

private:
    int FqCom = 2;
    int FvUnCom = 2;
};

class TIpeNFeDANFEClass : public TComponent {
public:
    explicit TIpeNFeDANFEClass(TComponent* AOwner = nullptr);
    ~TIpeNFeDANFEClass() override;

    TIpeNFe* IpeNFe() const { return FIpeNFe; }
    // Links both ways; only a TIpeNFe (or nullptr) is accepted.
    void SetIpeNFe(TComponent* value);

    // Trimmed, with a trailing separator when not empty.
    void SetPathPDF(const std::string& value);
    // The folder of PDF output: the set folder, else the host program's folder + "pdf",
    // separated by document when UsarSeparadorPathPDF is set; always with a trailing
    // separator.
    std::string PathPDF() const;
    const std::string& ArquivoPDF() const { return FArquivoPDF; }

    TCasasDecimais& CasasDecimais() { return FCasasDecimais; }
    const TCasasDecimais& CasasDecimais() const { return FCasasDecimais; }

    std::string Logo;
    std::string Sistema;
    std::string Usuario;
    bool UsarSeparadorPathPDF = false;
    std::string Impressora;
    std::string NomeDocumento;
    bool ImprimeNomeFantasia = false;
    bool ImprimirTotalLiquido = true;
    bool MostrarPreview = true;
    bool MostrarStatus = true;
    TnfTipoImpressao TipoDANFE = tiSemGeracao;
    int NumCopias = 1;
    bool ExpandirLogoMarca = false;
    std::string Fax;
    std::string Site;
    std::string Email;
    bool ImprimirDescPorc = false;
    std::string ProtocoloNFe;
    int LarguraBobina = 302;
    double MargemInferior = 0.8;
    double MargemSuperior = 0.8;
    double MargemEsquerda = 0.6;
    double MargemDireita = 0.51;
    bool ExibirResumoCanhoto = false;
    std::string ExibirResumoCanhoto_Texto;
    bool FormularioContinuo = false;
    int TamanhoFonte_DemaisCampos = 8;
    int ProdutosPorPagina = 0;
    bool ImprimirDetalhamentoEspecifico = true;
    bool NFeCancelada = false;
    bool ImprimirItens = true;
    bool ViaConsumidor = true;
    Currency vTroco;
    bool ImprimeEmUmaLinha = true;
    bool UsaCodigoEanImpressao = false;
    bool ImprimeDescAcrescItem = true;
    bool QRCodeLateral = false;
    bool ImprimeLogoLateral = false;
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;
    int RecuoEndereco = 0;
    int RecuoEmpresa = 0;
    bool LogoemCima = false;
    int TamanhoFonteEndereco = 0;
    int RecuoLogo = 0;
    bool TributosSeparadamente = false;
    Currency vTribFed;
    Currency vTribEst;
    Currency vTribMun;
    std::string FonteTributos;
    std::string ChaveTributos;
    bool ImprimirTributos = true;
    TPosRecibo PosCanhoto = prCabecalho;

    // Print operations; NFE nullptr means every document of the linked component's list.
    // This base raises "<operation> não implementado em: <class>".
    virtual void ImprimirDANFE(const TNFe* NFE = nullptr);
    virtual void ImprimirDANFECancelado(const TNFe* NFE = nullptr);
    virtual void ImprimirDANFEResumido(const TNFe* NFE = nullptr);
    virtual void ImprimirDANFEPDF(const TNFe* NFE = nullptr);
    virtual void ImprimirDANFEResumidoPDF(const TNFe* NFE = nullptr);
    virtual void ImprimirEVENTO(const TNFe* NFE = nullptr);
    virtual void ImprimirEVENTOPDF(const TNFe* NFE = nullptr);
    virtual void ImprimirINUTILIZACAO(const TNFe* NFE = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(const TNFe* NFE = nullptr);

    std::string FormatQuantidade(double dValor, bool dForcarDecimais = true) const;
    std::string FormatValorUnitario(double dValor) const;
    std::string ManterCodigo(const std::string& scEAN, const std::string& scProd) const;
    std::string ManterNomeImpresso(const std::string& sXNome, const std::string& sXFant) const;
    std::string ManterQuantidades(double dQCom, double dQTrib) const;
    std::string ManterUnidades(const std::string& sUCom, const std::string& sUTrib) const;
    std::string ManterValoresUnitarios(double dVCom, double dVTrib) const;
    std::string ManterDocreferenciados(const TNFe& aNFE, bool bImprimirDadosDocReferenciados,
                                       const std::string& sQuebraLinha) const;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    [[noreturn]] void NaoImplementado(const std::string& Operacao) const;

    std::string FArquivoPDF;

private:
    TIpeNFe* FIpeNFe = nullptr;
    std::string FPathPDF;
    TCasasDecimais FCasasDecimais;
};
