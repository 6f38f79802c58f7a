/*
 * Keeps one program-wide pointer to the progress display and drives it through a scope object.
 */
#include "ReportProgress.h"

namespace {

TReportProgress* installedProgress = nullptr;

} // namespace

void SetReportProgress(TReportProgress* progress) {
    installedProgress = progress;
}

TReportProgress* ReportProgress() {
    return installedProgress;
}

TReportProgressScope::TReportProgressScope(bool show, const QString& caption)
    : progress_(show ? installedProgress : nullptr) {
    if (progress_)
        progress_->Begin(caption);
}

TReportProgressScope::~TReportProgressScope() {
    if (progress_)
        progress_->End();
}

void TReportProgressScope::Step(int done, int total) {
    if (progress_)
        progress_->Step(done, total);
}
