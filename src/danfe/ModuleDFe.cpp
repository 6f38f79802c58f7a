/*
 * Downloads issued documents over HTTP and prints them from XML on disk. Both downloads go through
 * Baixar, which checks its arguments, sends one GET and writes the body only after a 2xx status.
 * Both prints go through ComDANFE, which sets up a component with its printer, loads the XML and
 * then calls the lambda that prints it or exports a PDF. The temporary file class at the end ties
 * a uniquely named file on disk to the lifetime of an object.
 */
#include "danfe/ModuleDFe.h"

#include "danfe/DANFEPdf.h"
#include "danfe/IpeNFeDANFEFR.h"
#include "models/HttpClient.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/WholeFile.h"
#include "report/Report.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

std::string SistemaDANFE = "Corvid PDV - %d";

namespace {

// The empty text is refused here, which is why the CNPJ check below needs no test of its own for
// it. One character dropped by OnlyDigits is enough to make the two texts differ.
bool SoDigitos(const std::string& texto) {
    return !texto.empty() && OnlyDigits(texto) == texto;
}

// The three values are joined into the URL without escaping, so allowing digits alone also keeps
// characters such as "&", "/" and "#" from changing its path or query.
void ValidarArgumentos(const std::string& Key, const std::string& CNPJ, const std::string& AnoMes) {
    if (Key.size() != 44 || !SoDigitos(Key))
        throw Exception("Chave de acesso inválida: \"" + Key + "\" (44 dígitos esperados).");
    if (!SoDigitos(CNPJ))
        throw Exception("CNPJ inválido: \"" + CNPJ + "\" (somente dígitos).");
    if (AnoMes.size() != 6 || !SoDigitos(AnoMes))
        throw Exception("Ano e mês inválidos: \"" + AnoMes + "\" (AAAAMM esperado).");
}

// Owner-only: a document holds the customer's data. Written whole, so that a failed write leaves
// the old file as it was and two processes writing at once never mix their bytes.
void GravarArquivo(const std::string& FileName, const std::string& bytes) {
    if (WriteWholeFile(FileName, bytes) != 0)
        throw EInOutError("Não foi possível gravar o arquivo: " + FileName);
}

bool Baixar(const std::string& Base, const std::string& Key, const std::string& FileName,
            const std::string& CNPJ, const std::string& AnoMes, const std::string& tipo) {
    ValidarArgumentos(Key, CNPJ, AnoMes);
    // tipo sets the folder, the extension and the type parameter together. With "pdf" and 202501
    // the file parameter is "/pdf/<CNPJ>/NFCe/202501/<Key>-nfe.pdf".
    const std::string endereco = Base + "/?path=dfe&file=/" + tipo + "/" + CNPJ + "/NFCe/" +
                                 AnoMes + "/" + Key + "-nfe." + tipo + "&type=" + tipo;
    THttpReply resposta;
    try {
        resposta = HttpSend("GET", endereco, {}, std::string(), THttpTimeouts{});
    } catch (const EHTTPClientError&) {
        // Only a client error from the request becomes false; other exceptions travel on to the
        // caller.
        return false;
    }
    // Tested before the write, so the body of an error answer never replaces a file already on
    // disk.
    if (resposta.Status < 200 || resposta.Status > 299)
        return false;
    GravarArquivo(FileName, resposta.Body);
    return true;
}

// The year is read at each print, so a program left running over New Year changes it without a
// restart.
std::string SistemaComAno() {
    return StringReplaceAll(SistemaDANFE, "%d", IntToStr(YearOf(Now())));
}

// Builds the component and the printer, loads the file and hands the printer to `imprimir`;
// both objects go away on every path.
void ComDANFE(const std::string& XmlFile, const std::string& PrinterName,
              const std::string& Enterprise,
              const std::function<void(TIpeNFe&, TIpeNFeDANFEFR&)>& imprimir) {
    auto nfe = std::make_unique<TIpeNFe>(nullptr);
    auto danfe = std::make_unique<TIpeNFeDANFEFR>(nullptr);
    nfe->SetDANFE(danfe.get());
    const std::string pasta = ExecutableFolder().string();
    danfe->Sistema = SistemaComAno();
    // PrintDANFEPDF also passes an empty name, but it prepares the report itself and never calls
    // Imprimir.
    danfe->MostrarPreview = PrinterName.empty();
    danfe->MostrarStatus = false;
    danfe->Detalhado = true;
    danfe->TipoDANFE = tiRetrato;
    // A store without its logo file prints no logo band (no blank paper on top).
    const std::string logo = pasta + "/report/" + Enterprise + ".bmp";
    // With an error code the file test does not throw: a folder that cannot be read counts as
    // having no logo.
    std::error_code semLogo;
    if (std::filesystem::is_regular_file(logo, semLogo))
        danfe->Logo = logo;
    // Quantities and unit prices as precise as the document holds them (up to 4 and 10
    // decimals), never fewer than two.
    danfe->CasasDecimais().Formato = tdetMascara;
    // The two zeros after the point are fixed places and each # shows a decimal only when there is
    // one: 2 gets two decimals, 1.125 gets three.
    danfe->CasasDecimais().Mask_qCom = ",0.00##";
    danfe->CasasDecimais().Mask_vUnCom = ",0.00########";
    danfe->Impressora = PrinterName;
    danfe->FastFile = pasta + "/report/DANFeNFCe2.fr3";

    nfe->NotasFiscais().Clear();
    // A file that cannot be read keeps its own error type; other failures are wrapped so that the
    // message names the file.
    try {
        nfe->NotasFiscais().LoadFromFile(XmlFile, false);
    } catch (const EInOutError&) {
        throw;
    } catch (const std::exception& erro) {
        throw Exception("O arquivo \"" + XmlFile +
                        "\" não pôde ser lido como NF-e/NFC-e: " + erro.what());
    }
    if (nfe->NotasFiscais().Count() == 0)
        throw Exception("O arquivo \"" + XmlFile + "\" não contém nenhuma NF-e/NFC-e.");
    imprimir(*nfe, *danfe);
    // Locals are destroyed in reverse order, danfe before nfe, so the link is cut first and nfe
    // keeps no pointer to a destroyed printer.
    nfe->SetDANFE(nullptr);
}

} // namespace

bool DownloadPDF(const std::string& Base, const std::string& Key, const std::string& FileName,
                 const std::string& CNPJ, const std::string& AnoMes) {
    return Baixar(Base, Key, FileName, CNPJ, AnoMes, "pdf");
}

bool DownloadXML(const std::string& Base, const std::string& Key, const std::string& FileName,
                 const std::string& CNPJ, const std::string& AnoMes) {
    return Baixar(Base, Key, FileName, CNPJ, AnoMes, "xml");
}

void PrintDANFE(const std::string& XmlFile, const std::string& PrinterName,
                const std::string& Enterprise) {
    if (!Trim(PrinterName).empty()) {
        try {
            // Called only as a check, its result unused, so that a wrong name is reported with the
            // setting to change before the XML is loaded.
            ResolvePrinterName(PrinterName);
        } catch (const EReportError&) {
            throw Exception("A impressora da NFC-e \"" + PrinterName +
                            "\" não existe neste computador. Ajuste a chave NFCePrinter da "
                            "seção General do Vesta.ini com o nome de uma impressora instalada "
                            "(vazia, a NFC-e abre na pré-visualização).");
        }
    }
    // The lambda needs only the component, because ComDANFE has already attached the printer to
    // it.
    ComDANFE(XmlFile, PrinterName, Enterprise,
             [](TIpeNFe& nfe, TIpeNFeDANFEFR&) { nfe.NotasFiscais().Imprimir(); });
}

void PrintDANFEPDF(const std::string& XmlFile, const std::string& PdfFile,
                   const std::string& Enterprise) {
    ComDANFE(XmlFile, std::string(), Enterprise, [&](TIpeNFe&, TIpeNFeDANFEFR& danfe) {
        // The pages must be prepared before the export reads them; when there are none, the error
        // is raised before the PDF is written.
        if (!danfe.PrepareReport(nullptr))
            throw Exception("O DANFE de \"" + XmlFile + "\" não gerou nenhuma página.");
        danfe.frxReport().PdfMetadata.Title = "Nota Fiscal Eletrônica";
        danfe.frxReport().PdfMetadata.Creator = QString::fromStdString(danfe.Sistema);
        GravarPdfDANFE(danfe.frxReport().PreparedPages(), PdfFile, danfe.frxReport().PdfMetadata);
    });
}

TArquivoTemporario::TArquivoTemporario(const std::filesystem::path& pasta,
                                       const std::string& prefixo, const std::string& sufixo) {
    std::error_code erro;
    // A failure here is not reported at once: without the folder the file creation below fails and
    // raises the error.
    std::filesystem::create_directories(pasta, erro);
    const int fd = CreateUniqueFile((pasta / prefixo).string(), sufixo, FNome);
    if (fd < 0)
        throw EInOutError("Não foi possível criar um arquivo temporário em " + pasta.string());
    // Only the name is kept; the file stays on disk, closed, for others to open by that name.
    close(fd);
}

TArquivoTemporario::~TArquivoTemporario() {
    // A destructor must not throw, so a file already removed or still locked is passed over.
    std::error_code ignorado;
    std::filesystem::remove(FNome, ignorado);
}
