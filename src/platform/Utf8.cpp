/*
 * Encodes and decodes UTF-8 one code point at a time, and validates whole strings by running the
 * decoder over their non-ASCII parts. What counts as valid is therefore decided in
 * NextUtf8CodePoint alone.
 */
#include "Utf8.h"

#include <cstring>

// Picks the shortest form for the value: 0x20AC is below 0x10000 and becomes E2 82 AC. Surrogates
// are not filtered out here.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

uint32_t NextUtf8CodePoint(const std::string& s, size_t& i, bool& valid) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    }
    // A stray continuation byte or a lead of 0xF8 and above leaves len at 0. The length test must
    // precede the loop, which reads up to len - 1 bytes past the first.
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        valid = false;
        ++i;
        return b0;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            valid = false;
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below the
    // two-byte minimum of 0x80.
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        valid = false;
        ++i;
        return b0;
    }
    i += static_cast<size_t>(len);
    return cp;
}

namespace {

// The first byte at or after `i` that is not ASCII, or the size; eight bytes at a time.
size_t SkipAscii(const std::string& bytes, size_t i) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    for (uint64_t block; i + sizeof block <= bytes.size(); i += sizeof block) {
        // Copying avoids an unaligned read through a cast pointer. The byte loop below finds the
        // exact place inside the stopping block and handles the last few bytes.
        std::memcpy(&block, bytes.data() + i, sizeof block);
        if ((block & kHighBits) != 0)
            break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

bool IsValidUtf8(const std::string& bytes) {
    for (size_t i = SkipAscii(bytes, 0); i < bytes.size(); i = SkipAscii(bytes, i)) {
        bool valid;
        NextUtf8CodePoint(bytes, i, valid);
        if (!valid)
            return false;
    }
    return true;
}
