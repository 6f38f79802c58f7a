/*
 * Converts text between UTF-8 and Windows-1252. Below 0x80 and from 0xA0 to 0xFF a byte equals its
 * code point, so only the 32 bytes between them use the table, indexed when decoding and searched
 * when encoding.
 */
#include "Win1252.h"

#include "Utf8.h"

#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F; 0 where Windows-1252 leaves the byte undefined.
const uint16_t High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

std::string Utf8ToWin1252(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        bool valid;
        const uint32_t cp = NextUtf8CodePoint(utf8, i, valid);
        if (!valid) {
            // The decoder advances one byte past a bad sequence, so a cut-off E2 82 gives two
            // question marks.
            out += '?';
        } else if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
        } else {
            char mapped = '?';
            // 0x20AC sits at index 0 and becomes byte 0x80. The zero entries cannot match, since
            // cp is at least 0x80 here.
            for (int k = 0; k < 32; ++k)
                if (High[k] == cp)
                    mapped = static_cast<char>(0x80 + k);
            out += mapped;
        }
    }
    return out;
}

std::string Win1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(out, High[b - 0x80] ? High[b - 0x80] : b);
        else
            AppendUtf8(out, b);
    }
    return out;
}
