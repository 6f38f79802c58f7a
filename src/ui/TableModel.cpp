/*
 * Shows an in-memory table in a Qt grid and keeps the table's current record and the grid's
 * selected row in step. The model subscribes to the table's events and turns them into model
 * resets and row signals, which the grid answers by moving its selection. In the other direction,
 * a selection made in the grid sets the table's record number. A flag marks selections that came
 * from the table, so they are not sent back to it. Record numbers start at 1 and rows at 0.
 */
#include "ui/TableModel.h"

#include "ui/Guard.h"

#include <QHeaderView>
#include <QKeyEvent>

// ---------------------------------------------------------------- model

TMemTableModel::TMemTableModel(TMemTable& table, std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)) {
    // Looks each field up by name once; data() then uses the position. The list must stay in the
    // same order and length as columns_.
    for (const TGridColumn& column : columns_)
        fieldIndexes_.push_back(table_.FieldByName(column.FieldName).Index());
    subscription_ = table_.Subscribe([this](TDataEvent event) { OnTableEvent(event); });
    tableLifetime_ = table_.Lifetime();
}

// The table may already be gone, and then table_ refers to a dead object; the expired weak pointer
// tells, and the table is not touched. Otherwise the subscription must end, because its callback
// holds this model's address.
TMemTableModel::~TMemTableModel() {
    if (!tableLifetime_.expired())
        table_.Unsubscribe(subscription_);
}

void TMemTableModel::OnTableEvent(TDataEvent event) {
    switch (event) {
    case TDataEvent::deDataSetChange:
    case TDataEvent::deStateChange:
        // A reset makes attached views forget their current row and selection, so the case falls
        // through to announce the current row again.
        beginResetModel();
        endResetModel();
        [[fallthrough]];
    case TDataEvent::deScroll:
        emit currentRowChanged(table_.RecNo() - 1);
        break;
    case TDataEvent::deRecordChange:
        break;
    }
}

// A valid parent is a cell, and cells have no children, so a flat table answers 0.
int TMemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.RecordCount();
}

int TMemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TMemTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    const TField& field = table_.Fields(fieldIndexes_[index.column()]);
    if (role == Qt::DisplayRole)
        return QString::fromStdString(
            field.DisplayTextOf(table_.ValueAt(index.row(), field.Index())));
    if (role == Qt::TextAlignmentRole &&
        (field.DataType() == TFieldType::ftFloat || field.DataType() == TFieldType::ftInteger))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= columnCount())
        return {};
    return QString::fromStdString(columns_[section].Title);
}

// ---------------------------------------------------------------- grid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
}

// Replaces the previous model, whose destructor ends its subscription. The order matters: setModel
// gives the view a new selection model, so the connection to it has to come after.
void TDBGrid::SetDataSet(TMemTable& table, std::vector<TGridColumn> columns) {
    delete model_;
    model_ = new TMemTableModel(table, std::move(columns), this);
    setModel(model_);
    connect(model_, &TMemTableModel::currentRowChanged, this, &TDBGrid::SelectRow);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Without the syncing_ check, a move that started in the table would come back as
                // a request to move the table.
                if (syncing_ || !current.isValid())
                    return;
                Guarded([&] {
                    if (model_->Table().RecNo() != current.row() + 1)
                        model_->Table().SetRecNo(current.row() + 1);
                });
            });
    // The new model has announced no row yet, so the table's present position is selected here.
    SelectRow(table.RecNo() - 1);
}

void TDBGrid::SelectRow(int row) {
    syncing_ = true;
    if (row < 0)
        selectionModel()->clearSelection();
    else
        selectionModel()->setCurrentIndex(
            model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
}

std::string TDBGrid::ColumnFieldName(int column) const {
    if (!model_ || column < 0 || column >= static_cast<int>(model_->Columns().size()))
        return "";
    return model_->Columns()[column].FieldName;
}

// Enter is reported and stops here, without the view's own handling. For other keys the view acts
// first, so after an arrow key keyDown listeners already find the new row current. Keys with code
// 0 are not reported.
void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const int key = KeyCodeOf(*event);
    if (key == Key::Enter) {
        emit keyDown(key);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    if (key != 0)
        emit keyDown(key);
}
