/*
 * Writes to the error log through SaveLogError, MostraErro and GetConfig, then reads
 * VestaError.log back from the fixture's host folder and compares it. The checks cover the exact
 * text of a record, the file's permissions, two processes appending at once, and which errors also
 * reach the operator. The last tests make sure that a password from the ini file is neither logged
 * nor, when others can read that file, used.
 */
#include "AppFixture.h"

#include "app/ErrorLog.h"
#include "platform/Win1252.h"

#include <QLineEdit>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ErrorLogTest : public AppFixture {
protected:
    // The file is decoded to UTF-8 so that it can be compared with the literals of this source,
    // accents included.
    std::string Log() const {
        return Win1252ToUtf8(ReadFileText(drive.HostFolder() / "VestaError.log"));
    }
};

// The line of equal signs opens a log file once; the line of dashes separates two records.
const std::string Equals(62, '=');
const std::string Dashes(62, '-');

TEST_F(ErrorLogTest, WritesTheRecordsExactly) {
    SaveLogError("Falhou", "EConvertError", "Corvid PDV", "eHost");
    // The first record carries the fixture's own time, 10:00:00. Moving the clock by 5 minutes and
    // 9 seconds shows that each record takes the time of its own writing.
    SetClock([] { return EncodeDateTime(2019, 3, 20, 10, 5, 9, 0); });
    SaveLogError("Descrição ç", "Exception", "Módulo", "");
    // No dashes follow the last record, since they stand only between two. An empty focus name
    // still keeps its labelled line.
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

// The log names customers and documents: only its owner reads it, also one made readable by
// others before. Two hosts appending at once write whole records, one after the other.
TEST_F(ErrorLogTest, TheLogIsItsOwnersOnlyAndTwoWritersKeepTheirRecordsWhole) {
    const std::filesystem::path log = drive.HostFolder() / "VestaError.log";
    // The mask leaves only the permission bits of st_mode. The lambda returns a value, so it needs
    // EXPECT and not ASSERT, which returns nothing; after a failed stat the result is 0 and the
    // caller's comparison fails as well.
    const auto mode = [&log] {
        struct stat info {};
        EXPECT_EQ(::stat(log.c_str(), &info), 0);
        return info.st_mode & 0777;
    };
    SaveLogError("CPF 12345678909", "Exception", "PDV", "");
    EXPECT_EQ(mode(), 0600u);
    // Opens the existing file to everyone, so that the next write has to narrow it again.
    std::filesystem::permissions(log, static_cast<std::filesystem::perms>(0644));
    SaveLogError("segundo", "Exception", "PDV", "");
    EXPECT_EQ(mode(), 0600u);

    // Without a file, the two writers also compete to create it and to write its opening line.
    std::filesystem::remove(log);
    const int records = 40;
    std::vector<pid_t> writers;
    // Both children are started before either is waited for, so that their writing overlaps.
    for (const char* who : {"A", "B"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A record of more than 3000 characters, written 40 times by each child, gives the
            // other process many chances to cut into it.
            for (int i = 0; i < records; ++i)
                SaveLogError(std::string(who) + std::string(3000, 'x'), "Exception", who, "");
            ::_exit(0);
        }
        writers.push_back(child);
    }
    for (const pid_t child : writers) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = Log();
    EXPECT_EQ(text.rfind(Equals + "\r\n\r\nDATA/HORA", 0), 0u) << "one first record";
    size_t whole = 0;
    // The search position is assigned in the condition and stepped by one after each pass, so the
    // next find starts beyond the heading just handled.
    for (size_t at = 0; (at = text.find("DATA/HORA", at)) != std::string::npos; ++at) {
        const size_t end = text.find("Módulo...............: ", at);
        ASSERT_NE(end, std::string::npos);
        // A record is cut from its date heading to its module line. Text of the other writer in
        // between would break the unbroken run of x looked for below.
        const std::string record = text.substr(at, end - at);
        whole += record.find("Descrição............: A" + std::string(3000, 'x') + "\r\n") !=
                     std::string::npos ||
                 record.find("Descrição............: B" + std::string(3000, 'x') + "\r\n") !=
                     std::string::npos;
    }
    // Each intact record added 1, so 2 times 40 makes 80; a lost or mixed record leaves the sum
    // short.
    EXPECT_EQ(whole, 2u * records);
    // From position 1 the opening line has 61 signs left, one too few to match, so a hit could
    // only be a second opening line.
    EXPECT_EQ(text.find(Equals, 1), std::string::npos) << "the opening line only once";
}

TEST_F(ErrorLogTest, MostraErroLogsAndShowsButNotDeadlocks) {
    QWidget window;
    window.setWindowTitle("Corvid PDV");
    // The window's title is what the record names as its module, so the field needs this parent.
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("eCodigo");

    // This message with "deadlock" in small letters leaves neither a file nor a dialog. The one
    // below, with a capital D, is both logged and shown.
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
    // No services were started, so the connection fails. The error is not thrown to the caller but
    // ends up in the log.
    form.PopulateIssuer();
    const std::string log = Log();
    EXPECT_EQ(log.rfind(Equals, 0), 0u);
    EXPECT_NE(log.find("Tipo de Erro.........: EHTTPClientError"), std::string::npos);
    EXPECT_NE(log.find("127.3.2.1:8000/corvid/v1/marlin/index.php//system/1000/loja01/viewissuer"),
              std::string::npos);
    // Half of the password is enough to look for: it finds the whole one and a shortened one too.
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(log.find("caixa"), std::string::npos);
}

TEST_F(ErrorLogTest, PasswordInAFileOthersCanReadIsNotUsed) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n[Backend]\r\nUser=caixa\r\n"
                   "Password=0123456789abcdef0123456789abcdef\r\n");
    // The add option keeps the owner's rights and only lets the others read.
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

    // Without an option the permissions are replaced, which takes the reading rights of the others
    // away. Reading the configuration again then accepts the same password.
    std::filesystem::permissions(drive.IniFile(), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
    GetConfig();
    EXPECT_EQ(BackendPassword, "0123456789abcdef0123456789abcdef");
}

} // namespace
