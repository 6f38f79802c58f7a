/*
 * Drives an in-memory table through its public calls: filters, indexes, editing, field conversion,
 * navigation and events. Each test starts from the same four rows, built by the fixture in SetUp,
 * and mostly judges the outcome by the list of Numero values that a walk from First to Eof
 * returns. That walk moves the cursor, so a test that cares about the current record reads it
 * before walking or positions the table again afterwards. Filter, index and cursor act together: a
 * posted record is placed by the index, tested by the filter, and only then is the current row
 * known.
 */
#include "platform/MemTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small NFC-e list: Numero, Status, Vendedor, CPF, Valor.
class MemTableTest : public ::testing::Test {
protected:
    // Fields come first, because the indexes and the rows refer to them by name. ID follows the
    // order of insertion while Numero does not (30, 10, 20, 40), so an expected list shows which
    // order was in force.
    void SetUp() override {
        table.AddField("ID", TFieldType::ftInteger);
        table.AddField("Numero", TFieldType::ftInteger);
        table.AddField("Status", TFieldType::ftString, 255);
        table.AddField("Vendedor", TFieldType::ftString, 100);
        table.AddField("CPF", TFieldType::ftString, 11);
        table.AddField("Valor", TFieldType::ftFloat).DisplayFormat = "###,###,##0.00";
        table.AddIndex("Sequencia", "ID");
        table.AddIndex("Relat", "Status;Vendedor");
        Add(1, 30, "AUTORIZADO", "ANA", "12345678901", 10.5);
        Add(2, 10, "CANCELADO", "ANA", "", 1234567.891);
        Add(3, 20, "AUTORIZADO", "O'HARA", "98765432100", 3);
        Add(4, 40, "CANCELADO", "BETO", "12345678901", 0);
    }

    // The field names are in lower case although they were declared in mixed case, so every row
    // added here also relies on lookup that ignores case.
    void Add(int id, int numero, const std::string& status, const std::string& vendedor,
             const std::string& cpf, double valor) {
        table.Append();
        table.FieldByName("id").SetAsInteger(id);
        table.FieldByName("numero").SetAsInteger(numero);
        table.FieldByName("status").SetAsString(status);
        table.FieldByName("vendedor").SetAsString(vendedor);
        table.FieldByName("cpf").SetAsString(cpf);
        table.FieldByName("valor").SetAsFloat(valor);
        table.Post();
    }

    // Leaves the table at Eof, so the caller loses its current record. Rows hidden by the filter
    // are not returned, and the order is that of the active index, or of insertion when none is
    // set.
    std::vector<int> Numbers() {
        std::vector<int> result;
        for (table.First(); !table.Eof(); table.Next())
            result.push_back(table.FieldByName("Numero").AsInteger());
        return result;
    }

    TMemTable table;
};

TEST_F(MemTableTest, FilterTextsSelectTheMatchingRows) {
    struct Case {
        std::string filter;
        std::vector<int> numbers;
    };
    // "and" binds tighter than "or": without parentheses, row 40 matches by CPF and status, and
    // rows 30 and 10 by ANA alone. With parentheses the CPF is required of all, which drops row
    // 10. Text compares with case, field names without, and a doubled quote stands for one quote
    // inside a text.
    const Case cases[] = {
        {"status='AUTORIZADO'", {30, 20}},
        {"status='CANCELADO'", {10, 40}},
        {"STATUS = 'AUTORIZADO' or Status='CANCELADO'", {30, 10, 20, 40}},
        {"vendedor='ANA' and cpf='12345678901' and (status='AUTORIZADO' or "
         "status='CANCELADO')",
         {30}},
        {"vendedor='O''HARA'", {20}},
        {"cpf='12345678901' and status='CANCELADO' or vendedor='ANA'", {30, 10, 40}},
        {"cpf='12345678901' and (status='CANCELADO' or vendedor='ANA')", {30, 40}},
        {"numero=20", {20}},
        {"numero='40'", {40}},
        {"status='autorizado'", {}},
        {"cpf=''", {10}},
    };
    for (const Case& c : cases) {
        // Switched off first, so the filter of the previous case is not in force while the text
        // changes.
        table.SetFiltered(false);
        table.SetFilter(c.filter);
        table.SetFiltered(true);
        EXPECT_EQ(Numbers(), c.numbers) << c.filter;
        EXPECT_EQ(table.RecordCount(), static_cast<int>(c.numbers.size())) << c.filter;
    }
}

TEST_F(MemTableTest, MalformedFilterRaisesAndKeepsTheRows) {
    // In order: a quote left open, an unknown field, a missing value, a parenthesis left open, a
    // dangling "and" and a missing operator.
    for (const std::string text : {"status='AUTORIZADO", "nosuchfield='x'",
                                   "status=", "(status='A'", "status='A' and", "status 'A'"}) {
        table.SetFiltered(false);
        // Both calls share one block, so the test accepts the error from either the setting of the
        // text or the switching on.
        EXPECT_THROW(
            {
                table.SetFilter(text);
                table.SetFiltered(true);
            },
            EDatabaseError)
            << text;
        // All four rows still count, so a rejected filter hides nothing.
        EXPECT_EQ(table.RecordCount(), 4) << text;
    }
}

TEST_F(MemTableTest, FilterStaysInForceAcrossReloadsAndEdits) {
    table.SetFilter("status='AUTORIZADO'");
    table.SetFiltered(true);
    // Removes the rows but not the filter, so row 70 below is hidden as soon as it is posted.
    table.EmptyDataSet();
    Add(7, 70, "CANCELADO", "ANA", "", 1);
    Add(8, 80, "AUTORIZADO", "ANA", "", 1);
    EXPECT_EQ(Numbers(), std::vector<int>{80});
    // Numbers() ended at Eof, so the cursor must return to row 80 before the edit.
    table.First();
    table.Edit();
    table.FieldByName("Status").SetAsString("CANCELADO");
    // The posted status no longer matches, so the only visible row leaves the view and the table
    // reports Eof.
    table.Post();
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Eof());
}

TEST_F(MemTableTest, IndexesOrderTheVisibleRowsAndKeepTheCurrentRecord) {
    table.SetIndexFieldNames("Numero");
    EXPECT_EQ(Numbers(), (std::vector<int>{10, 20, 30, 40}));
    // Record numbers count from 1 in index order, here 10, 20, 30.
    table.SetRecNo(3); // Numero 30
    // The position of the record changes from 3 to 1, yet it stays current: the cursor follows the
    // record, not the number.
    table.SetIndexName("Relat");
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 30);
    EXPECT_EQ(Numbers(), (std::vector<int>{30, 20, 10, 40})); // AUTORIZADO ANA, O'HARA; ...
    table.SetIndexName("Sequencia");
    EXPECT_EQ(Numbers(), (std::vector<int>{30, 10, 20, 40}));
    EXPECT_THROW(table.SetIndexName("Nada"), EDatabaseError);
    EXPECT_THROW(table.SetIndexFieldNames("Nada"), EDatabaseError);
}

TEST_F(MemTableTest, AppendedRecordsTakeTheirPlaceInTheOrderAndTheFilter) {
    table.SetIndexName("Relat");
    // Rows 30, 20 and 10 remain visible in that order; row 40 matches neither side.
    table.SetFilter("status='AUTORIZADO' or vendedor='ANA'");
    table.SetFiltered(true);
    Add(5, 50, "AUTORIZADO", "ANA", "", 0); // first among the AUTORIZADO rows
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 50);
    // A hidden record cannot be current, so the cursor falls back to the first visible row.
    Add(6, 60, "CANCELADO", "BETO", "", 0); // hidden by the filter
    EXPECT_EQ(table.RecNo(), 1);
    // Rows 30, 50 and 70 have equal index keys and keep the order in which they were added, which
    // puts 70 third.
    Add(7, 70, "AUTORIZADO", "ANA", "", 0); // after the equal one added before it
    EXPECT_EQ(table.RecNo(), 3);
    Add(8, 80, "CANCELADO", "ANA", "", 0);
    const std::vector<int> appended = Numbers();
    EXPECT_EQ(appended, (std::vector<int>{30, 50, 70, 20, 10, 80}));
    // Placing records one by one and sorting them all must agree, which needs a sort that keeps
    // equal keys in insertion order.
    table.SetIndexName("Relat"); // sorted again from scratch: the same order
    EXPECT_EQ(Numbers(), appended);
}

TEST_F(MemTableTest, EditPostCancelAndDelete) {
    table.SetRecNo(2);
    table.Edit();
    table.FieldByName("Vendedor").SetAsString("CARLA");
    // While editing, a read returns the pending value; Cancel then brings back the stored one.
    EXPECT_EQ(table.FieldByName("Vendedor").AsString(), "CARLA");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("Vendedor").AsString(), "ANA");

    table.Delete(); // Numero 10 goes, the cursor stays on the row that follows
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 20);
    // The last row, 40, has no follower, so deleting it moves the cursor back to 20.
    table.Last();
    table.Delete();
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 20);
    EXPECT_EQ(Numbers(), (std::vector<int>{30, 20}));

    // A field can be written only between Edit or Append and the Post or Cancel that ends it.
    EXPECT_THROW(table.FieldByName("Numero").SetAsInteger(1), EDatabaseError);
    table.EmptyDataSet();
    EXPECT_TRUE(table.IsEmpty());
    // With no rows the record number is 0 and a field reads as empty text, while Delete raises.
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.FieldByName("Vendedor").AsString(), "");
    EXPECT_THROW(table.Delete(), EDatabaseError);
}

TEST_F(MemTableTest, FieldsConvertAndFormat) {
    table.SetRecNo(2);
    // In the format, the comma marks thousands and the point decimals; the displayed text uses the
    // Brazilian signs, the other way round.
    EXPECT_EQ(table.FieldByName("VALOR").DisplayText(), "1.234.567,89");
    EXPECT_EQ(table.FieldByName("Numero").AsString(), "10");
    EXPECT_EQ(table.FieldByName("CPF").AsString(), "");
    // FieldByName raises for an unknown name where FindField returns null, so callers of FindField
    // must test the result.
    EXPECT_THROW(table.FieldByName("Nada"), EDatabaseError);
    EXPECT_EQ(table.FindField("nada"), nullptr);
    EXPECT_THROW(table.AddField("status", TFieldType::ftString), EDatabaseError);

    table.Edit();
    table.FieldByName("CPF").SetAsString("123456789012345"); // cut to the field's size
    table.Post();
    EXPECT_EQ(table.FieldByName("CPF").AsString(), "12345678901");

    // The size counts characters, so accented text is cut whole.
    table.Edit();
    // The first 11 characters take 12 bytes because of the accented letter; a cut at 11 bytes
    // would lose the final "i".
    table.FieldByName("CPF").SetAsString("João Conceição");
    table.Post();
    EXPECT_EQ(table.FieldByName("CPF").AsString(), "João Concei");
}

TEST_F(MemTableTest, FieldsAreFoundByNameInAnyCase) {
    for (const char* name : {"Vendedor", "VENDEDOR", "vendedor", "vEnDeDoR"}) {
        ASSERT_NE(table.FindField(name), nullptr) << name;
        // Field indexes count from 0 in the order of the AddField calls, with ID at 0.
        EXPECT_EQ(table.FindField(name)->Index(), 3) << name;
    }
    // The whole name must match: a prefix, a longer name or a trailing space finds nothing.
    for (const char* name : {"", "Vendedo", "Vendedores", "Vendedor "})
        EXPECT_EQ(table.FindField(name), nullptr) << name;
    EXPECT_THROW(table.AddField("cpf", TFieldType::ftString), EDatabaseError);
    // The refused duplicate has not been added.
    EXPECT_EQ(table.FieldCount(), 6);
}

TEST_F(MemTableTest, StoredTextsKeepAtMostTheFieldSizeInCharacters) {
    struct Case {
        const char* stored;
        const char* kept;
    };
    // CPF holds 11 characters.
    const Case cases[] = {
        {"12345678901", "12345678901"},  // exactly the size
        {"123456789012", "12345678901"}, // one byte over
        {"ÁÉÍÓÚÇÃÕÂÊÔ", "ÁÉÍÓÚÇÃÕÂÊÔ"},  // 11 characters in 22 bytes
        {"ÁÉÍÓÚÇÃÕÂÊÔx", "ÁÉÍÓÚÇÃÕÂÊÔ"}, // one character over
        {"abcdefghij€", "abcdefghij€"},  // a three-byte character last
        {"abcdefghijk€", "abcdefghijk"}, // cut before it
        {"", ""},
    };
    // Each case overwrites the same current record, so what it reads back cannot come from a new
    // row.
    for (const Case& c : cases) {
        table.Edit();
        table.FieldByName("CPF").SetAsString(c.stored);
        table.Post();
        EXPECT_EQ(table.FieldByName("CPF").AsString(), c.kept) << c.stored;
    }
}

TEST_F(MemTableTest, NavigationFlagsAndEvents) {
    std::vector<TDataEvent> events;
    table.Subscribe([&](TDataEvent e) { events.push_back(e); });
    table.First();
    EXPECT_FALSE(table.Eof());
    table.Prior();
    EXPECT_TRUE(table.Bof());
    table.Last();
    // Moving past the end sets Eof but leaves the cursor on the last row, so the record number
    // stays 4.
    table.Next();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecNo(), 4);

    // Drops the events of the moves above, so that front and back belong to the append alone.
    events.clear();
    Add(5, 50, "AUTORIZADO", "ANA", "", 0);
    // Append begins insert; Post ends it on the new record.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), TDataEvent::deStateChange);
    EXPECT_EQ(events.back(), TDataEvent::deStateChange);
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 50);

    // Moving while editing posts the change first.
    table.First();
    table.Edit();
    table.FieldByName("Vendedor").SetAsString("ZECA");
    table.Next();
    table.First();
    EXPECT_EQ(table.FieldByName("Vendedor").AsString(), "ZECA");
}

} // namespace
