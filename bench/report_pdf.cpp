// Time to prepare a 60-row, 80 mm receipt report and write it as PDF.
#include "report/Report.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The dataset, variable and picture names here must match those registered in the benchmark below.
// In a raw string \n and \" reach the JSON parser as written, and it turns them into a line break
// and a quote.
const char* kReceipt = R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
  {"type": "reportTitle", "name": "ReportTitle1", "height": 30, "objects": [
    {"type": "picture", "name": "ImgLogo", "width": 20, "height": 20},
    {"type": "text", "left": 22, "width": 54, "height": 20, "grow": true,
     "font": {"name": "Arial", "size": 7}, "text": "[Emitente.XNome]\n[Emitente.Endereco]"}]},
  {"type": "masterData", "name": "Itens", "dataset": "DadosProdutos", "height": 7, "objects": [
    {"type": "text", "width": 76, "height": 3.5, "grow": true,
     "font": {"name": "Arial Narrow", "size": 7},
     "text": "[DadosProdutos.CProd] [DadosProdutos.\"DescricaoProduto\"]"},
    {"type": "text", "top": 3.5, "width": 76, "height": 3.5, "align": "right",
     "font": {"name": "Arial Narrow", "size": 7},
     "text": "[DadosProdutos.Quantidade] UN x [DadosProdutos.ValorUnitario] = [DadosProdutos.VProd]"}]},
  {"type": "reportSummary", "height": 40, "objects": [
    {"type": "text", "width": 76, "height": 5, "font": {"size": 8, "bold": true},
     "text": "TOTAL R$ [Total]"},
    {"type": "picture", "name": "ImgQrCode", "left": 23, "top": 8, "width": 30, "height": 30}]}
]})";

void BM_PrepareAndExportReceiptPdf(benchmark::State& state) {
    TReportListDataSet itens({"CProd", "DescricaoProduto", "Quantidade", "ValorUnitario", "VProd"});
    // Codes run from 7890001 to 7890060. Sixty rows of 12,50 make the 750,00 given as Total below.
    for (int i = 1; i <= 60; ++i)
        itens.AddRow({QString::number(7890000 + i),
                      QString("PRODUTO DE TESTE NUMERO %1 COM DESCRICAO LONGA").arg(i),
                      QString("1,000"), QString("12,50"), QString("12,50")});
    TReportListDataSet emitente({"XNome", "Endereco"});
    emitente.AddRow({QString("LOJA EXEMPLO LTDA"), QString("RUA DAS FLORES, 100 - CENTRO")});
    QImage qr(29, 29, QImage::Format_RGB32);
    // A new QImage holds uninitialized pixels, so the white has to be set before the black ones
    // are drawn.
    qr.fill(Qt::white);
    for (int y = 0; y < 29; ++y)
        for (int x = (y % 2); x < 29; x += 2)
            qr.setPixel(x, y, qRgb(0, 0, 0));

    QTemporaryDir folder;
    const std::string file = folder.filePath("cupom.pdf").toStdString();
    TReport report;
    report.LoadFromText(kReceipt);
    // The report gets the address of a local. Both datasets are declared before the report, so
    // they are destroyed after it.
    report.SetDataSet("DadosProdutos", &itens);
    report.SetDataSet("Emitente", &emitente);
    // The single quotes are part of the value passed.
    report.SetVariable("Total", "'750,00'");
    report.OnBeforePrint = [&](TReportComponent& sender) {
        // The cast is unchecked and relies on ImgQrCode being a picture in the template.
        if (sender.Name == "ImgQrCode")
            static_cast<TReportPicture&>(sender).SetImage(qr);
    };
    report.PdfMetadata = {"Nota Fiscal Eletrônica", "Corvid", "Nota Fiscal Eletrônica",
                          "Nota Fiscal Eletrônica", "Corvid", "Corvid"};
    // The template is loaded once, before the loop; an iteration prepares the report anew and
    // writes to the same path.
    for (auto _ : state) {
        report.PrepareReport();
        report.ExportPdf(file);
    }
}
BENCHMARK(BM_PrepareAndExportReceiptPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt picks its platform plug-in while
    // constructing it. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
