#pragma once

#include <QVariant>

#include <string>
#include <vector>

// What a report reads from a dataset bound to it by name: the visible rows in the dataset's
// own order and filter, a current row, and the current row's value of a column named
// ignoring case. Values are QString or QByteArray (UTF-8 text or raw bytes for pictures),
// double, qlonglong, bool, QDateTime or QImage; a null QVariant when the column is absent.
class TReportDataSet {
public:
    virtual ~TReportDataSet() = default;
    virtual int RowCount() const = 0;
    virtual int CurrentRow() const = 0; // 0-based; -1 when there is none
    virtual void SetCurrentRow(int row) = 0;
    virtual QVariant Value(const std::string& column) const = 0;
};

// A small dataset held in memory: a fixed list of columns and rows of values.
class TReportListDataSet : public TReportDataSet {
public:
    explicit TReportListDataSet(std::vector<std::string> columns);

    void AddRow(std::vector<QVariant> values);
    void Clear();

    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int CurrentRow() const override { return rows_.empty() ? -1 : current_; }
    void SetCurrentRow(int row) override { current_ = row; }
    QVariant Value(const std::string& column) const override;

private:
    std::vector<std::string> columns_;
    std::vector<std::vector<QVariant>> rows_;
    int current_ = 0;
};
