/*
 * Pins the edge cases of the text helpers: one-based positions, ASCII against accented case rules,
 * padding, splitting and UTF-8 counting.
 */
#include "platform/StrUtils.h"

#include <gtest/gtest.h>

TEST(StrUtils, PositionsAreOneBasedAndClamped) {
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    // A start of 0 is taken as 1 and the count stays 2.
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
    EXPECT_EQ(Copy("abcdef", 7, 1), "");
    EXPECT_EQ(Copy("abcdef", 2, -1), "");
    EXPECT_EQ(Pos("cd", "abcdcd"), 3);
    // The search starts at 4, but the result still counts from the start of the text.
    EXPECT_EQ(Pos("cd", "abcdcd", 4), 5);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(RightStr("abc", 5), "abc");
}

TEST(StrUtils, TrimAndCase) {
    EXPECT_EQ(Trim("\t\r\n a b \x01"), "a b");
    EXPECT_EQ(UpperCase("ação"), "AçãO"); // ASCII letters only
    EXPECT_EQ(AnsiUpperCase("ação ÿ"), "AÇÃO Ÿ");
    EXPECT_EQ(AnsiLowerCase("NÃO"), "não");
    EXPECT_TRUE(AnsiSameText("Não", "NÃO"));
    EXPECT_FALSE(SameText("Não", "NÃO"));
    EXPECT_TRUE(SameText("Abc", "aBC"));
}

TEST(StrUtils, Helpers) {
    EXPECT_EQ(OnlyDigits("123.456.789-09"), "12345678909");
    EXPECT_EQ(TextBetween("a<b>c</b>", "<b>", "</b>"), "c");
    // Without the closing mark the result is empty, not the rest.
    EXPECT_EQ(TextBetween("a<b>c", "<b>", "</b>"), "");
    EXPECT_EQ(PadLeft("12", 5, '0'), "00012");
    EXPECT_EQ(PadRight("12", 4), "12  ");
    // A text longer than the width is cut, keeping its beginning.
    EXPECT_EQ(PadLeft("123456", 3), "123");
    EXPECT_EQ(EscapeNonPrintable("a\x01\xFF"), "a\\x01\\xFF");
    EXPECT_EQ(StringReplaceAll("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(StringReplaceAll("aXbx", "x", "_", true), "a_b_");
    EXPECT_EQ(SplitString("a||b", '|'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Utf8Length("ação"), 4);
    EXPECT_EQ(Utf8Copy("ação", 2, 2), "çã");
}
