#include "AppFixture.h"

#include "app/ErrorLog.h"
#include "platform/Win1252.h"

#include <QLineEdit>

namespace {

class ErrorLogTest : public AppFixture {
protected:
    std::string Log() const {
        return Win1252ToUtf8(ReadFileText(drive.HostFolder() / "VestaError.log"));
    }
};

const std::string Equals(62, '=');
const std::string Dashes(62, '-');

TEST_F(ErrorLogTest, WritesTheRecordsExactly) {
    SaveLogError("Falhou", "EConvertError", "Corvid PDV", "eHost");
    SetClock([] { return EncodeDateTime(2019, 3, 20, 10, 5, 9, 0); });
    SaveLogError("Descrição ç", "Exception", "Módulo", "");
    const std::string expected = Equals +
                                 "\r\n\r\n"
                                 "DATA/HORA............: 20/03/2019 10:00:00\r\n"
                                 "Tipo de Erro.........: EConvertError\r\n"
                                 "Descrição............: Falhou\r\n"
                                 "Objeto com foco......: eHost\r\n"
                                 "Módulo...............: Corvid PDV\r\n"
                                 "\r\n"
                                 "\r\n" +
                                 Dashes +
                                 "\r\n\r\n"
                                 "DATA/HORA............: 20/03/2019 10:05:09\r\n"
                                 "Tipo de Erro.........: Exception\r\n"
                                 "Descrição............: Descrição ç\r\n"
                                 "Objeto com foco......: \r\n"
                                 "Módulo...............: Módulo\r\n"
                                 "\r\n";
    EXPECT_EQ(Log(), expected);
    // The file is Windows-1252.
    EXPECT_NE(ReadFileText(drive.HostFolder() / "VestaError.log").find("Descri\xE7\xE3o"),
              std::string::npos);
}

TEST_F(ErrorLogTest, MostraErroLogsAndShowsButNotDeadlocks) {
    QWidget window;
    window.setWindowTitle("Corvid PDV");
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("eCodigo");

    MostraErro(edit, Exception("transaction deadlock detected"));
    EXPECT_FALSE(std::filesystem::exists(drive.HostFolder() / "VestaError.log"));
    EXPECT_TRUE(dialogs.AllShown().empty());

    MostraErro(edit, EConvertError("Deadlock"));
    EXPECT_EQ(dialogs.Messages(),
              std::vector<std::string>{"Deadlock\n\nPara mais informações fale com o Administrador "
                                       "do Sistema"});
    const std::string log = Log();
    EXPECT_NE(log.find("Tipo de Erro.........: EConvertError\r\n"), std::string::npos);
    EXPECT_NE(log.find("Módulo...............: Corvid PDV\r\n"), std::string::npos);
}

TEST_F(ErrorLogTest, UnreachableBackendIsLoggedWithTheRouteAndWithoutThePassword) {
    drive.WriteIni(
        "[General]\r\nHost=127.3.2.1\r\nStoreDefault=loja01\r\n[Backend]\r\nUser=caixa\r\n"
        "Password=0123456789abcdef0123456789abcdef\r\nRealm=corvid\r\n");
    GetConfig();
    TFormPrincipal form;
    form.PopulateIssuer();
    const std::string log = Log();
    EXPECT_EQ(log.rfind(Equals, 0), 0u);
    EXPECT_NE(log.find("Tipo de Erro.........: EHTTPClientError"), std::string::npos);
    EXPECT_NE(log.find("127.3.2.1:8000/corvid/v1/marlin/index.php//system/1000/loja01/viewissuer"),
              std::string::npos);
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(log.find("caixa"), std::string::npos);
}

TEST_F(ErrorLogTest, PasswordInAFileOthersCanReadIsNotUsed) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n[Backend]\r\nUser=caixa\r\n"
                   "Password=0123456789abcdef0123456789abcdef\r\n");
    std::filesystem::permissions(
        drive.IniFile(), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        std::filesystem::perm_options::add);
    GetConfig();
    EXPECT_EQ(BackendPassword, "");
    const std::string log = Log();
    EXPECT_NE(log.find("A senha do back-end não foi usada: o arquivo " + ConfigFileName() +
                       " pode ser lido por outros usuários."),
              std::string::npos);
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos);

    std::filesystem::permissions(drive.IniFile(), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
    GetConfig();
    EXPECT_EQ(BackendPassword, "0123456789abcdef0123456789abcdef");
}

} // namespace
