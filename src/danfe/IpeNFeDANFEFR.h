#pragma once

// The report-engine DANFE printer: loads a template into its report, has its data module fill
// the DANFE datasets from the documents of the linked NF-e component, prepares the report
// and previews, prints or exports it as PDF.

#include "danfe/IpeNFeDANFEFRDM.h"
#include "nfe/IpeNFeDANFEClass.h"
#include "platform/Exceptions.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class TReport;
class TReportComponent;
class TMemTableDataSet;

class EIpeNFeDANFEFR : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EIpeNFeDANFEFR"; }
};

enum TfrxPrintMode : uint8_t { pmDefault, pmSplit, pmJoin, pmScale };

class TIpeNFeDANFEFR : public TIpeNFeDANFEClass {
public:
    explicit TIpeNFeDANFEFR(TComponent* AOwner = nullptr);
    ~TIpeNFeDANFEFR() override;

    std::string FastFile;
    std::string FastFileEvento;
    std::string FastFileInutilizacao;
    TIpeNFeFRClass& dmDanfe() { return *FdmDanfe; }
    TReport& frxReport() { return *FfrxReport; }
    int EspessuraBorda = 1;
    bool ShowDialog = false;
    bool ExibirTotalTributosItem = false;
    bool ExibeCampoFatura = true;
    std::string TributosFonte;
    TnfPercentualTributos TributosPercentual() const { return FTributosPercentual; }
    // Any basis but ptPersonalizado clears the personalised percentage.
    void SetTributosPercentual(TnfPercentualTributos value);
    double TributosPercentualPersonalizado() const { return FTributosPercentualPersonalizado; }
    // Kept only while the basis is ptPersonalizado; 0 otherwise.
    void SetTributosPercentualPersonalizado(double value);
    std::string MarcaDaguaMSG;
    TImprimirUnidQtdeValor ImprimirUnQtVlComercial = iuComercial;
    bool Detalhado = false;
    std::string URLConsultaPublica;
    std::string DescricaoViaEstabelec = "Via do Consumidor";
    bool ExpandirDadosAdicionaisAuto = false;
    bool ImprimirDadosArma = true;
    bool QuebraLinhaEmDetalhamentoEspecifico = true;
    bool IncorporarBackgroundPdf = true;
    bool IncorporarFontesPdf = true;
    bool ImprimirDadosDocReferenciados = true;
    TfrxPrintMode PrintMode = pmDefault;
    int PrintOnSheet = 0;

    void ImprimirDANFE(const TNFe* NFE = nullptr) override;
    void ImprimirDANFEResumido(const TNFe* NFE = nullptr) override;
    void ImprimirDANFEPDF(const TNFe* NFE = nullptr) override;
    void ImprimirEVENTO(const TNFe* NFE = nullptr) override;
    void ImprimirEVENTOPDF(const TNFe* NFE = nullptr) override;
    void ImprimirINUTILIZACAO(const TNFe* NFE = nullptr) override;
    void ImprimirINUTILIZACAOPDF(const TNFe* NFE = nullptr) override;

    TReport* GetPreparedReport();
    TReport* GetPreparedReportEvento();
    TReport* GetPreparedReportInutilizacao();
    bool PrepareReport(const TNFe* NFE = nullptr);
    bool PrepareReportEvento();
    bool PrepareReportInutilizacao();

    // The report's before-print handler: bands and pictures by the loaded data, and the
    // QR code of an NFC-e.
    void frxReportBeforePrint(TReportComponent& Sender);

private:
    void CarregarTemplate(const std::string& T, const std::string& oQue,
                          const std::string& oQueInvalido);
    void SetDataSetsToFrxReport();
    void ImprimirOuVisualizar();
    void ExportarPdf(const std::string& titulo, const std::string& arquivo);
    std::string PastaPdf() const;

    std::unique_ptr<TIpeNFeFRClass> FdmDanfe;
    std::unique_ptr<TReport> FfrxReport;
    std::vector<std::unique_ptr<TMemTableDataSet>> FDataSets;
    TnfPercentualTributos FTributosPercentual = ptValorProdutos;
    double FTributosPercentualPersonalizado = 0;
    // The progress window of the report, as the last DANFE or event preparation set it.
    bool FMostrarProgresso = true;
    std::string FQRCodeTexto; // the text of FQRCode
    QImage FQRCode;
    // The template's named objects, found once per loaded template.
    struct TObjetos {
        TReportComponent* PageHeader1 = nullptr;
        TReportComponent* ReportTitle1 = nullptr;
        TReportComponent* ImgLogo = nullptr;
        TReportComponent* Memo25 = nullptr;
        TReportComponent* ValorTributos = nullptr;
        TReportComponent* ChildContingenciaCabecalho = nullptr;
        TReportComponent* ChildContingenciaIdentificacao = nullptr;
    } FObjetos;
    // What the handler's rules read from the loaded datasets, taken once per document.
    struct TDadosDocumento {
        bool ComLogo = false;
        bool ComContingenciaValor = false;
        bool ComTributos = false;
    } FDados;
    void LerDadosDocumento();
};
