#pragma once

#include "Utf8.h"

#include <string>

// Text is UTF-8 inside the system; files, client libraries and the host speak Windows-1252.
// Characters Windows-1252 cannot hold become "?".
std::string Utf8ToWin1252(const std::string& utf8);
std::string Win1252ToUtf8(const std::string& bytes);
