#pragma once

#include "platform/MemTable.h"
#include "ui/Keys.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

struct TGridColumn {
    std::string FieldName;
    std::string Title;
};

// A TMemTable seen as a Qt table: one row per visible record, one column per grid column,
// texts as the fields display them (floats by their display format).
class TMemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TMemTableModel(TMemTable& table, std::vector<TGridColumn> columns, QObject* parent = nullptr);
    ~TMemTableModel() override;

    TMemTable& Table() const { return table_; }
    const std::vector<TGridColumn>& Columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The table's current record moved to this visible row (-1: none).
    void currentRowChanged(int row);

private:
    void OnTableEvent(TDataEvent event);

    TMemTable& table_;
    std::vector<TGridColumn> columns_;
    std::vector<int> fieldIndexes_;
    int subscription_;
    std::weak_ptr<void> tableLifetime_; // a window's table may go before its grid
};

// A read-only grid over a TMemTable with whole-row selection: the selected row is the
// table's current record and the other way round; Enter and double clicks reach the window
// through keyDown and doubleClicked, clicked titles through titleClicked.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    void SetDataSet(TMemTable& table, std::vector<TGridColumn> columns);
    TMemTableModel* Model() const { return model_; }
    // The field shown in a column; empty when there is no such column.
    std::string ColumnFieldName(int column) const;

signals:
    void keyDown(int key);
    void titleClicked(int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SelectRow(int row);

    TMemTableModel* model_ = nullptr;
    bool syncing_ = false;
};
