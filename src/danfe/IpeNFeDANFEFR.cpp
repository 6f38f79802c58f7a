/*
 * Fills, prepares, prints and exports the invoice, event and number-voiding reports. Each public
 * print or PDF method runs one of the three prepare methods, which bind the tables, load the
 * template, load the document's data and build the pages; the result is then shown, printed or
 * written by GravarPdfDANFE. One report object and one data module serve all three kinds, so each
 * preparation replaces the template and data of the last. While pages are built,
 * frxReportBeforePrint switches template objects on or off from flags read after the invoice was
 * loaded.
 */
#include "danfe/IpeNFeDANFEFR.h"

#include "danfe/DANFEPdf.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "nfe/nfNFe.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "report/MemTableDataSet.h"
#include "report/Report.h"
#include "report/ReportProgress.h"

#include <filesystem>

namespace {

TReportComponent* Objeto(TReport& report, const char* nome) {
    return report.FindObject(nome);
}

// Format_RGB32 stores each pixel as one QRgb, which is what lets a row be written through the cast
// pointer.
QImage ImagemQRCode(const TQRCodeBitmap& bitmap) {
    QImage imagem(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(imagem.scanLine(y));
        for (int x = 0; x < bitmap.Width; ++x)
            linha[x] = bitmap.Pixel(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return imagem;
}

// pmDefault and any value outside the cases end in Default.
TPrintMode ModoDeImpressao(TfrxPrintMode modo) {
    switch (modo) {
    case pmSplit:
        return TPrintMode::Split;
    case pmJoin:
        return TPrintMode::Join;
    case pmScale:
        return TPrintMode::Scale;
    case pmDefault:
        break;
    }
    return TPrintMode::Default;
}

const QString kPreparando = QStringLiteral("Preparando o relatório...");

// Gives an empty string for a missing or empty table, so callers can test for content alone. It
// leaves the table on its first record.
std::string Campo(TMemTable* tabela, const char* campo) {
    if (tabela == nullptr || tabela->IsEmpty())
        return std::string();
    tabela->First();
    return tabela->FieldByName(campo).AsString();
}

} // namespace

// The data module comes first because each data set wraps one of its tables. The callback captures
// this object, which owns the report that calls it.
TIpeNFeDANFEFR::TIpeNFeDANFEFR(TComponent* AOwner)
    : TIpeNFeDANFEClass(AOwner), FdmDanfe(std::make_unique<TIpeNFeFRClass>(this)),
      FfrxReport(std::make_unique<TReport>()) {
    for (const std::string& nome : TIpeNFeFRClass::NomesDataSets())
        FDataSets.push_back(std::make_unique<TMemTableDataSet>(*FdmDanfe->DataSet(nome)));
    FfrxReport->OnBeforePrint = [this](TReportComponent& sender) { frxReportBeforePrint(sender); };
}

// Released from user to used: the report points to the data sets, and these refer to the tables of
// the data module.
TIpeNFeDANFEFR::~TIpeNFeDANFEFR() {
    FfrxReport.reset();
    FDataSets.clear();
    FdmDanfe.reset();
}

// A custom percentage has meaning with ptPersonalizado alone, so choosing another kind clears it.
void TIpeNFeDANFEFR::SetTributosPercentual(TnfPercentualTributos value) {
    FTributosPercentual = value;
    if (value != ptPersonalizado)
        FTributosPercentualPersonalizado = 0;
}

// The kind must be set first: 12.5 given while another kind is selected is stored as 0.
void TIpeNFeDANFEFR::SetTributosPercentualPersonalizado(double value) {
    FTributosPercentualPersonalizado = FTributosPercentual == ptPersonalizado ? value : 0;
}

// Rebinds the report to the current tables. The report is emptied first because it holds plain
// pointers to the wrappers destroyed just below; names and wrappers are then paired by index.
void TIpeNFeDANFEFR::SetDataSetsToFrxReport() {
    FfrxReport->ClearDataSets();
    const auto& nomes = TIpeNFeFRClass::NomesDataSets();
    // The event and inutilization tables are made anew by their loaders.
    FDataSets.clear();
    for (const std::string& nome : nomes)
        FDataSets.push_back(std::make_unique<TMemTableDataSet>(*FdmDanfe->DataSet(nome)));
    for (size_t i = 0; i < nomes.size(); ++i)
        FfrxReport->SetDataSet(nomes[i], FDataSets[i].get());
}

// T is either the path of a template or the template's own text, and the ending ".fr3", in any
// letter case, decides which. The other two arguments only complete the error messages.
void TIpeNFeDANFEFR::CarregarTemplate(const std::string& T, const std::string& oQue,
                                      const std::string& oQueInvalido) {
    if (Trim(T).empty())
        throw EIpeNFeDANFEFR("Caminho do arquivo de impressão " + oQue + " não assinalado.");
    if (UpperCase(RightStr(T, 4)) == ".FR3") {
        // With an error code the test returns false instead of throwing, so an unreadable path
        // gives the same message as a missing file.
        std::error_code erro;
        if (!std::filesystem::is_regular_file(std::filesystem::path(T), erro))
            throw EIpeNFeDANFEFR("Caminho do arquivo de impressão " + oQueInvalido + " \"" + T +
                                 "\" inválido.");
        FfrxReport->LoadFromFile(T);
    } else {
        FfrxReport->LoadFromText(T);
    }
    TReport& r = *FfrxReport;
    // These pointers lead into the template just loaded, so they are looked up again after each
    // load. The order must follow the fields of FObjetos, and an object the template lacks is
    // skipped later by a null test.
    FObjetos = {Objeto(r, "PageHeader1"),
                Objeto(r, "ReportTitle1"),
                Objeto(r, "ImgLogo"),
                Objeto(r, "Memo25"),
                Objeto(r, "ValorTributos"),
                Objeto(r, "ChildContingenciaCabecalho"),
                Objeto(r, "ChildContingenciaIdentificacao")};
}

// Reads the flags once per document, so frxReportBeforePrint need not move table cursors for each
// object. It has to run after CarregaDadosNFe, which supplies the data.
void TIpeNFeDANFEFR::LerDadosDocumento() {
    FDados.ComLogo = !Campo(FdmDanfe->DataSet("Parametros"), "Imagem").empty();
    FDados.ComContingenciaValor =
        !Campo(FdmDanfe->DataSet("Parametros"), "Contingencia_Valor").empty();
    TMemTable* calculo = FdmDanfe->DataSet("CalculoImposto");
    // The comma moves to the first record before the field is read, and the tests ahead of it keep
    // that from happening on a missing or empty table.
    FDados.ComTributos = calculo != nullptr && !calculo->IsEmpty() &&
                         (calculo->First(), calculo->FieldByName("VTotTrib").AsFloat() > 0);
}

// Builds the pages for the given invoice or, with null, for all invoices of the component. The
// options are copied to the data module on each call, ahead of CarregaDadosNFe, so a changed
// property takes effect at the next preparation.
bool TIpeNFeDANFEFR::PrepareReport(const TNFe* NFE) {
    DescricaoViaEstabelec = ViaConsumidor ? "Via Consumidor" : "Via Estabelecimento";
    TIpeNFeFRClass& dm = *FdmDanfe;
    dm.FExibirTotalTributosItem = ExibirTotalTributosItem;
    dm.FExibeCampoFatura = ExibeCampoFatura;
    dm.FTributosFonte = TributosFonte;
    dm.FTributosPercentual = FTributosPercentual;
    dm.FTributosPercentualPersonalizado = FTributosPercentualPersonalizado;
    dm.FMarcaDaguaMSG = MarcaDaguaMSG;
    dm.FImprimirUnQtVlComercial = ImprimirUnQtVlComercial;
    dm.FExpandirDadosAdicionaisAuto = ExpandirDadosAdicionaisAuto;
    dm.FvTroco = vTroco;
    dm.FDetalhado = Detalhado;
    dm.FDescricaoViaEstabelec = DescricaoViaEstabelec;
    dm.FURLConsultaPublica = URLConsultaPublica;
    dm.FImprimirDadosArma = ImprimirDadosArma;
    dm.fQuebraLinhaEmDetalhamentoEspecifico = QuebraLinhaEmDetalhamentoEspecifico;
    dm.FImprimirDadosDocReferenciados = ImprimirDadosDocReferenciados;
    dm.FIncorporarFontesPdf = IncorporarFontesPdf;
    dm.FIncorporarBackgroundPdf = IncorporarBackgroundPdf;

    SetDataSetsToFrxReport();
    CarregarTemplate(FastFile, "do DANFE", "do DANFE");

    FfrxReport->PrintOptions.Copies = NumCopias;
    FfrxReport->PrintOptions.ShowDialog = ShowDialog;
    FfrxReport->PrintOptions.DocumentName =
        QString::fromStdString(NomeDocumento.empty() ? std::string("DANFE") : NomeDocumento);
    FfrxReport->PrintOptions.PrintMode = ModoDeImpressao(PrintMode);
    FfrxReport->PrintOptions.PagesPerSheet = PrintOnSheet;
    FMostrarProgresso = MostrarStatus;
    // An empty name leaves the printer already held by the options.
    if (!Impressora.empty())
        FfrxReport->PrintOptions.PrinterName = Impressora;

    bool resultado = false;
    if (NFE != nullptr) {
        TReportProgressScope progresso(FMostrarProgresso, kPreparando);
        dm.SetNFe(NFE);
        dm.CarregaDadosNFe();
        LerDadosDocumento();
        resultado = FfrxReport->PrepareReport(true);
        progresso.Step(1, 1);
    } else {
        if (IpeNFe() == nullptr)
            throw EIpeNFeDANFEFR("Propriedade IpeNFe não assinalada.");
        TNotasFiscais& notas = IpeNFe()->NotasFiscais();
        TReportProgressScope progresso(FMostrarProgresso && notas.Count() > 0, kPreparando);
        // The first invoice starts a new set of pages and the following ones add to it, so all end
        // up in one print job or file. With an empty list the loop does not run, the result is
        // false and the callers print nothing.
        for (int i = 0; i < notas.Count(); ++i) {
            dm.SetNFe(&notas[i].NFe());
            dm.CarregaDadosNFe();
            LerDadosDocumento();
            resultado = FfrxReport->PrepareReport(i == 0);
            progresso.Step(i + 1, notas.Count());
        }
    }

    // The margins are given in centimetres and the pages hold millimetres: 0.8 becomes 8. Zero or
    // less keeps the template's margin. The content is not laid out again; the PDF writer shifts
    // it by the difference from the margins used in the layout. The model tested is that of the
    // last invoice loaded.
    if (dm.NFe() != nullptr && dm.NFe()->Ide.modelo == 55)
        for (int i = 0; i < FfrxReport->PreparedPages().Count(); ++i) {
            TPreparedPage& pagina = FfrxReport->PreparedPages().Page(i);
            if (MargemSuperior > 0)
                pagina.Margins.Top = MargemSuperior * 10;
            if (MargemInferior > 0)
                pagina.Margins.Bottom = MargemInferior * 10;
            if (MargemEsquerda > 0)
                pagina.Margins.Left = MargemEsquerda * 10;
            if (MargemDireita > 0)
                pagina.Margins.Right = MargemDireita * 10;
        }
    return resultado;
}

// Builds the event report. The checks for a component and for events come before the progress
// scope, so a refused call shows no progress.
bool TIpeNFeDANFEFR::PrepareReportEvento() {
    FdmDanfe->FIncorporarFontesPdf = IncorporarFontesPdf;
    FdmDanfe->FIncorporarBackgroundPdf = IncorporarBackgroundPdf;
    SetDataSetsToFrxReport();
    CarregarTemplate(FastFileEvento, "do EVENTO", "do EVENTO");
    FfrxReport->PrintOptions.Copies = NumCopias;
    FfrxReport->PrintOptions.ShowDialog = ShowDialog;
    FMostrarProgresso = MostrarStatus;
    if (!Impressora.empty())
        FfrxReport->PrintOptions.PrinterName = Impressora;
    if (IpeNFe() == nullptr)
        throw EIpeNFeDANFEFR("Propriedade IpeNFe não assinalada.");
    // The component's event list always exists: a list without events has none assigned.
    if (IpeNFe()->EventoNFe().Evento.empty())
        throw EIpeNFeDANFEFR("Evento não foi assinalado.");
    TReportProgressScope progresso(FMostrarProgresso, kPreparando);
    FdmDanfe->SetEvento(&IpeNFe()->EventoNFe());
    FdmDanfe->CarregaDadosEventos();
    // Bound a second time because CarregaDadosEventos replaces the event table, and the wrappers
    // made above still refer to the old one.
    SetDataSetsToFrxReport();
    // When invoices are loaded, the first one supplies the invoice fields of the event report. The
    // inner quotes are part of the value handed to the report.
    if (IpeNFe()->NotasFiscais().Count() > 0) {
        FfrxReport->SetVariable("PossuiNFe", "'S'");
        FdmDanfe->SetNFe(&IpeNFe()->NotasFiscais()[0].NFe());
        FdmDanfe->CarregaDadosNFe();
        LerDadosDocumento();
    }
    const bool resultado = FfrxReport->PrepareReport(true);
    progresso.Step(1, 1);
    return resultado;
}

// Follows the same order as the event report: bind, load the template, check, load the data and
// bind again to the new table.
bool TIpeNFeDANFEFR::PrepareReportInutilizacao() {
    SetDataSetsToFrxReport();
    CarregarTemplate(FastFileInutilizacao, "de INUTILIZAÇÃO", "de INUTILIZAÇÃO");
    FfrxReport->PrintOptions.Copies = NumCopias;
    if (IpeNFe() == nullptr)
        throw EIpeNFeDANFEFR("Propriedade IpeNFe não assinalada.");
    // The component always holds an answer: one without its Id was never received.
    if (Trim(IpeNFe()->InutNFe().Id).empty())
        throw EIpeNFeDANFEFR("INUTILIZAÇÃO não foi assinalada.");
    TReportProgressScope progresso(FMostrarProgresso, kPreparando);
    FdmDanfe->SetInutilizacao(&IpeNFe()->InutNFe());
    FdmDanfe->CarregaDadosInutilizacao();
    SetDataSetsToFrxReport();
    const bool resultado = FfrxReport->PrepareReport(true);
    progresso.Step(1, 1);
    return resultado;
}

void TIpeNFeDANFEFR::ImprimirOuVisualizar() {
    if (MostrarPreview)
        FfrxReport->ShowPreview();
    else
        FfrxReport->Print();
}

// Detalhado is set before PrepareReport, which copies it to the data module; it keeps this value
// for later PDF exports.
void TIpeNFeDANFEFR::ImprimirDANFE(const TNFe* NFE) {
    Detalhado = true;
    if (PrepareReport(NFE))
        ImprimirOuVisualizar();
}

void TIpeNFeDANFEFR::ImprimirDANFEResumido(const TNFe* NFE) {
    Detalhado = false;
    if (PrepareReport(NFE))
        ImprimirOuVisualizar();
}

std::string TIpeNFeDANFEFR::PastaPdf() const {
    return IncludeTrailingPathDelimiter(Trim(PathPDF()));
}

// Writes the pages already prepared, so a prepare method must have succeeded first. The target
// folder is created if needed; a bare file name has no parent folder and skips that step.
void TIpeNFeDANFEFR::ExportarPdf(const std::string& titulo, const std::string& arquivo) {
    TPdfMetadata& meta = FfrxReport->PdfMetadata;
    meta.Author = meta.Creator = meta.Producer = QString::fromStdString(Sistema);
    meta.Title = meta.Subject = meta.Keywords = QString::fromStdString(titulo);
    FArquivoPDF = arquivo;
    const std::filesystem::path pasta = std::filesystem::path(arquivo).parent_path();
    if (!pasta.empty())
        std::filesystem::create_directories(pasta);
    GravarPdfDANFE(FfrxReport->PreparedPages(), arquivo, meta);
}

// The file is named after the digits of the last invoice loaded: an ID of "NFe123" gives
// "123-nfe.pdf". With null, all invoices go into that single file.
void TIpeNFeDANFEFR::ImprimirDANFEPDF(const TNFe* NFE) {
    if (!PrepareReport(NFE))
        return;
    ExportarPdf("Nota Fiscal Eletrônica",
                PastaPdf() + OnlyDigits(FdmDanfe->NFe()->infNFe.ID) + "-nfe.pdf");
}

void TIpeNFeDANFEFR::ImprimirEVENTO(const TNFe*) {
    if (PrepareReportEvento())
        ImprimirOuVisualizar();
}

// The name comes from the first event alone, without the first "ID" found in any letter case:
// "ID123" gives "123-procEventoNFe.pdf".
void TIpeNFeDANFEFR::ImprimirEVENTOPDF(const TNFe*) {
    if (!PrepareReportEvento())
        return;
    std::string id;
    const auto& eventos = IpeNFe()->EventoNFe().Evento;
    if (!eventos.empty()) {
        id = eventos.front().Id;
        const std::string maiusculo = UpperCase(id);
        const size_t pos = maiusculo.find("ID");
        if (pos != std::string::npos)
            id.erase(pos, 2);
    }
    ExportarPdf("Eventos Nota Fiscal Eletrônica", PastaPdf() + id + "-procEventoNFe.pdf");
}

void TIpeNFeDANFEFR::ImprimirINUTILIZACAO(const TNFe*) {
    if (PrepareReportInutilizacao())
        ImprimirOuVisualizar();
}

void TIpeNFeDANFEFR::ImprimirINUTILIZACAOPDF(const TNFe*) {
    if (!PrepareReportInutilizacao())
        return;
    ExportarPdf("Inutilização de Numeração",
                PastaPdf() + OnlyDigits(IpeNFe()->InutNFe().Id) + "-procInutNFe.pdf");
}

// Returns null when no template is set or nothing was prepared; errors of the preparation still
// reach the caller. The report remains owned by this object, and the next preparation changes its
// contents.
TReport* TIpeNFeDANFEFR::GetPreparedReport() {
    return !Trim(FastFile).empty() && PrepareReport(nullptr) ? FfrxReport.get() : nullptr;
}

TReport* TIpeNFeDANFEFR::GetPreparedReportEvento() {
    return !Trim(FastFileEvento).empty() && PrepareReportEvento() ? FfrxReport.get() : nullptr;
}

TReport* TIpeNFeDANFEFR::GetPreparedReportInutilizacao() {
    return !Trim(FastFileInutilizacao).empty() && PrepareReportInutilizacao() ? FfrxReport.get()
                                                                              : nullptr;
}

// Runs before report objects are printed. Without a loaded invoice, as in a voiding report on its
// own, the template's visibility stands.
void TIpeNFeDANFEFR::frxReportBeforePrint(TReportComponent& Sender) {
    const TNFe* nfe = FdmDanfe->NFe();
    if (nfe == nullptr)
        return;
    const auto mostrar = [](TReportComponent* objeto, bool visivel) {
        if (objeto != nullptr)
            objeto->Visible = visivel;
    };
    // The logo follows its band when both are in the template.
    const auto logoSegue = [&](TReportComponent* faixa) {
        // If the band is missing, the logo keeps the visibility the template gave it.
        if (faixa == nullptr)
            return;
        faixa->Visible = FDados.ComLogo;
        mostrar(FObjetos.ImgLogo, faixa->Visible);
    };
    if (nfe->Ide.modelo == 55) {
        if (nfe->Ide.tpImp == tiSimplificado)
            logoSegue(FObjetos.PageHeader1);
        return;
    }
    if (nfe->Ide.modelo != 65)
        return;
    logoSegue(FObjetos.ReportTitle1);
    // The code is painted again only when its text changes, so repeated calls for the same invoice
    // reuse the image.
    if (SameText(Sender.Name, "ImgQrCode")) {
        if (auto* imagem = dynamic_cast<TReportPicture*>(&Sender)) {
            const std::string texto = FdmDanfe->TextoQRCode();
            if (texto != FQRCodeTexto || FQRCode.isNull()) {
                FQRCode = ImagemQRCode(PintarQRCode(texto));
                FQRCodeTexto = texto;
            }
            imagem->SetImage(FQRCode);
        }
    }
    // Visibility is set both ways each time, so an invoice does not inherit what an earlier one in
    // the same run had hidden or shown.
    mostrar(FObjetos.Memo25, FDados.ComContingenciaValor);
    mostrar(FObjetos.ValorTributos, FDados.ComTributos);
    mostrar(FObjetos.ChildContingenciaCabecalho, nfe->Ide.tpEmis != teNormal);
    mostrar(FObjetos.ChildContingenciaIdentificacao, nfe->Ide.tpEmis != teNormal);
}
