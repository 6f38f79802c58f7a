// The QR-code picture: byte mode, level L, the smallest version, one module of quiet zone.

#include "danfe/IpeNFeDANFEFRDM.h"

#include <gtest/gtest.h>

namespace {

TEST(PintarQRCode, SizeIsTheSmallestLevelLVersionPlusTheQuietZone) {
    const struct {
        size_t caracteres;
        int lado;
    } casos[] = {{1, 23}, {17, 23}, {18, 27}, {32, 27}, {33, 31}};
    for (const auto& caso : casos) {
        const TQRCodeBitmap bitmap = PintarQRCode(std::string(caso.caracteres, 'a'));
        EXPECT_EQ(bitmap.Width, caso.lado) << caso.caracteres;
        EXPECT_EQ(bitmap.Height, caso.lado) << caso.caracteres;
    }
}

TEST(PintarQRCode, QuietZoneIsWhiteAndFinderPatternsSitInsideIt) {
    const TQRCodeBitmap bitmap = PintarQRCode("http://exemplo/qr?p=1");
    const int n = bitmap.Width;
    for (int i = 0; i < n; ++i) {
        EXPECT_FALSE(bitmap.Pixel(i, 0));
        EXPECT_FALSE(bitmap.Pixel(i, n - 1));
        EXPECT_FALSE(bitmap.Pixel(0, i));
        EXPECT_FALSE(bitmap.Pixel(n - 1, i));
    }
    // The finder patterns' outer rings: seven dark modules from the corner of the symbol.
    for (int i = 1; i <= 7; ++i) {
        EXPECT_TRUE(bitmap.Pixel(i, 1));
        EXPECT_TRUE(bitmap.Pixel(n - 1 - i, 1));
        EXPECT_TRUE(bitmap.Pixel(1, n - 1 - i));
    }
    EXPECT_FALSE(bitmap.Pixel(2, 2));
}

TEST(PintarQRCode, ATextBeyondTheLargestSymbolIsRefused) {
    EXPECT_THROW(PintarQRCode(std::string(3000, 'x')), std::exception);
}

} // namespace
