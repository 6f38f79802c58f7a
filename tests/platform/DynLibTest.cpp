/*
 * Checks loading a shared library, looking up its exports and opening the running process itself.
 * A failed load raises nothing: the object stays usable, reports the loader's message and finds no
 * symbols. The tests name libc.so.6, so they need Linux with glibc.
 */
#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DynLibTest, BindsAnExportByNameAndCallsIt) {
    TDynLib lib("libc.so.6");
    ASSERT_TRUE(lib.Loaded()) << lib.Error();
    auto* length = lib.Function<size_t(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("Clientes"), 8u);
    EXPECT_EQ(lib.Symbol("NoSuchExportAnywhere"), nullptr);
}

TEST(DynLibTest, MissingLibraryReportsTheLoaderMessage) {
    TDynLib lib("/nonexistent/libnothing.so");
    EXPECT_FALSE(lib.Loaded());
    EXPECT_NE(lib.Error().find("libnothing"), std::string::npos);
    EXPECT_EQ(lib.Symbol("anything"), nullptr);
}

TEST(DynLibTest, SelfFindsSymbolsOfTheRunningProcess) {
    TDynLib self = TDynLib::Self();
    ASSERT_TRUE(self.Loaded());
    // The process image sees every global symbol, those of libc among them.
    EXPECT_NE(self.Symbol("strlen"), nullptr);
    // Moving hands the library over, so the source must no longer count as loaded.
    TDynLib moved = std::move(self);
    EXPECT_FALSE(self.Loaded());
    EXPECT_TRUE(moved.Loaded());
}
