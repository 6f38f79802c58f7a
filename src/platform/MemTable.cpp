/*
 * Keeps a table in memory with a current row, editing states, sorting, filtering and change
 * events. Records stay in insertion order in records_; view_ lists the positions of those that
 * pass the filter, in index order, and position_ points into view_. Edits collect in buffer_ until
 * Post moves them into records_ and puts the row in its place, while Cancel drops them. Moving,
 * and changing the index or filter, first posts a pending edit through CheckBrowseMode. TField
 * stores no data: it converts between a column's type and what callers ask for, always on the
 * current row. Whatever changes records_, the filter or the order must bring view_ up to date
 * before listeners are told.
 */
#include "MemTable.h"

#include "FormatSettings.h"
#include "StrUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// A static object, because callers return it by reference and it has to outlive the call.
const TFieldValue& NullValue() {
    static const TFieldValue null;
    return null;
}

// Orders two values as -1, 0 or 1. Values of different kinds are ordered by their place in the
// variant, and strings by bytes, so "Z" sorts before "a".
int CompareValues(const TFieldValue& a, const TFieldValue& b) {
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1; // nulls first
    if (const auto* s = std::get_if<std::string>(&a)) {
        const int c = s->compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (const auto* i = std::get_if<int64_t>(&a))
        return *i < std::get<int64_t>(b) ? -1 : (*i > std::get<int64_t>(b) ? 1 : 0);
    if (const auto* d = std::get_if<double>(&a))
        return *d < std::get<double>(b) ? -1 : (*d > std::get<double>(b) ? 1 : 0);
    // False sorts before true.
    if (const auto* f = std::get_if<bool>(&a))
        return *f == std::get<bool>(b) ? 0 : (*f ? 1 : -1);
    // Reached when both are null; they count as equal, so sorting falls through to the next field.
    return 0;
}

} // namespace

// ---------------------------------------------------------------- filter text

// The parsed filter: comparisons of a field with a literal, joined by and / or.
class TMemTable::Predicate {
public:
    // Parses at once, so an existing object holds a complete tree and Matches need not handle
    // syntax errors. Leftover tokens, as in "A=1 B=2", are refused.
    Predicate(const TMemTable& table, const std::string& text) : table_(table), text_(text) {
        Tokenize();
        root_ = ParseOr();
        if (pos_ != tokens_.size())
            Fail();
    }

    bool Matches(const std::vector<TFieldValue>& values) const { return Eval(root_, values); }

private:
    enum class Tok { Ident, Literal, Equals, Open, Close, And, Or };
    struct Token {
        Tok kind;
        std::string text;
    };
    // Children are referred to by index into nodes_, since pointers would go stale when the vector
    // grows during parsing.
    struct Node {
        enum class Kind { Compare, And, Or } kind;
        int field = -1;
        TFieldValue literal;
        int left = -1, right = -1;
    };

    // Quotes the whole filter, so the user sees which text was refused.
    [[noreturn]] void Fail() const { throw EDatabaseError("Filtro inválido: " + text_); }

    void Tokenize() {
        size_t i = 0;
        const std::string& s = text_;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (std::isspace(c)) {
                ++i;
            } else if (c == '=') {
                tokens_.push_back({Tok::Equals, "="});
                ++i;
            } else if (c == '(') {
                tokens_.push_back({Tok::Open, "("});
                ++i;
            } else if (c == ')') {
                tokens_.push_back({Tok::Close, ")"});
                ++i;
            } else if (c == '\'') {
                // Reads up to the closing quote, taking a doubled quote as one: 'it''s' yields
                // it's. Text that ends before the closing quote is refused.
                std::string value;
                ++i;
                for (;;) {
                    if (i >= s.size())
                        Fail();
                    if (s[i] == '\'') {
                        if (i + 1 < s.size() && s[i + 1] == '\'') {
                            value += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += s[i++];
                }
                tokens_.push_back({Tok::Literal, value});
            } else if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
                const size_t start = i;
                // "-" and "." belong to words, so -1.5 and 2024-01-31 are single tokens.
                while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) ||
                                        s[i] == '_' || s[i] == '-' || s[i] == '.'))
                    ++i;
                // The operators are tested first and in any case, so a field named "and" or "or"
                // cannot be used in a filter. Otherwise the first character decides between a
                // literal and a field name.
                const std::string word = s.substr(start, i - start);
                if (SameText(word, "and"))
                    tokens_.push_back({Tok::And, word});
                else if (SameText(word, "or"))
                    tokens_.push_back({Tok::Or, word});
                else if (std::isdigit(c) || c == '-' || c == '.')
                    tokens_.push_back({Tok::Literal, word});
                else
                    tokens_.push_back({Tok::Ident, word});
            } else {
                Fail();
            }
        }
    }

    // Steps forward only on a match, so after a false result the caller can still test the same
    // token for something else.
    bool Accept(Tok kind) {
        if (pos_ < tokens_.size() && tokens_[pos_].kind == kind) {
            ++pos_;
            return true;
        }
        return false;
    }

    int Add(Node node) {
        nodes_.push_back(std::move(node));
        return static_cast<int>(nodes_.size()) - 1;
    }

    // Lowest precedence: "A=1 or B=2 and C=3" becomes A=1 or (B=2 and C=3), because ParseAnd
    // gathers its whole chain before returning here.
    int ParseOr() {
        int left = ParseAnd();
        while (Accept(Tok::Or))
            left = Add({Node::Kind::Or, -1, {}, left, ParseAnd()});
        return left;
    }

    int ParseAnd() {
        int left = ParseFactor();
        while (Accept(Tok::And))
            left = Add({Node::Kind::And, -1, {}, left, ParseFactor()});
        return left;
    }

    // Parses a comparison or a group in parentheses. A group adds no node of its own; its inner
    // root is returned.
    int ParseFactor() {
        if (Accept(Tok::Open)) {
            const int inner = ParseOr();
            if (!Accept(Tok::Close))
                Fail();
            return inner;
        }
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Tok::Ident)
            Fail();
        const std::string name = tokens_[pos_++].text;
        // Names are resolved while parsing, so an unknown field raises when the filter is set, not
        // while rows are being tested.
        const TField* field = table_.FindField(name);
        if (!field)
            throw EDatabaseError("Campo '" + name + "' não encontrado");
        if (!Accept(Tok::Equals))
            Fail();
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Tok::Literal)
            Fail();
        const std::string literal = tokens_[pos_++].text;
        return Add({Node::Kind::Compare, field->Index(), LiteralFor(*field, literal), -1, -1});
    }

    // The literal in the field's own kind, so that 7 matches the integer 7 and '7'.
    TFieldValue LiteralFor(const TField& field, const std::string& literal) const {
        switch (field.DataType()) {
        case TFieldType::ftInteger:
        case TFieldType::ftFloat: {
            double number = 0;
            // Filter numbers use "." whatever the user's regional settings, so the same filter
            // text works under all of them.
            if (!TryStrToFloat(literal, number, TFormatSettings::Invariant()))
                Fail();
            return number;
        }
        case TFieldType::ftBoolean:
            // The word has to be quoted in the filter, as in Active='true': without quotes it
            // becomes a field name token, and ParseFactor refuses that after "=".
            if (SameText(literal, "true"))
                return true;
            if (SameText(literal, "false"))
                return false;
            Fail();
        default:
            // Text and date fields keep the literal as written; Eval compares it with the value's
            // text.
            return literal;
        }
    }

    bool Eval(int index, const std::vector<TFieldValue>& values) const {
        const Node& node = nodes_[index];
        switch (node.kind) {
        case Node::Kind::And:
            return Eval(node.left, values) && Eval(node.right, values);
        case Node::Kind::Or:
            return Eval(node.left, values) || Eval(node.right, values);
        case Node::Kind::Compare:
            break;
        }
        const TFieldValue& value = values[node.field];
        // A null equals nothing, so Name='' finds empty strings but not nulls.
        if (std::holds_alternative<std::monostate>(value))
            return false;
        if (const auto* number = std::get_if<double>(&node.literal)) {
            // Numeric literals are held as double, so an integer value is converted before
            // comparing.
            if (const auto* i = std::get_if<int64_t>(&value))
                return static_cast<double>(*i) == *number;
            if (const auto* d = std::get_if<double>(&value))
                return *d == *number;
            return false;
        }
        if (const auto* flag = std::get_if<bool>(&node.literal))
            return std::holds_alternative<bool>(value) && std::get<bool>(value) == *flag;
        // Dates are compared as text too, so their literal has to be spelled as TextOf prints them
        // under the current settings.
        return table_.Fields(node.field).TextOf(value) == std::get<std::string>(node.literal);
    }

    const TMemTable& table_;
    std::string text_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    std::vector<Node> nodes_;
    int root_ = -1;
};

// ---------------------------------------------------------------- TField

TField::TField(TMemTable& table, int index, std::string name, TFieldType type, int size)
    : table_(table), index_(index), name_(std::move(name)), type_(type), size_(size) {}

// During an edit or insert this is the pending value from the buffer, otherwise the stored one.
const TFieldValue& TField::Value() const {
    return table_.CurrentValue(index_);
}

// Raises when the table is in browse mode, so a setter needs Edit or Append first.
void TField::Assign(TFieldValue value) {
    table_.SetCurrentValue(index_, std::move(value));
}

bool TField::IsNull() const {
    return std::holds_alternative<std::monostate>(Value());
}

// Dates and plain numbers are both doubles; the field type decides how they are printed. A null
// gives empty text.
std::string TField::TextOf(const TFieldValue& value) const {
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&value))
        return IntToStr(*i);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "True" : "False";
    if (const auto* d = std::get_if<double>(&value)) {
        if (type_ == TFieldType::ftDate)
            return DateToStr(*d);
        if (type_ == TFieldType::ftDateTime)
            return DateToStr(*d) + " " + FormatDateTime(FormatSettings().LongTimeFormat, *d);
        return FloatToStr(*d);
    }
    return "";
}

// The mask applies to ftFloat values only. Other types, nulls and fields without a mask use the
// plain text.
std::string TField::DisplayTextOf(const TFieldValue& value) const {
    if (const auto* d = std::get_if<double>(&value);
        d && type_ == TFieldType::ftFloat && !DisplayFormat.empty())
        return FormatFloat(DisplayFormat, *d);
    return TextOf(value);
}

std::string TField::AsString() const {
    return TextOf(Value());
}

std::string TField::DisplayText() const {
    return DisplayTextOf(Value());
}

// Fractions are cut toward zero: 2.7 gives 2 and -2.7 gives -2. Null and empty text give 0, while
// text that is no integer raises.
int TField::AsInteger() const {
    const TFieldValue& value = Value();
    if (const auto* i = std::get_if<int64_t>(&value))
        return static_cast<int>(*i);
    if (const auto* d = std::get_if<double>(&value))
        return static_cast<int>(std::trunc(*d));
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&value))
        return s->empty() ? 0 : StrToInt(*s);
    return 0;
}

// Text is read with the current decimal separator; null and empty text give 0.
double TField::AsFloat() const {
    const TFieldValue& value = Value();
    if (const auto* i = std::get_if<int64_t>(&value))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    if (const auto* s = std::get_if<std::string>(&value))
        return s->empty() ? 0.0 : StrToFloat(*s);
    return 0.0;
}

TDateTime TField::AsDateTime() const {
    const TFieldValue& value = Value();
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    if (const auto* s = std::get_if<std::string>(&value))
        return s->empty() ? 0.0 : StrToDate(*s);
    return 0.0;
}

// Other types go through AsInteger, so a float of 0.5 is cut to 0 and reads as false.
bool TField::AsBoolean() const {
    const TFieldValue& value = Value();
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    return AsInteger() != 0;
}

// Converts before assigning, so text that fails to convert raises and leaves the pending value as
// it was. A size of 0 means no length limit.
void TField::SetAsString(const std::string& value) {
    switch (type_) {
    case TFieldType::ftString:
        // The size counts characters, never more than the bytes: a text of no more bytes than
        // the size fits uncounted. A cut never splits a character.
        if (size_ > 0 && value.size() > static_cast<size_t>(size_) && Utf8Length(value) > size_)
            Assign(Utf8Copy(value, 1, size_));
        else
            Assign(value);
        break;
    case TFieldType::ftInteger:
        Assign(static_cast<int64_t>(StrToInt64(value)));
        break;
    case TFieldType::ftFloat:
        Assign(StrToFloat(value));
        break;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        Assign(StrToDate(value));
        break;
    case TFieldType::ftBoolean:
        // Everything except "true" in any case and "1" is stored as false, without an error.
        Assign(SameText(value, "true") || value == "1");
        break;
    }
}

// The setters store the kind that belongs to the field's type. CompareValues relies on this, since
// it orders values of different kinds by kind and not by content.
void TField::SetAsInteger(int64_t value) {
    switch (type_) {
    case TFieldType::ftString:
        Assign(IntToStr(value));
        break;
    case TFieldType::ftBoolean:
        Assign(value != 0);
        break;
    case TFieldType::ftInteger:
        Assign(value);
        break;
    default:
        Assign(static_cast<double>(value));
    }
}

void TField::SetAsFloat(double value) {
    switch (type_) {
    case TFieldType::ftString:
        // Goes through SetAsString so that the field's size limit applies.
        SetAsString(FloatToStr(value));
        break;
    case TFieldType::ftInteger:
        Assign(static_cast<int64_t>(std::trunc(value)));
        break;
    case TFieldType::ftBoolean:
        Assign(value != 0);
        break;
    default:
        Assign(value);
    }
}

// A text field receives the date without the time. Other types take the number behind the date, so
// an integer field keeps whole days.
void TField::SetAsDateTime(TDateTime value) {
    if (type_ == TFieldType::ftString)
        SetAsString(DateToStr(value));
    else
        SetAsFloat(value);
}

void TField::SetAsBoolean(bool value) {
    if (type_ == TFieldType::ftBoolean)
        Assign(value);
    else
        SetAsInteger(value ? 1 : 0);
}

void TField::Clear() {
    // A default-constructed value is the null that IsNull tests for.
    Assign(TFieldValue{});
}

// ---------------------------------------------------------------- TMemTable

TMemTable::TMemTable() = default;
TMemTable::~TMemTable() = default;

// Fields are held through unique_ptr, so the returned reference and the pointers in fieldsByName_
// stay valid while fields_ grows.
TField& TMemTable::AddField(const std::string& name, TFieldType type, int size) {
    if (FindField(name))
        throw EDatabaseError("Campo '" + name + "' já existe");
    // Records and the edit buffer have one slot per field, so adding a column later would leave
    // them too short for its index.
    if (!records_.empty() || state_ != TDataSetState::dsBrowse)
        throw EDatabaseError("Campos só podem ser criados numa tabela vazia");
    fields_.push_back(std::make_unique<TField>(*this, FieldCount(), name, type, size));
    fieldsByName_.emplace(name, fields_.back().get());
    return *fields_.back();
}

TField& TMemTable::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError("Índice de campo fora dos limites");
    return *fields_[index];
}

// Has to agree with FieldNameEqual: names that differ only in ASCII case must hash alike, or the
// map would miss them. That is why a to z are raised to capitals before mixing.
size_t TMemTable::FieldNameHash::operator()(const std::string& name) const {
    size_t hash = 14695981039346656037ULL;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool TMemTable::FieldNameEqual::operator()(const std::string& a, const std::string& b) const {
    return SameText(a, b);
}

// Returns null for an unknown name; FieldByName raises instead.
TField* TMemTable::FindField(const std::string& name) const {
    const auto found = fieldsByName_.find(name);
    return found == fieldsByName_.end() ? nullptr : found->second;
}

TField& TMemTable::FieldByName(const std::string& name) const {
    if (TField* field = FindField(name))
        return *field;
    throw EDatabaseError("Campo '" + name + "' não encontrado");
}

// Counts from 1 within the filtered and sorted view. It is 0 while inserting and when no row is
// current.
int TMemTable::RecNo() const {
    if (state_ == TDataSetState::dsInsert || position_ < 0)
        return 0;
    return position_ + 1;
}

// Clamps to the view: with 5 rows, position 9 becomes 4. Listeners hear of it only if the position
// changed. Callers set eof_ and bof_ beforehand, so that listeners see the new flags.
void TMemTable::MoveTo(int position) {
    const int before = position_;
    position_ = view_.empty() ? -1 : std::clamp(position, 0, RecordCount() - 1);
    if (position_ != before)
        Notify(TDataEvent::deScroll);
}

// On a table with rows both end flags are cleared, even when landing on the first or last row.
void TMemTable::SetRecNo(int recNo) {
    CheckBrowseMode();
    eof_ = bof_ = view_.empty();
    MoveTo(recNo - 1);
}

// Only an empty view leaves both flags true.
void TMemTable::First() {
    CheckBrowseMode();
    eof_ = bof_ = true;
    if (!view_.empty())
        eof_ = false;
    MoveTo(0);
}

void TMemTable::Last() {
    CheckBrowseMode();
    bof_ = eof_ = true;
    if (!view_.empty())
        bof_ = false;
    MoveTo(RecordCount() - 1);
}

// On the last row the position stays and eof_ is set. In a loop over 3 rows it is therefore the
// third call that ends it, after the last row was handled. An empty view sets eof_ at once, as -1
// + 1 is not below 0.
void TMemTable::Next() {
    CheckBrowseMode();
    bof_ = false;
    if (position_ + 1 >= RecordCount()) {
        eof_ = true;
        return;
    }
    eof_ = false;
    MoveTo(position_ + 1);
}

// Mirrors Next: on the first row the position stays and bof_ is set.
void TMemTable::Prior() {
    CheckBrowseMode();
    eof_ = false;
    if (position_ <= 0) {
        bof_ = true;
        return;
    }
    bof_ = false;
    MoveTo(position_ - 1);
}

// The buffer comes first while editing or inserting. The reference is good until the table
// changes, so copy the value to keep it longer.
const TFieldValue& TMemTable::CurrentValue(int field) const {
    if (state_ != TDataSetState::dsBrowse)
        return buffer_[field];
    if (position_ < 0)
        return NullValue();
    return records_[view_[position_]].values[field];
}

void TMemTable::SetCurrentValue(int field, TFieldValue value) {
    if (state_ == TDataSetState::dsBrowse)
        throw EDatabaseError("A tabela não está em modo de edição ou inserção");
    buffer_[field] = std::move(value);
    Notify(TDataEvent::deRecordChange);
}

void TMemTable::SetState(TDataSetState state) {
    if (state_ == state)
        return;
    state_ = state;
    Notify(TDataEvent::deStateChange);
}

// Leaving a row being edited saves it. Post can move the row within the view, so callers must read
// position_ after this call, not before.
void TMemTable::CheckBrowseMode() {
    if (state_ != TDataSetState::dsBrowse)
        Post();
}

void TMemTable::Append() {
    CheckBrowseMode();
    // The new record starts with a null in each field. position_ keeps pointing at the old row,
    // which is where Cancel returns.
    buffer_.assign(fields_.size(), TFieldValue{});
    SetState(TDataSetState::dsInsert);
}

// Does nothing if an edit or insert is already under way, so pending values are kept. Without a
// current row it starts a new record.
void TMemTable::Edit() {
    if (state_ != TDataSetState::dsBrowse)
        return;
    if (position_ < 0) {
        Append();
        return;
    }
    // Works on a copy, so the stored record stays intact until Post.
    buffer_ = records_[view_[position_]].values;
    SetState(TDataSetState::dsEdit);
}

// Identifies a record across a rebuild, when its place in view_ can change; 0 stands for no
// current row.
uint64_t TMemTable::CurrentId() const {
    return position_ < 0 ? 0 : records_[view_[position_]].id;
}

// Sets state_ directly rather than through SetState, so that listeners are told once and only
// after the view is in order again.
void TMemTable::Post() {
    if (state_ == TDataSetState::dsInsert) {
        records_.push_back({nextId_++, std::move(buffer_)});
        buffer_.clear();
        state_ = TDataSetState::dsBrowse;
        AddToView(records_.size() - 1);
    } else if (state_ == TDataSetState::dsEdit) {
        // Taken before the rebuild, because the new values can move the row or make the filter
        // drop it. In the latter case the first row becomes current.
        const uint64_t id = CurrentId();
        records_[view_[position_]].values = std::move(buffer_);
        buffer_.clear();
        state_ = TDataSetState::dsBrowse;
        Rebuild(id);
    } else {
        return;
    }
    Notify(TDataEvent::deStateChange);
}

// A new record goes straight to its place in the order, so that filling a table row by row
// does not sort it again at every row.
void TMemTable::AddToView(size_t record) {
    if (!predicate_ || predicate_->Matches(records_[record].values)) {
        const std::vector<int> order = OrderFields();
        // Goes after rows with equal keys, as a stable sort would place it: 3 added to 1, 3, 3, 5
        // lands at position 3. Without an order no row comes before another, so it goes to the
        // end. This relies on view_ already being sorted by the same fields.
        const auto place =
            std::upper_bound(view_.begin(), view_.end(), record,
                             [&](size_t a, size_t b) { return Before(a, b, order); });
        position_ = static_cast<int>(place - view_.begin());
        view_.insert(place, record);
    } else {
        // The record is stored but hidden by the filter, so the first visible row becomes current.
        position_ = view_.empty() ? -1 : 0;
    }
    eof_ = bof_ = view_.empty();
}

// The first field that differs decides. Equal rows must give false, as the standard sort and
// search functions require.
bool TMemTable::Before(size_t a, size_t b, const std::vector<int>& order) const {
    for (int field : order) {
        const int c = CompareValues(records_[a].values[field], records_[b].values[field]);
        if (c != 0)
            return c < 0;
    }
    return false;
}

// During an insert the position was not moved, so the earlier row is current again.
void TMemTable::Cancel() {
    if (state_ == TDataSetState::dsBrowse)
        return;
    buffer_.clear();
    SetState(TDataSetState::dsBrowse);
    Notify(TDataEvent::deDataSetChange);
}

void TMemTable::Delete() {
    // A record being inserted is not stored yet, so dropping the buffer is enough.
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    CheckBrowseMode();
    if (position_ < 0)
        throw EDatabaseError("Não é possível excluir: a tabela está vazia");
    const size_t removed = view_[position_];
    const int keep = position_;
    // Erasing shifts the later records down by one, which makes the positions in view_ stale; the
    // rebuild has to follow at once.
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(removed));
    Rebuild(0);
    eof_ = bof_ = view_.empty();
    // Stays at the same place, so the following row becomes current: deleting position 2 of 3 rows
    // gives min(2, 1) = 1, the new last row.
    position_ = view_.empty() ? -1 : std::min(keep, RecordCount() - 1);
    Notify(TDataEvent::deDataSetChange);
}

// Discards a pending edit rather than posting it. Fields, indexes and the filter remain.
void TMemTable::EmptyDataSet() {
    if (state_ != TDataSetState::dsBrowse) {
        buffer_.clear();
        SetState(TDataSetState::dsBrowse);
    }
    records_.clear();
    view_.clear();
    position_ = -1;
    eof_ = bof_ = true;
    Notify(TDataEvent::deDataSetChange);
}

// Checks the field names now, so an index that was accepted resolves later. The order does not
// change until SetIndexName selects it.
void TMemTable::AddIndex(const std::string& name, const std::string& fields) {
    for (const std::string& part : SplitString(fields, ';'))
        FieldByName(Trim(part));
    indexes_.push_back({name, fields});
}

void TMemTable::SetIndexName(const std::string& name) {
    // Checked before posting or changing anything, so an unknown name leaves the table as it was.
    // An empty name removes the order.
    if (!name.empty() && std::none_of(indexes_.begin(), indexes_.end(), [&](const Index& index) {
            return SameText(index.name, name);
        }))
        throw EDatabaseError("Índice '" + name + "' não encontrado");
    CheckBrowseMode();
    indexName_ = name;
    // A named index and a free field list exclude each other, so setting one clears the other.
    indexFieldNames_.clear();
    Rebuild(CurrentId());
    Notify(TDataEvent::deDataSetChange);
}

void TMemTable::SetIndexFieldNames(const std::string& fields) {
    for (const std::string& part : SplitString(fields, ';'))
        if (!Trim(part).empty())
            FieldByName(Trim(part));
    CheckBrowseMode();
    indexFieldNames_ = fields;
    indexName_.clear();
    Rebuild(CurrentId());
    Notify(TDataEvent::deDataSetChange);
}

// Turns the chosen index into field numbers, in order of priority. Parts are trimmed and empty
// ones skipped, so "Name; Code;" gives two fields.
std::vector<int> TMemTable::OrderFields() const {
    std::string fields = indexFieldNames_;
    if (!indexName_.empty())
        for (const Index& index : indexes_)
            if (SameText(index.name, indexName_))
                fields = index.fields;
    std::vector<int> order;
    for (const std::string& part : SplitString(fields, ';'))
        if (!Trim(part).empty())
            order.push_back(FieldByName(Trim(part)).Index());
    return order;
}

void TMemTable::SetFilter(const std::string& text) {
    std::unique_ptr<Predicate> parsed;
    // Parsed before anything changes, so a bad filter raises with the old filter and a pending
    // edit intact. While filtering is off the text is only stored, and SetFiltered parses it when
    // turned on.
    if (filtered_ && !Trim(text).empty())
        parsed = std::make_unique<Predicate>(*this, text);
    CheckBrowseMode();
    filter_ = text;
    predicate_ = std::move(parsed);
    Rebuild(CurrentId());
    Notify(TDataEvent::deDataSetChange);
}

void TMemTable::SetFiltered(bool filtered) {
    std::unique_ptr<Predicate> parsed;
    if (filtered && !Trim(filter_).empty())
        parsed = std::make_unique<Predicate>(*this, filter_);
    CheckBrowseMode();
    filtered_ = filtered;
    predicate_ = std::move(parsed);
    Rebuild(CurrentId());
    Notify(TDataEvent::deDataSetChange);
}

// Derives the view again from the records: filter, sort, then find the kept record. It sends no
// event; callers do that once the position is final.
void TMemTable::Rebuild(uint64_t keepId) {
    view_.clear();
    for (size_t i = 0; i < records_.size(); ++i)
        if (!predicate_ || predicate_->Matches(records_[i].values))
            view_.push_back(i);
    const std::vector<int> order = OrderFields();
    if (!order.empty())
        std::stable_sort(view_.begin(), view_.end(),
                         [&](size_t a, size_t b) { return Before(a, b, order); });
    // The first row is the default if the kept record is gone or filtered out.
    position_ = view_.empty() ? -1 : 0;
    for (size_t i = 0; i < view_.size(); ++i)
        if (records_[view_[i]].id == keepId)
            position_ = static_cast<int>(i);
    eof_ = bof_ = view_.empty();
}

// Reads stored values by view row, without the pending buffer and without moving the current row.
// Positions out of range give null instead of raising.
const TFieldValue& TMemTable::ValueAt(int row, int field) const {
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        return NullValue();
    return records_[view_[row]].values[field];
}

// The returned number is what Unsubscribe takes.
int TMemTable::Subscribe(std::function<void(TDataEvent)> listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void TMemTable::Unsubscribe(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void TMemTable::Notify(TDataEvent event) {
    // Runs over a copy, because a listener may subscribe or unsubscribe while being called. One
    // removed midway is still called in this round.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners)
        listener(event);
}
