#pragma once

// The plug-in's door to issued documents: download of a document's PDF or XML from the job
// service's file endpoint, and the DANFE NFC-e print of an XML file on disk.

#include <filesystem>
#include <string>

// The software identification printed on the DANFE; every "%d" in it becomes the current
// year (four digits). Nothing else in the text is interpreted.
extern std::string SistemaDANFE;

// Base: "http://host:port" without a trailing "/"; Key: 44 digits; CNPJ: digits;
// AnoMes: six digits "YYYYMM". Anything else raises before a request is made.
// True when the file was written. False, and the file left as it was, when the service
// cannot be reached or answers with a status other than success. EInOutError when the
// file cannot be written.
bool DownloadPDF(const std::string& Base, const std::string& Key, const std::string& FileName,
                 const std::string& CNPJ, const std::string& AnoMes);
bool DownloadXML(const std::string& Base, const std::string& Key, const std::string& FileName,
                 const std::string& CNPJ, const std::string& AnoMes);

// Prints the DANFE of every document in the file, in one job: to PrinterName, or to a
// preview when it is empty. Enterprise names the logo (report/<Enterprise>.bmp beside the
// host program); the template is report/DANFeNFCe2.fr3 there. Raises when the file holds
// no document.
void PrintDANFE(const std::string& XmlFile, const std::string& PrinterName,
                const std::string& Enterprise);

// The same print, written as a PDF file instead (the host's command line uses it).
void PrintDANFEPDF(const std::string& XmlFile, const std::string& PdfFile,
                   const std::string& Enterprise);

// A work file that only this user can read, under a name no other process gets (the XML of a
// print holds the customer's document number and name); removed when the object goes.
class TArquivoTemporario {
public:
    // Makes the folder when missing; EInOutError when the file cannot be created.
    TArquivoTemporario(const std::filesystem::path& pasta, const std::string& prefixo,
                       const std::string& sufixo);
    ~TArquivoTemporario();
    TArquivoTemporario(const TArquivoTemporario&) = delete;
    TArquivoTemporario& operator=(const TArquivoTemporario&) = delete;
    const std::string& Nome() const { return FNome; }

private:
    std::string FNome;
};
