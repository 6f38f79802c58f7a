/*
 * Checks conversion between UTF-8 and Windows-1252 in both directions; characters without a code
 * there and broken sequences become question marks.
 */
#include "platform/Win1252.h"

#include <gtest/gtest.h>

TEST(Win1252, BothWays) {
    const std::string utf8 = "NÃO INTEGRADO – € ç";
    const std::string bytes = "N\xC3O INTEGRADO \x96 \x80 \xE7";
    EXPECT_EQ(Utf8ToWin1252(utf8), bytes);
    EXPECT_EQ(Win1252ToUtf8(bytes), utf8);
    EXPECT_EQ(Utf8ToWin1252("日本"), "??");
    EXPECT_EQ(Utf8ToWin1252("a\xC3"), "a?"); // a broken sequence
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_FALSE(IsValidUtf8(bytes));
}
