#pragma once

#include <cstdint>
#include <string>

void AppendUtf8(std::string& out, uint32_t codePoint);
// The code point starting at byte `i`, advancing `i`. An invalid sequence gives its first byte
// with `valid` false and advances by one byte.
uint32_t NextUtf8CodePoint(const std::string& text, size_t& i, bool& valid);
bool IsValidUtf8(const std::string& bytes);
