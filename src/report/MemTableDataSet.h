#pragma once

#include "ReportDataSet.h"

class TMemTable;

// A TMemTable seen by a report: its visible records in the active index and filter, and its
// current record. Text fields come as raw bytes (QByteArray), so a picture kept in a text
// field reaches a picture object unchanged; dates come as QDateTime.
class TMemTableDataSet : public TReportDataSet {
public:
    explicit TMemTableDataSet(TMemTable& table) : table_(table) {}

    int RowCount() const override;
    int CurrentRow() const override;
    void SetCurrentRow(int row) override;
    QVariant Value(const std::string& column) const override;

private:
    TMemTable& table_;
};
