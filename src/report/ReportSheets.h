#pragma once

// How the prepared pages of a report go onto the sheets of a print.

#include "PreparedPages.h"

#include <cstdint>

enum class TPrintMode : uint8_t {
    Default, // every page on a sheet of its own size
    Split,   // every page cut across into PagesPerSheet sheets of equal height
    Join,    // PagesPerSheet pages one under the other on one sheet, as wide as the widest
    Scale,   // PagesPerSheet pages shrunk into a grid on one sheet of the first page's size
};

// The sheets for the pages. A PagesPerSheet of 0 or 1 leaves the pages as they are, in every
// mode; the last sheet of Join and Scale takes the pages left. A sheet made here carries its
// items where they print (the pages' margin changes applied), with margins of 0.
TPreparedPages ArrangeOnSheets(const TPreparedPages& pages, TPrintMode mode, int pagesPerSheet);
