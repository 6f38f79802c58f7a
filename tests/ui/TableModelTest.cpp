/*
 * Checks the grid and its model over an in-memory table, in both directions: changes of order,
 * filter, cursor or content in the table must show in the grid, and a row selected in the grid
 * must move the table's cursor. The fixture fills three rows and binds the grid, and cells are
 * read through the model's display role, as the view does.
 */
#include "ui/TableModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class TableModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.AddField("Numero", TFieldType::ftInteger);
        table.AddField("Data", TFieldType::ftDate);
        table.AddField("Valor", TFieldType::ftFloat).DisplayFormat = "###,###,##0.00";
        // The numbers go in as 3, 1, 2 so that a later sort is visible in the first row.
        Add(3, EncodeDate(2019, 3, 5), 1234567.5);
        Add(1, EncodeDate(2019, 3, 1), 0.456);
        Add(2, EncodeDate(2019, 3, 2), -12);
        grid.SetDataSet(table, {{"Numero", "Número"}, {"Data", "Data"}, {"Valor", "Valor"}});
    }
    void Add(int numero, TDateTime data, double valor) {
        table.Append();
        table.FieldByName("Numero").SetAsInteger(numero);
        table.FieldByName("Data").SetAsDateTime(data);
        table.FieldByName("Valor").SetAsFloat(valor);
        table.Post();
    }
    QString Text(int row, int column) {
        return grid.model()->data(grid.model()->index(row, column), Qt::DisplayRole).toString();
    }

    // The table is declared first and so is destroyed after the grid bound to it.
    TMemTable table;
    TDBGrid grid;
};

TEST_F(TableModelTest, ShowsTheFieldsWithTheirDisplayFormat) {
    QAbstractItemModel& model = *grid.model();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Número");
    EXPECT_EQ(Text(0, 0), "3");
    EXPECT_EQ(Text(0, 1), "05/03/2019");
    // The pattern is written with a comma for thousands and a point for decimals, but the output
    // swaps them; 0.456 is rounded to two places as "0,46".
    EXPECT_EQ(Text(0, 2), "1.234.567,50");
    EXPECT_EQ(Text(1, 2), "0,46");
    EXPECT_EQ(Text(2, 2), "-12,00");
    EXPECT_EQ(grid.ColumnFieldName(2), "Valor");
    // A column out of range gives an empty name instead of failing.
    EXPECT_EQ(grid.ColumnFieldName(9), "");
}

TEST_F(TableModelTest, FollowsTheTableAndMovesItsCursor) {
    table.SetIndexFieldNames("Numero");
    EXPECT_EQ(Text(0, 0), "1");
    // The filter spells the field in lower case, so names must match regardless of case.
    table.SetFilter("numero=2");
    table.SetFiltered(true);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    table.SetFiltered(false);

    // Grid rows count from 0 and RecNo from 1: row 2 is record 3, which holds number 3 because the
    // index is still in force.
    grid.selectRow(2);
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.FieldByName("Numero").AsInteger(), 3);
    table.First();
    EXPECT_EQ(grid.currentIndex().row(), 0);

    table.EmptyDataSet();
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(TableModelTest, GridReportsEnterAndTitleClicks) {
    QSignalSpy keys(&grid, &TDBGrid::keyDown);
    QSignalSpy titles(&grid, &TDBGrid::titleClicked);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &enter);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys.at(0).at(0).toInt(), Key::Enter);
    // Emitting the header's signal directly tests the forwarding without needing a shown window or
    // a mouse position.
    emit grid.horizontalHeader()->sectionClicked(2);
    ASSERT_EQ(titles.count(), 1);
    EXPECT_EQ(titles.at(0).at(0).toInt(), 2);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    EXPECT_EQ(KeyCodeOf(f2), Key::F2);
}

} // namespace

namespace {

// A window declares its table as a member, which goes before the child grid does.
TEST(TableModelLifetimeTest, GridMayOutliveItsTable) {
    auto table = std::make_unique<TMemTable>();
    table->AddField("Numero", TFieldType::ftInteger);
    TDBGrid grid;
    grid.SetDataSet(*table, {{"Numero", "Número"}});
    // Reverses the fixture's order of destruction: from here until the grid goes, its model refers
    // to a table that no longer exists, so its cleanup must not use it.
    table.reset();
    SUCCEED(); // the grid's model is destroyed with the grid without touching the table
}

} // namespace
