/*
 * Gives reports a zero-based view of an in-memory table and turns its field values into QVariants.
 * The position is kept in the table itself, so moving the report's row also moves the table's
 * current record.
 */
#include "MemTableDataSet.h"

#include "platform/MemTable.h"

#include <QDateTime>

#include <cmath>

namespace {

// Whole days count from 30 December 1899 and the fraction is the time of day: 1.25 is 31 December
// at 06:00. Rounding down keeps the fraction positive for negative values too.
QDateTime FromDateTime(double value) {
    const double days = std::floor(value);
    const qint64 msecs = std::llround((value - days) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0))
        .addMSecs(msecs);
}

} // namespace

int TMemTableDataSet::RowCount() const {
    return table_.RecordCount();
}

// Table records count from 1, so a record number of 0 becomes -1, which Value answers with an
// empty QVariant.
int TMemTableDataSet::CurrentRow() const {
    return table_.RecNo() - 1;
}

void TMemTableDataSet::SetCurrentRow(int row) {
    if (row >= 0 && row < table_.RecordCount())
        table_.SetRecNo(row + 1);
}

QVariant TMemTableDataSet::Value(const std::string& column) const {
    const TField* field = table_.FindField(column);
    const int row = CurrentRow();
    if (!field || row < 0)
        return {};
    const TFieldValue& value = table_.ValueAt(row, field->Index());
    if (std::holds_alternative<std::monostate>(value))
        return {};
    switch (field->DataType()) {
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        if (const auto* number = std::get_if<double>(&value))
            return FromDateTime(*number);
        // A date field not holding a double goes on to the conversions below, which follow the
        // stored type.
        break;
    default:
        break;
    }
    if (const auto* text = std::get_if<std::string>(&value))
        return QByteArray(text->data(), static_cast<qsizetype>(text->size()));
    if (const auto* integer = std::get_if<int64_t>(&value))
        return QVariant::fromValue<qlonglong>(*integer);
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    return {};
}
