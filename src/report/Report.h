#pragma once

#include "PreparedPages.h"
#include "ReportDataSet.h"
#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportTemplate.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class TReport;

// The windows a report may open (preview, print dialog). The core knows none of them: an
// implementation is installed once by the program (see preview/ReportPreview.h) or by a test.
class TReportUi {
public:
    virtual ~TReportUi() = default;
    virtual void Preview(TReport& report) = 0; // modal
    // Lets the operator change the printer settings; false when the print is cancelled.
    virtual bool PrintDialog(QPrinter& printer) = 0;
};
void SetReportUi(TReportUi* ui); // not owned; nullptr removes it
TReportUi* ReportUi();

// A report: a template, the datasets bound to it by name, variables, a before-print handler,
// and the pages prepared from them, which can be previewed, printed or written as PDF.
class TReport {
public:
    TReport();
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // Loading replaces the template and keeps the datasets, variables set by code, the
    // handler and the prepared pages. Raises EReportError when the file cannot be read or the
    // text is not a template.
    void LoadFromFile(const std::string& fileName);
    void LoadFromText(const std::string& text);
    const std::string& FileName() const { return fileName_; }
    bool Loaded() const { return template_ != nullptr; }
    TReportTemplate& Template();

    // Datasets are not owned and must outlive the preparations that read them.
    void SetDataSet(const std::string& name, TReportDataSet* dataSet);
    void ClearDataSets();
    TReportDataSet* DataSet(const std::string& name) const; // ignoring case; nullptr if unbound

    // Variables set by code win over the template's own. A value in single quotes is a text
    // literal and is printed without the quotes.
    void SetVariable(const std::string& name, const std::string& value);
    std::string Variable(const std::string& name) const;

    // A band or object of the loaded template by name, ignoring case.
    TReportComponent* FindObject(const std::string& name) const;

    // Called for every band and then for every object of a band that is printed, before it is
    // laid out; it may change any named component (Visible, a picture's SetImage, a text).
    std::function<void(TReportComponent& sender)> OnBeforePrint;

    // Lays the template out over the datasets. clearLastReport false appends the new pages to
    // those prepared before. True when there is at least one prepared page.
    bool PrepareReport(bool clearLastReport = true);
    TPreparedPages& PreparedPages() { return pages_; }
    const TPreparedPages& PreparedPages() const { return pages_; }

    TPrintOptions PrintOptions;
    TPdfMetadata PdfMetadata;

    // Print and export the prepared pages. Print answers false when the dialog was cancelled.
    bool Print();
    void ExportPdf(const std::string& fileName) const;
    void ShowPreview(); // EReportError when no preview window is installed

private:
    std::unique_ptr<TReportTemplate> template_;
    std::string fileName_;
    std::map<std::string, TReportDataSet*> dataSets_; // keys upper-cased
    std::map<std::string, std::string> variables_;    // keys upper-cased
    TPreparedPages pages_;
};
