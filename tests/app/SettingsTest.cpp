#include "AppFixture.h"

#include "app/UConfig.h"
#include "platform/IniFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class SettingsTest : public AppFixture {};

TEST_F(SettingsTest, GetConfigReadsTheGeneralSection) {
    struct Case {
        std::string ini;
        std::string enterprise;
        int port;
        std::string tef;
    };
    const Case cases[] = {
        {"[General]\r\nStoreDefault=Marlin\r\nPort=9000\r\n", "fenwick", 9000, "NÃO INTEGRADO"},
        {"[General]\r\nStoreDefault=MARLIN\r\nTEF=INTEGRADO\r\n", "fenwick", 0, "INTEGRADO"},
        {"[General]\r\nStoreDefault=Loja01\r\n", "loja01", 0, "NÃO INTEGRADO"},
        {"", "", 0, "NÃO INTEGRADO"},
    };
    for (const Case& c : cases) {
        drive.WriteIni(c.ini);
        GetConfig();
        EXPECT_EQ(Enterprise, c.enterprise) << c.ini;
        EXPECT_EQ(DFePort, c.port) << c.ini;
        EXPECT_EQ(TEFMode, c.tef) << c.ini;
    }
    std::filesystem::remove(drive.IniFile());
    GetConfig();
    EXPECT_EQ(DFeHost, "");
    EXPECT_EQ(DFeBaseAddress(), "http://:0");
}

TEST_F(SettingsTest, BackendAddressAndCredentialsComeFromTheFirstRead) {
    drive.WriteIni(
        "[General]\r\nHost=10.0.0.5\r\n[Backend]\r\nUser=u\r\nPassword=p\r\nRealm=r\r\n");
    GetConfig();
    ASSERT_TRUE(DB);
    EXPECT_EQ(DB->URLBase, "http://10.0.0.5:8000/corvid/v1/marlin/index.php");
    EXPECT_EQ(BackendUser, "u");
    TDB* first = DB.get();
    drive.WriteIni("[General]\r\nHost=10.0.0.6\r\n");
    GetConfig();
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
        config.eTEF->setCurrentIndex(1);
        config.btOK->click();
    });
    form.Configuraes1Click();

    EXPECT_EQ(DFeHost, "jobs.local");
    EXPECT_EQ(DFePort, 7000);
    EXPECT_EQ(TEFMode, "NÃO INTEGRADO");
    EXPECT_EQ(DB->URLBase, "http://10.0.0.5:8000/corvid/v1/marlin/index.php");
    TIniFile ini(drive.IniFile());
    EXPECT_EQ(ini.ReadString("General", "Host", ""), "10.0.0.9");
    EXPECT_EQ(ini.ReadString("General", "HostDFe", ""), "jobs.local");
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 7000);
    EXPECT_EQ(ini.ReadString("General", "NFCePrinter", "x"), "");
    EXPECT_EQ(ini.ReadString("General", "ClientePadrao", ""), "2");
    EXPECT_EQ(ini.ReadString("General", "TEF", ""), "NÃO INTEGRADO");
    EXPECT_EQ(ini.ReadString("General", "StoreDefault", ""), "Loja01");
    EXPECT_EQ(ini.ReadString("Backend", "Password", ""), "0123456789abcdef0123456789abcdef");
}

TEST_F(SettingsTest, LowerCaseTefSelectsNothingAndCancelWritesNothing) {
    drive.WriteIni("[General]\r\nTEF=integrado\r\n");
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        EXPECT_EQ(static_cast<TFormConfig&>(window).eTEF->currentIndex(), -1);
        static_cast<TFormConfig&>(window).btCancelar->click();
    });
    form.Configuraes1Click();
    EXPECT_EQ(drive.ReadIni(), "[General]\r\nTEF=integrado\r\n");

    dialogs.QueueModal([](QDialog& window) { static_cast<TFormConfig&>(window).btOK->click(); });
    form.Configuraes1Click();
    EXPECT_EQ(TIniFile(drive.IniFile()).ReadString("General", "TEF", "x"), "");
    // The keys the file lacked are added in the order they are written.
    EXPECT_EQ(drive.ReadIni(), "[General]\r\nTEF=\r\nHost=\r\nHostDFe=\r\nPort=0\r\n"
                               "NFCePrinter=\r\nClientePadrao=\r\n");
}

TEST_F(SettingsTest, PortThatIsNotANumberStopsBeforeWriting) {
    drive.WriteIni("[General]\r\nHost=a\r\nHostDFe=b\r\nPort=1\r\nNFCePrinter=p\r\n");
    TFormPrincipal form;
    dialogs.QueueModal([](QDialog& window) {
        auto& config = static_cast<TFormConfig&>(window);
        config.eHost->setText("new-host");
        config.ePort->setText("80a");
        config.ePrinter->setText("other");
        config.btOK->click();
    });
    EXPECT_THROW(form.Configuraes1Click(), EConvertError);
    EXPECT_EQ(BackendHost, "new-host");
    EXPECT_EQ(NFCePrinter, "p");
    EXPECT_EQ(drive.ReadIni(), "[General]\r\nHost=a\r\nHostDFe=b\r\nPort=1\r\nNFCePrinter=p\r\n");
}

} // namespace
