#pragma once

// PDF output of a prepared DANFE. The report's own writer embeds every font face it uses,
// which costs more than the whole rest of a receipt; this one writes the texts in the PDF
// standard Helvetica faces (the same widths as the Arial and Liberation Sans faces the
// report lays out with), so nothing is embedded and a page is written in a few milliseconds.

#include <string>

class TPreparedPages;
struct TPdfMetadata;

// Every page with its own size, texts in Windows-1252 (a character outside it prints as
// "?"), pictures as images at their own resolution, lines and frames. Raises EReportError
// when there are no pages or the file cannot be written.
void GravarPdfDANFE(const TPreparedPages& pages, const std::string& fileName,
                    const TPdfMetadata& metadata);
