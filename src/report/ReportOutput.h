#pragma once

#include "PreparedPages.h"
#include "ReportSheets.h"

#include <QString>

#include <functional>
#include <string>

class QPrinter;

struct TPdfMetadata {
    QString Title;
    QString Author;
    QString Subject;
    QString Keywords;
    QString Creator;
    QString Producer;
};

struct TPrintOptions {
    // A printer name as the system lists it; empty or "Default" (when no printer has that
    // name) is the system's default printer.
    std::string PrinterName;
    int Copies = 1;
    bool ShowDialog = false;
    QString DocumentName = "Relatorio";
    TPrintMode PrintMode = TPrintMode::Default; // how the pages go onto the sheets
    int PagesPerSheet = 0;
};

// Writes the pages as a PDF file with the metadata in the document information and in an
// XMP stream. Raises EReportError when the file cannot be written or there are no pages.
void WritePdf(const TPreparedPages& pages, const std::string& fileName,
              const TPdfMetadata& metadata);

// The system printer for a name; raises EReportError for a name the system does not know,
// so that a print never lands on another printer.
QString ResolvePrinterName(const std::string& name);

// Sends the pages to the printer, put onto sheets by PrintMode and PagesPerSheet; the engine
// repeats them for each copy (collated), so the count does not depend on the driver. `dialog` (may
// be empty) shows the print dialog and answers false to cancel.
bool PrintPages(const TPreparedPages& pages, const TPrintOptions& options,
                const std::function<bool(QPrinter&)>& dialog);
