// Time to render each sample NFC-e from its XML file to a DANFE PDF, warm, in one process:
// the whole PrintDANFEPDF road (read, load into the component, fill the datasets, prepare the
// template, write the PDF). The template is read and parsed once per process, at the first
// print.
#include "danfe/ModuleDFe.h"
#include "platform/Paths.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kSamples[] = {"br_danfe_nfce-authorized.xml",
                                "derived_60items_sped-da_nfce112_1.xml",
                                "derived_card_sped-da_nfce112_1.xml",
                                "sped-da_NFCeHom2.xml",
                                "sped-da_NFCeProd1.xml",
                                "sped-da_NFCeProd2.xml",
                                "sped-da_nfce111.xml",
                                "sped-da_nfce112_1.xml",
                                "sped-da_nfce112_2.xml",
                                "sped-nfe_exemplo_xml_envia_lote_modelo_65.xml",
                                "sped-nfe_nfce_com_qrcode.xml"};

void BM_DANFEPdf(benchmark::State& state, const std::string& sample) {
    QTemporaryDir folder;
    const std::string pdf = folder.filePath("danfe.pdf").toStdString();
    const std::string xml = std::string(NFE_SAMPLES_DIR) + "/" + sample;
    PrintDANFEPDF(xml, pdf, "loja01"); // warm: fonts found, template parsed once before
    for (auto _ : state)
        PrintDANFEPDF(xml, pdf, "loja01");
}

// The first item of a sample alone: the receipt of a one-item sale.
void BM_DANFEPdfOneItem(benchmark::State& state) {
    QTemporaryDir folder;
    QFile sample(QString(NFE_SAMPLES_DIR) + "/sped-da_nfce112_1.xml");
    sample.open(QIODevice::ReadOnly);
    std::string text = sample.readAll().toStdString();
    const size_t second = text.find("<det nItem=\"2\">");
    text.erase(second, text.find("<total>") - second);
    const std::string xml = folder.filePath("one-item.xml").toStdString();
    QFile out(QString::fromStdString(xml));
    out.open(QIODevice::WriteOnly);
    out.write(text.data(), static_cast<qint64>(text.size()));
    out.close();
    const std::string pdf = folder.filePath("danfe.pdf").toStdString();
    PrintDANFEPDF(xml, pdf, "loja01");
    for (auto _ : state)
        PrintDANFEPDF(xml, pdf, "loja01");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SetExecutableFolder(DANFE_SOURCE_DIR);
    for (const char* sample : kSamples)
        benchmark::RegisterBenchmark(sample, BM_DANFEPdf, std::string(sample))
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("one_item_sped-da_nfce112_1.xml", BM_DANFEPdfOneItem)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
