#pragma once

#include "DateTime.h"
#include "Exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

// Misuse of a dataset: a field that does not exist, a write outside edit mode, a filter text
// that does not parse.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EDatabaseError"; }
};

enum class TFieldType { ftInteger, ftString, ftFloat, ftDate, ftDateTime, ftBoolean };

enum class TDataSetState { dsBrowse, dsEdit, dsInsert };

// What changed, for the listeners of a table (grids, the windows).
enum class TDataEvent {
    deDataSetChange, // rows, filter or order changed
    deRecordChange,  // a field of the current record changed
    deScroll,        // the current record moved
    deStateChange    // browse, edit or insert began
};

using TFieldValue = std::variant<std::monostate, int64_t, double, std::string, bool>;

class TMemTable;

// One column of a TMemTable; reads and writes the current record of its table.
class TField {
public:
    TField(TMemTable& table, int index, std::string name, TFieldType type, int size);

    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Index() const { return index_; }

    // A FormatFloat mask for float fields (e.g. "###,###,##0.00"); empty: plain text.
    std::string DisplayFormat;

    bool IsNull() const;
    std::string AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    // The text a grid shows: the display format for floats, the short date for dates.
    std::string DisplayText() const;

    void SetAsString(const std::string& value);
    void SetAsInteger(int64_t value);
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void Clear();

    // Conversions of a stored value, shared with the grid adapter and the filter.
    std::string TextOf(const TFieldValue& value) const;
    std::string DisplayTextOf(const TFieldValue& value) const;

private:
    const TFieldValue& Value() const;
    void Assign(TFieldValue value);

    TMemTable& table_;
    int index_;
    std::string name_;
    TFieldType type_;
    int size_;
};

// An in-memory table: fields, records in insertion order, a current record, an active
// index (named or by field list) that orders the visible records, and a filter text.
class TMemTable {
public:
    TMemTable();
    ~TMemTable();
    TMemTable(const TMemTable&) = delete;
    TMemTable& operator=(const TMemTable&) = delete;

    // Fields are defined before the first record is added.
    TField& AddField(const std::string& name, TFieldType type, int size = 0);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const;
    TField* FindField(const std::string& name) const;   // ignoring case; nullptr when absent
    TField& FieldByName(const std::string& name) const; // EDatabaseError when absent

    // Records, counted among the visible ones (filter applied).
    int RecordCount() const { return static_cast<int>(view_.size()); }
    bool IsEmpty() const { return view_.empty(); }
    int RecNo() const; // 1-based; 0 when there is no current record
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }

    TDataSetState State() const { return state_; }
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyDataSet();

    // Named indexes: field names separated by ";".
    void AddIndex(const std::string& name, const std::string& fields);
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name); // empty: insertion order
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& fields);

    // Filter text: field = 'value', joined by and / or, with parentheses.
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);

    // Value of a field of the visible record `row` (0-based), for grids.
    const TFieldValue& ValueAt(int row, int field) const;

    // Listeners; the id returned removes one.
    int Subscribe(std::function<void(TDataEvent)> listener);
    void Unsubscribe(int id);
    // Expires when the table is destroyed, for listeners that may outlive it.
    std::weak_ptr<void> Lifetime() const { return lifetime_; }

private:
    friend class TField;
    struct Record {
        uint64_t id;
        std::vector<TFieldValue> values;
    };
    class Predicate;

    const TFieldValue& CurrentValue(int field) const;
    void SetCurrentValue(int field, TFieldValue value);
    std::vector<int> OrderFields() const;
    void Rebuild(uint64_t keepId);
    void AddToView(size_t record);
    bool Before(size_t a, size_t b, const std::vector<int>& order) const;
    uint64_t CurrentId() const;
    void CheckBrowseMode();
    void SetState(TDataSetState state);
    void Notify(TDataEvent event);
    void MoveTo(int position);

    std::vector<std::unique_ptr<TField>> fields_;
    // The same fields by name, ignoring case as FindField does.
    struct FieldNameHash {
        size_t operator()(const std::string& name) const;
    };
    struct FieldNameEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::unordered_map<std::string, TField*, FieldNameHash, FieldNameEqual> fieldsByName_;
    std::vector<Record> records_;
    std::vector<size_t> view_; // indexes into records_, in visible order
    int position_ = -1;        // into view_
    bool eof_ = true;
    bool bof_ = true;
    uint64_t nextId_ = 1;

    TDataSetState state_ = TDataSetState::dsBrowse;
    std::vector<TFieldValue> buffer_;

    struct Index {
        std::string name;
        std::string fields;
    };
    std::vector<Index> indexes_;
    std::string indexName_;
    std::string indexFieldNames_;

    std::string filter_;
    bool filtered_ = false;
    std::unique_ptr<Predicate> predicate_;

    std::vector<std::pair<int, std::function<void(TDataEvent)>>> listeners_;
    int nextListener_ = 1;
    std::shared_ptr<void> lifetime_ = std::make_shared<char>(0);
};
