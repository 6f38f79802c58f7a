/*
 * Runs the plug-in library under its host in two ways. The HostProgramTest cases start the real
 * host program as a child process and judge it by its exit code, its output and the files it
 * leaves. The HostLinkTest cases load the same library into the test process, so they can look at
 * the main form, the settings read from the ini and the recorded host calls. These in-process
 * cases share global state (the call list, the call hook, the clock and the main form handle),
 * which SetUp and TearDown put back around each test.
 */
#include "HostLink.h"
#include "StandinServices.h"

#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// CallProc is given this value, and the same value must come back in both the SetLibOpen and the
// ResetLibOpen call.
const int32_t Handle = 31337;

// The host program run for real on the offscreen platform.
TEST(HostProgramTest, ShowsTheExportsAndReportsOpenAndCloseOnce) {
    TTestDrive drive;
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\nStoreDefault=loja01\r\n");
    // The host runs from the test's folder, so that what it writes beside itself (the error
    // log of the unreachable back-end) stays there.
    const std::filesystem::path program = drive.HostFolder() / "corvid-host";
    // Each test drive has a fresh host folder, so the copy needs no check for an earlier one.
    std::filesystem::copy_file(CORVID_HOST_PROGRAM, program);
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Points drive C of the child at the test's own folder, so the host reads the ini written
    // above and not one of the machine.
    environment.insert("CORVID_DRIVE_C", QString::fromStdString(drive.Root().string()));
    host.setProcessEnvironment(environment);
    host.start(
        QString::fromStdString(program.string()),
        {"--library", CORVID_PLUGIN_LIBRARY, "--handle", "77", "--close-after", "300", "--trace"});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // The whole output is compared, so a line too many fails as much as a missing one. That is
    // what proves open and close were each told once, in this order, with the 77 from the command
    // line.
    EXPECT_EQ(host.readAllStandardOutput().toStdString(), "Description: Clientes\n"
                                                          "Category: Cadastros\n"
                                                          "SelectIcon: 18\n"
                                                          "CategoryIcon: 0\n"
                                                          "SetLibOpen 77\n"
                                                          "ResetLibOpen 77\n");
    EXPECT_TRUE(std::filesystem::exists(drive.HostFolder() / "VestaError.log"));
}

// Asked for nothing else, the host prints only what the user asked for (here the picture's
// path). Its window opens at 1100x700 where the screen has room, and inside a screen of
// 800x600.
TEST(HostProgramTest, PrintsOnlyWhatWasAskedAndOpensInsideTheScreen) {
    // Each row gives the screen's size and the largest window allowed on it: the usual 1100x700 on
    // the wide screen, the full 800x600 on the small one.
    const struct {
        int width, height;
        int maxWidth, maxHeight;
    } screens[] = {{1920, 1080, 1100, 700}, {800, 600, 800, 600}};
    for (const auto& screen : screens) {
        TTestDrive drive;
        drive.WriteIni("[General]\r\nHost=127.3.2.1\r\nStoreDefault=loja01\r\n");
        const std::filesystem::path program = drive.HostFolder() / "corvid-host";
        std::filesystem::copy_file(CORVID_HOST_PROGRAM, program);
        const std::filesystem::path config = drive.Root() / "screen.json";
        // The offscreen platform reads its screen from this file. With 96 dpi and a pixel ratio of
        // 1, the picture's pixels can be compared directly with the window sizes above.
        std::ofstream(config) << "{\"screens\":[{\"name\":\"s\",\"x\":0,\"y\":0,\"width\":"
                              << screen.width << ",\"height\":" << screen.height
                              << ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
        const QString picture = QString::fromStdString((drive.Root() / "host.png").string());
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM",
                           QString::fromStdString("offscreen:configfile=" + config.string()));
        environment.insert("CORVID_DRIVE_C", QString::fromStdString(drive.Root().string()));
        host.setProcessEnvironment(environment);
        host.start(QString::fromStdString(program.string()),
                   {"--library", CORVID_PLUGIN_LIBRARY, "--screenshot", picture, "--delay", "300"});
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
        EXPECT_EQ(host.readAllStandardOutput().toStdString(),
                  "Screenshot: " + picture.toStdString() + "\n");
        const QImage image(picture);
        // Must be an ASSERT: a null image has width 0 and would meet the upper bounds below.
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(image.width(), screen.maxWidth) << screen.width;
        EXPECT_LE(image.height(), screen.maxHeight) << screen.width;
        // The lower bound keeps a tiny window from passing. It allows 40 pixels less than the
        // expected width: 1100 - 40 = 1060 on the wide screen, 800 - 40 = 760 on the small one.
        EXPECT_GE(image.width(), std::min(screen.maxWidth, 1100) - 40) << screen.width;
    }
}

TEST(HostProgramTest, MissingLibraryIsReported) {
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(environment);
    host.start(CORVID_HOST_PROGRAM, {"--library", "/nonexistent/libnothing.so"});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 1);
    // The error text has to name the library, so the user can tell which file could not be loaded.
    EXPECT_NE(host.readAllStandardError().indexOf("libnothing.so"), -1);
}

// The library loaded in this process through the host's own code path.
class HostLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list of calls is global and still holds those of the test before; the tests below
        // count its entries from zero.
        HostCalls().clear();
        // The clock is fixed so that the form's date range can be compared with a known day, 20
        // March 2019.
        SetClock([] { return EncodeDateTime(2019, 3, 20, 10, 0, 0, 0); });
    }
    // The hook goes first: it may hold references to locals of the test body, which are gone by
    // now, and closing the windows can cause another host call. Deferred deletes are then sent by
    // hand, since no event loop runs here to do it. The dialog checks come last, so they also
    // cover what closing the windows showed.
    void TearDown() override {
        OnHostCall = nullptr;
        ClosePluginWindows(&panel);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetClock();
        EXPECT_EQ(dialogs.Pending(), 0u);
        EXPECT_TRUE(dialogs.Faults().empty());
    }
    // Declared first and so destroyed last: the library stays loaded until the panel, the dialogs
    // and the drive are gone.
    TPluginLibrary plugin{CORVID_PLUGIN_LIBRARY};
    TTestDrive drive;
    TScriptedDialogs dialogs;
    QWidget panel;
};

// The same values that the host program prints in its trace, here read through the in-process
// link.
TEST_F(HostLinkTest, TextsAndNumbers) {
    EXPECT_EQ(plugin.Description(), "Clientes");
    EXPECT_EQ(plugin.Category(), "Cadastros");
    EXPECT_EQ(plugin.SelectIcon(), 18);
    EXPECT_EQ(plugin.CategoryIcon(), 0);
}

TEST_F(HostLinkTest, OpenIsToldBeforeTheSettingsAndCloseExactlyOnce) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\nHostDFe=order-check\r\n");
    std::vector<std::string> hostDFeAtCall;
    // Notes what DFeHost holds at the moment of each host call, which shows whether the ini had
    // been read by then.
    OnHostCall = [&](const THostCall&) { hostDFeAtCall.push_back(DFeHost); };
    // DFeHost is global and may keep a value from an earlier test. Only from an empty start does
    // the "" seen at the call prove that the settings came later.
    DFeHost.clear();

    plugin.CallProc("Vendas", &panel, Handle, "Ana Conceição");
    ASSERT_EQ(HostCalls().size(), 1u);
    EXPECT_EQ(HostCalls()[0].Export, "SetLibOpen");
    EXPECT_EQ(HostCalls()[0].Value, Handle);
    EXPECT_EQ(hostDFeAtCall, std::vector<std::string>{""}); // not read yet
    EXPECT_EQ(DFeHost, "order-check");
    EXPECT_EQ(UserName, "Ana Conceição");

    // The lines below use the handle as a pointer, so the test has to stop here if no form was
    // made.
    ASSERT_TRUE(MainFormHandle);
    EXPECT_EQ(MainFormHandle->parentWidget(), &panel);
    EXPECT_EQ(MainFormHandle->windowTitle().toStdString(), "Vendas");
    EXPECT_TRUE(MainFormHandle->isVisibleTo(&panel));

    // The second close is still a valid call, because the form's deletion is only posted and runs
    // at sendPostedEvents below. It must not tell the host again: the count stays at 2, one open
    // and one close.
    MainFormHandle->close();
    MainFormHandle->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(HostCalls().size(), 2u);
    EXPECT_EQ(HostCalls()[1].Export, "ResetLibOpen");
    EXPECT_EQ(HostCalls()[1].Value, Handle);
    EXPECT_FALSE(MainFormHandle); // released
    plugin.NewPosition();         // no window: nothing happens
}

TEST_F(HostLinkTest, UnreachableBackendOpensWithTheFallbackIssuerOnly) {
    drive.WriteIni("[General]\r\nHost=127.3.2.1\r\n[FallbackIssuer]\r\nName=Loja Reserva\r\n");
    plugin.CallProc("Vendas", &panel, Handle, "ana");
    ASSERT_TRUE(MainFormHandle);
    EXPECT_TRUE(MainFormHandle->isVisibleTo(&panel));
    ASSERT_EQ(MainFormHandle->eEmitente->count(), 1);
    EXPECT_EQ(MainFormHandle->eEmitente->itemText(0).toStdString(), "Loja Reserva");
    // The fallback issuer is listed but not selected, hence index -1 with one item in the box.
    EXPECT_EQ(MainFormHandle->eEmitente->currentIndex(), -1);
    EXPECT_EQ(MainFormHandle->eVendedor->count(), 0);
    EXPECT_EQ(MainFormHandle->tbNFCe.RecordCount(), 0);
    // An unreachable back-end opens the form without showing the operator any box.
    EXPECT_TRUE(dialogs.AllShown().empty());
    // Both ends of the range start at the day of the clock fixed in SetUp.
    EXPECT_EQ(MainFormHandle->DateFrom(), EncodeDate(2019, 3, 20));
    EXPECT_EQ(MainFormHandle->DateTo(), EncodeDate(2019, 3, 20));

    plugin.NewPosition();
    EXPECT_TRUE(MainFormHandle->isVisibleTo(&panel));
}

TEST_F(HostLinkTest, ExceptionInCallProcIsShownAndCallProcReturns) {
    // An issuer row without "crt" fails the start with the result set's error.
    nlohmann::json seed = nlohmann::json::parse(ReadFileText(CORVID_APP_SEED));
    // Only the first issuer row loses the field, so the service still answers and the failure
    // comes from reading the row.
    seed["backend"]["loja01"]["viewissuer"][0].erase("crt");
    const std::filesystem::path seedFile = drive.Root().parent_path() / "broken-seed.json";
    std::ofstream(seedFile) << seed.dump();
    TStandinServices services(seedFile);
    drive.WriteIni(TTestDrive::IniFor(services));

    // The error must not leave the library as an exception; it has to arrive as the one message
    // checked below.
    EXPECT_NO_THROW(plugin.CallProc("Vendas", &panel, Handle, "ana"));
    ASSERT_EQ(dialogs.AllShown().size(), 1u);
    EXPECT_EQ(dialogs.AllShown()[0].kind, TScriptedDialogs::Kind::Message);
    EXPECT_EQ(dialogs.AllShown()[0].text, "Value 'crt' not found");
    ASSERT_EQ(HostCalls().size(), 1u); // told "open" before the failure
    ASSERT_TRUE(MainFormHandle);
    // The form object already exists when the start fails, but it is not shown. TearDown closes
    // what is left of it.
    EXPECT_FALSE(MainFormHandle->isVisibleTo(&panel));
}

} // namespace
