/*
 * Holds report rows in memory and answers column lookups for the current row, where both an unset
 * row and an unknown column give a null value.
 */
#include "ReportDataSet.h"

#include "platform/StrUtils.h"

TReportListDataSet::TReportListDataSet(std::vector<std::string> columns)
    : columns_(std::move(columns)) {}

void TReportListDataSet::AddRow(std::vector<QVariant> values) {
    // Pads short rows and cuts long ones, so Value can index by column position.
    values.resize(columns_.size());
    rows_.push_back(std::move(values));
}

void TReportListDataSet::Clear() {
    rows_.clear();
    current_ = 0;
}

QVariant TReportListDataSet::Value(const std::string& column) const {
    if (current_ < 0 || current_ >= RowCount())
        return {};
    for (size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i], column))
            return rows_[current_][i];
    return {};
}
