#pragma once

// What the operator sees while a report is being prepared. The core shows no window: the
// program installs one (InstallReportPreview does), a test its own; with none installed
// nothing is shown.

#include <QString>

class TReportProgress {
public:
    virtual ~TReportProgress() = default;
    virtual void Begin(const QString& caption) = 0;
    virtual void Step(int done, int total) = 0;
    virtual void End() = 0;
};
void SetReportProgress(TReportProgress* progress); // not owned; nullptr removes it
TReportProgress* ReportProgress();

// Shows the installed progress from construction to destruction, when `show` is true.
class TReportProgressScope {
public:
    TReportProgressScope(bool show, const QString& caption);
    ~TReportProgressScope();
    TReportProgressScope(const TReportProgressScope&) = delete;
    TReportProgressScope& operator=(const TReportProgressScope&) = delete;
    void Step(int done, int total);

private:
    TReportProgress* progress_;
};
