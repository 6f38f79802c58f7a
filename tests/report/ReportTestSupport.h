#pragma once

#include "report/Report.h"

#include <QTemporaryDir>

#include <string>

// A folder that disappears with the test.
class TTempFolder {
public:
    TTempFolder();
    std::string Path(const std::string& name) const;

private:
    QTemporaryDir dir_;
};

// Runs a command line and returns what it wrote on standard output.
std::string RunCommand(const std::string& command);
// pdftotext -layout of the whole file; pdfinfo of the file (with -meta for the XMP stream).
std::string PdfText(const std::string& fileName);
std::string PdfInfo(const std::string& fileName, const std::string& options = "");
// The value of one "Key:" line of pdfinfo, trimmed.
std::string PdfInfoValue(const std::string& info, const std::string& key);

void WriteFile(const std::string& fileName, const std::string& text);

// Every text placed on a page, joined by "|", in the order placed.
std::string PageTexts(const TReport& report, int page);
