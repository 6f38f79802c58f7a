/*
 * Opens the program's main form the way a host does, through CallProc with a panel of the host,
 * and checks what that opening does with the configuration. A password in an ini file that others
 * can read is dropped with a message and a log record; one in the owner's file is taken without a
 * word. The opening also installs the Portuguese button texts.
 */
#include "AppFixture.h"

#include "app/ErrorLog.h"
#include "app/LibraryEntry.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

class LibraryEntryTest : public AppFixture {
protected:
    void TearDown() override {
        // A form left open is deleted while the fixture's surroundings still exist. The handle is
        // empty if the opening failed.
        if (MainFormHandle)
            delete MainFormHandle.data();
        AppFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, and the test that called it goes on.
    void Open() {
        CallProc("Vendas", &panel, 7, 0, "", "ana", "", "");
        ASSERT_TRUE(MainFormHandle);
    }
    QWidget panel;
};

TEST_F(LibraryEntryTest, PasswordInAFileOthersCanReadIsNotUsedAndTheOpeningSaysWhy) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n[Backend]\r\nUser=caixa\r\n"
                   "Password=0123456789abcdef0123456789abcdef\r\n");
    using std::filesystem::perms;
    std::filesystem::permissions(drive.IniFile(), perms::owner_read | perms::owner_write |
                                                      perms::group_read | perms::others_read);
    Open();
    EXPECT_EQ(BackendPassword, "");
    // ASSERT, because the next line reads the first message.
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    const std::string message = dialogs.Messages()[0];
    EXPECT_NE(message.find(drive.IniFile().string()), std::string::npos) << message;
    EXPECT_NE(message.find("legível só pelo seu dono"), std::string::npos) << message;
    EXPECT_EQ(message.find("0123456789abcdef"), std::string::npos);
    const std::string log = ReadFileText(ErrorLogFileName());
    EXPECT_NE(log.find("EConfigError"), std::string::npos);
    EXPECT_NE(log.find(drive.IniFile().string()), std::string::npos);
}

TEST_F(LibraryEntryTest, PasswordInAnOwnerOnlyFileIsUsedSilently) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n[Backend]\r\nUser=caixa\r\n"
                   "Password=0123456789abcdef0123456789abcdef\r\n");
    Open();
    EXPECT_EQ(BackendPassword, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(dialogs.AllShown().empty());
}

TEST_F(LibraryEntryTest, OpeningGivesTheStandardButtonsInPortuguese) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n");
    Open();
    const auto shown = [](const char* text) {
        // The ampersand marks the shortcut letter and is removed, so the comparison does not
        // depend on where a translation puts it.
        return QCoreApplication::translate("QPlatformTheme", text).remove('&').toStdString();
    };
    EXPECT_EQ(shown("&Yes"), "Sim");
    EXPECT_EQ(shown("&No"), "Não");
    EXPECT_EQ(shown("Cancel"), "Cancelar");
}

} // namespace
