/*
 * Loads reply envelopes into a TResultSet and checks its cursor, field lookup, typed conversions
 * and data type comparison. The cursor and accessor tests share ThreeRows and move with First,
 * Next, Last and Prior before FieldByName reads the current row. Looking up a missing field does
 * not raise by itself; the exception comes when an accessor such as AsString is called on the
 * returned value.
 */
#include "models/DB.h"

#include <gtest/gtest.h>

namespace {

nlohmann::json ThreeRows() {
    // The same field changes form from row to row: value is a fraction, an integer and then a
    // numeric string, while date is a full timestamp, a bare date and then unreadable text.
    return nlohmann::json::parse(R"({"success":true,"code":200,"count":3,"datatype":"ViewIssuer",
        "data":[{"id":1,"name":"A","value":1.5,"date":"2019-03-01T10:20:30.000Z","code":"12"},
                {"id":2,"name":"B","value":2,"date":"2019-03-02","code":"x"},
                {"id":3,"name":"C","value":"3.25","date":"nada","code":null}]})");
}

std::string NotFoundMessage(const TValue& value) {
    try {
        value.AsString();
    } catch (const EJSONException& e) {
        // Returning the message lets the tests compare it; "no error" stands for an accessor that
        // did not raise.
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ResultSetTest, CursorAfterLoadingAndWhileWalking) {
    TResultSet set;
    set.LoadData(ThreeRows());
    // After loading, the cursor stands before the first row, at -1 and not 0.
    EXPECT_EQ(set.RecNo, -1);
    EXPECT_TRUE(set.Bof());
    EXPECT_FALSE(set.Eof());
    EXPECT_EQ(set.Count(), 3);

    EXPECT_EQ(set.FieldByName("name").AsString(), "A"); // no First: the first row
    EXPECT_EQ(set.RecNo, 1);

    std::vector<std::string> names;
    for (set.First(); !set.Eof(); set.Next())
        names.push_back(set.FieldByName("name").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    // Rows are numbered from 1, so leaving the third row puts the cursor at 4, where Eof holds.
    EXPECT_EQ(set.RecNo, 4);

    set.Last();
    EXPECT_EQ(set.FieldByName("id").AsInteger(), 3);
    set.Prior();
    EXPECT_EQ(set.FieldByName("id").AsInteger(), 2);
}

TEST(ResultSetTest, EnvelopesWithoutRowsLoadAsAnEmptySet) {
    // In turn: no envelope, an empty object, one without data, and one whose data is an object
    // instead of an array.
    const std::vector<std::optional<nlohmann::json>> envelopes{
        std::nullopt, nlohmann::json::object(), nlohmann::json::parse(R"({"success":true})"),
        nlohmann::json::parse(R"({"success":true,"data":{"id":1}})")};
    for (const auto& envelope : envelopes) {
        TResultSet set(envelope);
        EXPECT_EQ(set.Count(), 0);
        set.First();
        EXPECT_TRUE(set.Eof());
        EXPECT_EQ(NotFoundMessage(set.FieldByName("id")), "Value 'id' not found");
    }
}

TEST(ResultSetTest, MissingMemberOrRowRaisesValueNotFound) {
    TResultSet set(ThreeRows());
    set.First();
    EXPECT_EQ(NotFoundMessage(set.FieldByName("cancelJustify")), "Value 'cancelJustify' not found");
    // Names are matched with their case, so NAME does not find name.
    EXPECT_EQ(NotFoundMessage(set.FieldByName("NAME")), "Value 'NAME' not found");
    set.Last();
    // Steps past the last row, where even an existing name is not found.
    set.Next();
    EXPECT_EQ(NotFoundMessage(set.FieldByName("name")), "Value 'name' not found");
}

TEST(ResultSetTest, TypedAccessors) {
    TResultSet set(ThreeRows());
    set.First();
    EXPECT_EQ(set.FieldByName("id").AsString(), "1");
    EXPECT_EQ(set.FieldByName("code").AsInteger(), 12);
    EXPECT_DOUBLE_EQ(set.FieldByName("value").AsFloat(), 1.5);
    EXPECT_DOUBLE_EQ(set.FieldByName("date").AsDate(), EncodeDate(2019, 3, 1));
    EXPECT_DOUBLE_EQ(set.FieldByName("date").AsDateTime(),
                     EncodeDateTime(2019, 3, 1, 10, 20, 30, 0));
    // Times are fractions of a day, so the tolerance of 1e-9 is about 0.09 milliseconds.
    EXPECT_NEAR(set.FieldByName("date").AsTime(), EncodeTime(10, 20, 30, 0), 1e-9);
    EXPECT_THROW(set.FieldByName("name").AsInteger(), EConvertError);

    set.Next();
    EXPECT_DOUBLE_EQ(set.FieldByName("date").AsDate(), EncodeDate(2019, 3, 2));
    EXPECT_THROW(set.FieldByName("code").AsInteger(), EConvertError);

    set.Next();
    EXPECT_DOUBLE_EQ(set.FieldByName("value").AsFloat(), 3.25);
    EXPECT_THROW(set.FieldByName("date").AsDate(), EConvertError);
    // "3.25" converts to a float but is refused as an integer, not truncated.
    EXPECT_THROW(set.FieldByName("value").AsInteger(), EConvertError);
}

struct TModelCase {
    const char* Envelope;
    const char* ModelName;
    bool Valid;
};

class GetValidDataModelTest : public ::testing::TestWithParam<TModelCase> {};

TEST_P(GetValidDataModelTest, ComparesTheDataTypeOfASuccessfulEnvelope) {
    TResultSet set(nlohmann::json::parse(GetParam().Envelope));
    EXPECT_EQ(set.GetValidDataModel(GetParam().ModelName), GetParam().Valid);
}

// Letter case is ignored on both sides. A missing or false success fails whatever the type, and
// the number 5 does not match the text "5".
INSTANTIATE_TEST_SUITE_P(
    Envelopes, GetValidDataModelTest,
    ::testing::Values(TModelCase{R"({"success":true,"datatype":"ViewIssuer"})", "viewissuer", true},
                      TModelCase{R"({"success":true,"datatype":"salers"})", "SALERS", true},
                      TModelCase{R"({"success":false,"datatype":"viewissuer"})", "viewissuer",
                                 false},
                      TModelCase{R"({"success":true,"datatype":"city"})", "viewissuer", false},
                      TModelCase{R"({"success":true})", "viewissuer", false},
                      TModelCase{R"({"datatype":"viewissuer"})", "viewissuer", false},
                      TModelCase{R"({"success":true,"datatype":5})", "5", false},
                      TModelCase{R"({})", "", false}));

TEST(ResultSetTest, NoEnvelopeIsNoValidModel) {
    TResultSet set;
    EXPECT_FALSE(set.GetValidDataModel(""));
}
