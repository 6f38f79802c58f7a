/*
 * Checks how Windows paths map to native ones under a settable drive root, and how path texts are
 * split and changed.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, WindowsPathsLieUnderTheDriveFolder) {
    SetDriveRoot('C', "/tmp/drive-c");
    EXPECT_EQ(NativePath("C:\\Vesta\\Bin\\Vesta.ini"), "/tmp/drive-c/Vesta/Bin/Vesta.ini");
    EXPECT_EQ(NativePath("c:\\TEF_DIAL"), "/tmp/drive-c/TEF_DIAL");
    EXPECT_EQ(NativePath("TEF\\Ipe_001.tef"), "TEF/Ipe_001.tef");
    // The root outlives this call, so it is reset here to keep later tests from seeing it.
    SetDriveRoot('C', {});
    EXPECT_NE(DriveRoot('C'), "/tmp/drive-c");
}

TEST(Paths, FileNameParts) {
    EXPECT_EQ(ExtractFilePath("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(ExtractFileName("/x/y/b.txt"), "b.txt");
    // The dot belongs to the folder, so the extension is appended.
    EXPECT_EQ(ChangeFileExt("/x/y.b/c", ".ini"), "/x/y.b/c.ini");
    EXPECT_EQ(ChangeFileExt("a.tmp", ".tef"), "a.tef");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    SetExecutableFolder("/opt/host");
    EXPECT_EQ(ExecutableFolder(), "/opt/host");
    SetExecutableFolder({});
    EXPECT_TRUE(std::filesystem::exists(ExecutableFolder()));
}
