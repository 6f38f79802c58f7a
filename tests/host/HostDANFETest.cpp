// The host's command line prints a file's DANFE through the plug-in's printing road.

#include "StandinServices.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The exit code stays -1 when the host does not finish in time, so neither a test that expects 0
// nor one that expects 1 can pass on a hung run.
struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The host program beside the test's host folder, which holds report/DANFeNFCe2.fr3.
TRun RunHost(const TTestDrive& drive, const QStringList& arguments) {
    const std::filesystem::path program = drive.HostFolder() / "corvid-host";
    // copy_file throws when the target exists, and one test runs the host twice on the same drive,
    // so the second run uses the first one's copy.
    if (!std::filesystem::exists(program))
        std::filesystem::copy_file(CORVID_HOST_PROGRAM, program);
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables go, so the host cannot lean on a display or a Qt platform that the test run
    // itself was given.
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    host.setProcessEnvironment(environment);
    host.start(QString::fromStdString(program.string()), arguments);
    TRun run;
    if (!host.waitForFinished(30000))
        return run;
    run.exitCode = host.exitCode();
    run.out = host.readAllStandardOutput().toStdString();
    run.err = host.readAllStandardError().toStdString();
    return run;
}

TEST(HostDANFE, WritesThePdfOfAFileWithoutADisplay) {
    TTestDrive drive;
    const std::string xml = std::string(NFE_SAMPLES_DIR) + "/sped-da_nfce112_1.xml";
    const std::string pdf = (drive.Root() / "danfe.pdf").string();
    const TRun run = RunHost(
        drive, {"--danfe", QString::fromStdString(xml), "--pdf", QString::fromStdString(pdf)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "PDF: " + pdf + "\n");
    std::ifstream in(pdf, std::ios::binary);
    // The five bytes are there before the read because read writes in place. If the PDF is missing
    // they stay NUL and the comparison fails.
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

TEST(HostDANFE, AFileThatIsNotADocumentOrAnUnknownPrinterFailsWithTheReason) {
    TTestDrive drive;
    const std::filesystem::path text = drive.Root() / "nota.xml";
    std::ofstream(text) << "isto não é uma NF-e";
    TRun run = RunHost(drive, {"--danfe", QString::fromStdString(text.string()), "--pdf",
                               QString::fromStdString((drive.Root() / "x.pdf").string())});
    // A refused file has to give all three: exit code 1, its own path in the error text, and no
    // PDF left at the path asked for.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(text.string()), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(drive.Root() / "x.pdf"));

    const std::string xml = std::string(NFE_SAMPLES_DIR) + "/sped-da_nfce112_1.xml";
    run = RunHost(drive, {"--danfe", QString::fromStdString(xml), "--printer", "NaoExisteAqui"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("NaoExisteAqui"), std::string::npos) << run.err;
}

} // namespace
