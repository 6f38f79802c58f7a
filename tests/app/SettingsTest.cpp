/*
 * Covers the settings kept in the INI file on drive C: GetConfig reads them into global variables,
 * and the settings dialog shows them and writes them back. A test writes the file through drive,
 * then calls GetConfig or opens the dialog with Configuraes1Click, where a queued callback plays
 * the user. The checks afterwards compare the globals, the file and the error log. DB is made by
 * the first read and kept, so a later change of host reaches BackendHost but not the address DB
 * uses.
 */
#include "AppFixture.h"
#include "WidgetTesting.h"

#include "app/ErrorLog.h"
#include "app/UConfig.h"
#include "platform/Exceptions.h"
#include "platform/IniFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include <sys/stat.h>

namespace {

class SettingsTest : public AppFixture {};

TEST_F(SettingsTest, GetConfigReadsTheGeneralSection) {
    struct Case {
        std::string ini;
        std::string enterprise;
        int port;
        std::string tef;
    };
    // The store name Marlin, in either case, gives "fenwick", and Loja01 is just put in lower
    // case. A missing port reads as 0 and a missing TEF as "NÃO INTEGRADO".
    const Case cases[] = {
        {"[General]\r\nStoreDefault=Marlin\r\nPort=9000\r\n", "fenwick", 9000, "NÃO INTEGRADO"},
        {"[General]\r\nStoreDefault=MARLIN\r\nTEF=INTEGRADO\r\n", "fenwick", 0, "INTEGRADO"},
        {"[General]\r\nStoreDefault=Loja01\r\n", "loja01", 0, "NÃO INTEGRADO"},
        {"", "", 0, "NÃO INTEGRADO"},
    };
    // The rows run one after another on the same drive, so they also show that nothing is left
    // from the read before: port 9000 of the first row must be 0 in the second.
    for (const Case& c : cases) {
        drive.WriteIni(c.ini);
        GetConfig();
        EXPECT_EQ(Enterprise, c.enterprise) << c.ini;
        EXPECT_EQ(DFePort, c.port) << c.ini;
        EXPECT_EQ(TEFMode, c.tef) << c.ini;
    }
    // A missing file is no error. Host and port fall back to empty and 0, which gives the bare
    // address below.
    std::filesystem::remove(drive.IniFile());
    GetConfig();
    EXPECT_EQ(DFeHost, "");
    EXPECT_EQ(DFeBaseAddress(), "http://:0");
}

// The host may save the file as UTF-16; a file that cannot be read stops the start with a
// message naming it (never waiting on a FIFO), and the settings keep no half-read values.
TEST_F(SettingsTest, AUtf16FileIsReadAndAnUnreadableOneIsNamed) {
    // The byte order mark of little-endian UTF-16. The loop then puts a zero byte after each
    // character, as 'P' is 50 00, which is right for ASCII text only.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("[General]\r\nPort=9100\r\nStoreDefault=Loja02\r\n"))
        utf16 += std::string{c, '\0'};
    drive.WriteIni(utf16);
    GetConfig();
    EXPECT_EQ(DFePort, 9100);
    EXPECT_EQ(Enterprise, "loja02");

    const std::string file = drive.IniFile().string();
    // Make puts the bad file in place and Named is what the message must mention besides the file:
    // for the NUL case the key in quotes. That case gives its length, 21 bytes, because a string
    // built from the bare literal would end at the NUL.
    const struct {
        const char* Case;
        std::function<void()> Make;
        std::string Named;
    } cases[] = {
        {"FIFO",
         [&] {
             // Opening a FIFO to read normally blocks until a writer opens it, and there is none
             // here, so a GetConfig that simply opened the file would hang.
             std::filesystem::remove(drive.IniFile());
             ASSERT_EQ(::mkfifo(drive.IniFile().c_str(), 0600), 0);
         },
         file},
        {"NUL", [&] { drive.WriteIni(std::string("[General]\r\nHost=a\0b\r\n", 21)); }, "\"Host\""},
    };
    for (const auto& c : cases) {
        // Removed before each case: WriteIni on the FIFO left by the case before would wait for a
        // reader.
        std::filesystem::remove(drive.IniFile());
        c.Make();
        try {
            GetConfig();
            ADD_FAILURE() << c.Case << ": read";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find(c.Named), std::string::npos)
                << c.Case << ": " << e.Message();
            EXPECT_NE(e.Message().find(file), std::string::npos) << c.Case << ": " << e.Message();
        }
    }
    std::filesystem::remove(drive.IniFile());
}

TEST_F(SettingsTest, BackendAddressAndCredentialsComeFromTheFirstRead) {
    drive.WriteIni(
        "[General]\r\nHost=10.0.0.5\r\n[Backend]\r\nUser=u\r\nPassword=p\r\nRealm=r\r\n");
    GetConfig();
    ASSERT_TRUE(DB);
    EXPECT_EQ(DB->URLBase, "http://10.0.0.5:8000/corvid/v1/marlin/index.php");
    EXPECT_EQ(BackendUser, "u");
    // A plain pointer, kept just to compare identity; DB still owns the object.
    TDB* first = DB.get();
    drive.WriteIni("[General]\r\nHost=10.0.0.6\r\n");
    GetConfig();
    // The second read updates the global host, while the object and its URL stay those of the
    // first.
    EXPECT_EQ(DB.get(), first);
    EXPECT_EQ(DB->URLBase, "http://10.0.0.5:8000/corvid/v1/marlin/index.php");
    EXPECT_EQ(BackendHost, "10.0.0.6");
}

TEST_F(SettingsTest, DialogShowsAndWritesTheSettings) {
    drive.WriteIni(
        "[General]\r\nHost=10.0.0.5\r\nHostDFe=dfe.local\r\nPort=8090\r\n"
        "TEF=INTEGRADO\r\nNFCePrinter=Caixa\r\nClientePadrao=1\r\nStoreDefault=Loja01\r\n"
        "[Backend]\r\nUser=caixa\r\nPassword=0123456789abcdef0123456789abcdef\r\n");
    GetConfig();
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        // The callback gets a plain QDialog. The cast relies on Configuraes1Click opening the
        // settings dialog and no other.
        auto& config = static_cast<TFormConfig&>(window);
        EXPECT_EQ(config.windowTitle().toStdString(), "Configurações");
        EXPECT_EQ(config.eHost->text().toStdString(), "10.0.0.5");
        EXPECT_EQ(config.eHostDFe->text().toStdString(), "dfe.local");
        EXPECT_EQ(config.ePort->text().toStdString(), "8090");
        EXPECT_EQ(config.ePrinter->text().toStdString(), "Caixa");
        EXPECT_EQ(config.eClientePadrao->text().toStdString(), "1");
        EXPECT_EQ(config.eTEF->currentText().toStdString(), "INTEGRADO");
        // The credentials are shown nowhere.
        for (QLineEdit* edit : config.findChildren<QLineEdit*>())
            EXPECT_EQ(edit->text().toStdString().find("0123456789abcdef"), std::string::npos);
        config.eHost->setText("10.0.0.9");
        config.eHostDFe->setText("jobs.local");
        config.ePort->setText("7000");
        config.ePrinter->setText("");
        config.eClientePadrao->setText("2");
        // Entry 1 is "NÃO INTEGRADO", as the checks on TEFMode and on the file show.
        config.eTEF->setCurrentIndex(1);
        config.btOK->click();
    });
    form.Configuraes1Click();

    // The job service's host, its port and the TEF mode take effect as soon as the dialog is
    // accepted. DB keeps the back-end address it was made with.
    EXPECT_EQ(DFeHost, "jobs.local");
    EXPECT_EQ(DFePort, 7000);
    EXPECT_EQ(TEFMode, "NÃO INTEGRADO");
    EXPECT_EQ(DB->URLBase, "http://10.0.0.5:8000/corvid/v1/marlin/index.php");
    // Opened anew after the dialog, so the checks see what is in the file and not what the dialog
    // holds.
    TIniFile ini(drive.IniFile());
    EXPECT_EQ(ini.ReadString("General", "Host", ""), "10.0.0.9");
    EXPECT_EQ(ini.ReadString("General", "HostDFe", ""), "jobs.local");
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 7000);
    // The default "x" tells a key written empty from a key that is missing, which would return
    // "x".
    EXPECT_EQ(ini.ReadString("General", "NFCePrinter", "x"), "");
    EXPECT_EQ(ini.ReadString("General", "ClientePadrao", ""), "2");
    EXPECT_EQ(ini.ReadString("General", "TEF", ""), "NÃO INTEGRADO");
    // The store and the password are not edited in the dialog, and writing the other keys must
    // leave them as they were.
    EXPECT_EQ(ini.ReadString("General", "StoreDefault", ""), "Loja01");
    EXPECT_EQ(ini.ReadString("Backend", "Password", ""), "0123456789abcdef0123456789abcdef");
}

TEST_F(SettingsTest, LowerCaseTefSelectsNothingAndCancelWritesNothing) {
    drive.WriteIni("[General]\r\nTEF=integrado\r\n");
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        // The list matches the value with its exact case, so "integrado" selects no entry.
        EXPECT_EQ(static_cast<TFormConfig&>(window).eTEF->currentIndex(), -1);
        static_cast<TFormConfig&>(window).btCancelar->click();
    });
    form.Configuraes1Click();
    EXPECT_EQ(drive.ReadIni(), "[General]\r\nTEF=integrado\r\n");

    dialogs.QueueModal([](QDialog& window) { static_cast<TFormConfig&>(window).btOK->click(); });
    form.Configuraes1Click();
    // With no entry selected, OK writes an empty TEF over the old value.
    EXPECT_EQ(TIniFile(drive.IniFile()).ReadString("General", "TEF", "x"), "");
    // The keys the file lacked are added in the order they are written.
    EXPECT_EQ(drive.ReadIni(), "[General]\r\nTEF=\r\nHost=\r\nHostDFe=\r\nPort=0\r\n"
                               "NFCePrinter=\r\nClientePadrao=\r\n");
}

TEST_F(SettingsTest, PortThatIsNotANumberIsRefusedAtItsBoxAndNothingIsWritten) {
    using namespace WidgetTesting;
    // Kept in a variable because the file is compared with it byte for byte at the end.
    const std::string file = "[General]\r\nHost=a\r\nHostDFe=b\r\nPort=1\r\nNFCePrinter=p\r\n";
    drive.WriteIni(file);
    TFormPrincipal form;
    dialogs.QueueModal([this](QDialog& window) {
        auto& config = static_cast<TFormConfig&>(window);
        ShowActiveWindow(config);
        config.ePort->setFocus();
        ASSERT_EQ(FocusedName(), "ePort");
        // End and one Backspace remove the single digit "1", so the box then holds just "porta".
        PressKey(Qt::Key_End);
        PressKey(Qt::Key_Backspace);
        TypeText("porta");
        MouseClick(config.btOK);
        EXPECT_EQ(window.result(), -1) << "closed with a wrong port";
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0],
                  "Porta inválida: \"porta\" não é um número. Digite em \"Porta\" o número "
                  "da porta do serviço DFe, por exemplo 8090.");
        EXPECT_EQ(FocusedName(), "ePort");
        // The wrong text is left selected, so the next key typed replaces it.
        EXPECT_EQ(config.ePort->selectedText().toStdString(), "porta");
        MouseClick(config.btCancelar);
    });
    form.Configuraes1Click();
    // The globals still hold the file's values: the refused port must not reach them, nor may the
    // other boxes be half applied.
    EXPECT_EQ(BackendHost, "a");
    EXPECT_EQ(DFePort, 1);
    EXPECT_EQ(drive.ReadIni(), file);
    // The user reads the Portuguese message; the conversion error itself goes to the log.
    EXPECT_NE(ReadFileText(ErrorLogFileName()).find("'porta' is not a valid integer value"),
              std::string::npos);
}

TEST_F(SettingsTest, EnterInABoxDoesNotWriteTheFile) {
    using namespace WidgetTesting;
    const std::string file = "[General]\r\nHost=a\r\nPort=1\r\n";
    drive.WriteIni(file);
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        ShowActiveWindow(window);
        static_cast<TFormConfig&>(window).eHost->setFocus();
        ASSERT_EQ(FocusedName(), "eHost");
        // Changes the box, so an Enter that saved the dialog would show up as a difference in the
        // file.
        TypeText("b");
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Tab);
        ASSERT_EQ(FocusedName(), "eHostDFe");
        PressKey(Qt::Key_Enter);
        EXPECT_EQ(window.result(), -1) << "Enter closed the dialog";
    });
    form.Configuraes1Click();
    EXPECT_EQ(drive.ReadIni(), file);
}

TEST_F(SettingsTest, SmallestSizeShowsEveryControlWhole) {
    using namespace WidgetTesting;
    // The shown entry is longer than "INTEGRADO", so the list box is checked with the wider of
    // these two texts.
    drive.WriteIni("[General]\r\nTEF=NÃO INTEGRADO\r\n");
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        ShowAtSize(window, window.minimumSize());
        EXPECT_EQ(LayoutFaults(window), std::vector<std::string>{});
        EXPECT_GE(window.width(), TitleWidth(window));
    });
    form.Configuraes1Click();
}

} // namespace
