/*
 * Pins the clock, then compares new and parsed envelope and request objects with exact values and
 * JSON text. Both suites are aliases of one fixture, which sets the clock before each test and
 * restores clock and format settings after it, so a test may change the separators without
 * affecting the next.
 */
#include "models/Controller.h"
#include "models/NFCe.h"
#include "models/Request.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

class ClockFixture : public testing::Test {
protected:
    // Must run before an object is built, because the time stamp is taken at construction.
    void SetUp() override {
        SetClock([] { return EncodeDateTime(2019, 3, 1, 10, 20, 30, 0); });
    }
    void TearDown() override {
        ResetClock();
        FormatSettings() = TFormatSettings::Brazilian();
    }
};

using TControllerTest = ClockFixture;

TEST_F(TControllerTest, DefaultsOfANewController) {
    TController controller;
    EXPECT_TRUE(controller.Success);
    EXPECT_EQ(controller.Code, 200);
    EXPECT_EQ(controller.Count, 0);
    EXPECT_EQ(controller.DataType, "model");
    // The month comes first: 1 March 2019 gives 03/01/2019.
    EXPECT_EQ(controller.TimeStamp, "03/01/2019 10:20:30");
    // Compared as text, so member order and the escaped solidus count too.
    EXPECT_EQ(controller.ToJsonString(),
              R"({"success":true,"code":200,"message":"","timeStamp":"03\/01\/2019 10:20:30",)"
              R"("count":0,"offset":0,"limit":0,"dataType":"model","data":[]})");
}

TEST_F(TControllerTest, TimeStampUsesTheMachineSeparators) {
    FormatSettings().DateSeparator = '-';
    FormatSettings().TimeSeparator = '.';
    EXPECT_EQ(TController().TimeStamp, "03-01-2019 10.20.30");
}

// The lower-case "datatype" still fills DataType, the unknown "x" is ignored, and the absent time
// stamp and message keep their constructed values.
TEST_F(TControllerTest, ReadingAnEnvelopeKeepsDefaultsOfMissingMembers) {
    const auto controller = JsonToObject<TController>(std::string(
        R"({"success":false,"code":404,"datatype":"nfce","data":[{"id":1},{"id":2}],"x":1})"));
    EXPECT_FALSE(controller->Success);
    EXPECT_EQ(controller->Code, 404);
    EXPECT_EQ(controller->DataType, "nfce");
    EXPECT_EQ(controller->Data.size(), 2u);
    EXPECT_EQ(controller->TimeStamp, "03/01/2019 10:20:30");
    EXPECT_EQ(controller->Message, "");
}

using TRequestTest = ClockFixture;

TEST_F(TRequestTest, NewRequestHoldsNowAndNoData) {
    TRequest request;
    EXPECT_DOUBLE_EQ(request.Timestamp, EncodeDateTime(2019, 3, 1, 10, 20, 30, 0));
    EXPECT_EQ(request.ToJsonString(),
              R"({"message":"","timestamp":"2019-03-01T10:20:30.000Z","data":[]})");
}

TEST_F(TRequestTest, DataArrayHoldsTheOneModel) {
    TRequest request;
    request.Message = "M";
    auto cancel = std::make_unique<TCancelNFCe>();
    cancel->Status = 2;
    request.Data.push_back(std::move(cancel));
    // An ordered parse keeps the members as written; a plain one would sort them.
    const auto body = nlohmann::ordered_json::parse(request.ToJsonString());
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body.begin().key(), "message");
    EXPECT_EQ(std::next(body.begin()).key(), "timestamp");
    ASSERT_TRUE(body["data"].is_array());
    ASSERT_EQ(body["data"].size(), 1u);
    EXPECT_EQ(body["data"][0]["status"], 2);
}

} // namespace
