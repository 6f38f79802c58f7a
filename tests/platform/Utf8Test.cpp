#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// Runs of ASCII long and short around each sequence, so that a sequence falls inside, at the
// start and at the end of the blocks the check skips at once.
const std::string kAscii7 = "abcdefg";
const std::string kAscii16 = "0123456789abcdef";

const Utf8Case kUtf8Cases[] = {
    {"empty", "", true},
    {"short ascii", "abc", true},
    {"long ascii", kAscii16 + kAscii16 + kAscii7, true},
    {"two bytes after a block", kAscii16 + "\xC3\xA7", true},
    {"two bytes across a block", kAscii7 + "\xC3\xA7" + kAscii16, true},
    {"three and four bytes", kAscii7 + "\xE2\x82\xAC" + kAscii16 + "\xF0\x9F\x98\x80", true},
    {"highest code point", kAscii16 + "\xF4\x8F\xBF\xBF", true},
    {"lone high byte after a block", kAscii16 + "\xE7" + kAscii16, false},
    {"lone high byte at the end", kAscii16 + kAscii7 + "\xE7", false},
    {"cut sequence at the end", kAscii16 + "\xE2\x82", false},
    {"continuation byte alone", kAscii7 + "\x80" + kAscii16, false},
    {"overlong two bytes", kAscii16 + "\xC0\xAF", false},
    {"overlong three bytes", kAscii16 + "\xE0\x80\xAF", false},
    {"surrogate", kAscii16 + "\xED\xA0\x80", false},
    {"above the highest code point", kAscii16 + "\xF4\x90\x80\x80", false},
    {"five byte lead", kAscii16 + "\xF8\x88\x80\x80\x80", false},
    {"invalid far after valid text", kAscii16 + "\xC3\xA7" + kAscii16 + kAscii16 + "\xFF", false},
};

} // namespace

TEST(Utf8, ValidityOfEachCase) {
    for (const Utf8Case& c : kUtf8Cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, ValidityAtEveryOffset) {
    // The same sequence moved one byte at a time through two blocks of ASCII.
    for (size_t at = 0; at <= 16; ++at) {
        const std::string before(at, 'x');
        const std::string after(16 - at, 'y');
        EXPECT_TRUE(IsValidUtf8(before + "\xE2\x82\xAC" + after)) << at;
        EXPECT_FALSE(IsValidUtf8(before + "\xE2\x82" + after)) << at;
    }
}
