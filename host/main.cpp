// Stand-in host: loads the plug-in library, shows its description and category, opens it in
// its own window. With --trace it also prints the plug-in's exports and its SetLibOpen /
// ResetLibOpen calls on stdout.

#include "HostLink.h"

#include "danfe/ModuleDFe.h"
#include "platform/Paths.h"
#include "report/preview/ReportPreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>

namespace {

// The main window: a header line above a panel that takes all the remaining height. The panel is
// the parent handed to the plug-in, so the plug-in's windows live and close with this one.
class THostWindow : public QMainWindow {
public:
    THostWindow() {
        setWindowTitle("Vesta");
        auto* central = new QWidget(this);
        header = new QLabel(central);
        header->setObjectName("HostHeader");
        panel = new QWidget(central);
        panel->setObjectName("HostPanel");
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(header);
        layout->addWidget(panel, 1);
        setCentralWidget(central);
    }

    // The wanted size where the screen has room for it, else the room there is, centred: the
    // whole window, frame and title bar included, stays on the screen.
    void FitOnScreen(QSize wanted) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            resize(wanted);
            return;
        }
        const QRect room = screen->availableGeometry();
        const QSize frame(16, 48); // borders and title bar of a usual window manager
        // With 1024 x 768 available and 1100 x 700 wanted, the room less the frame is 1008 x 720
        // and the size becomes 1008 x 700, placed at x 0 and y 10 from the room's corner. The
        // minimum of 320 x 240 is applied last, so it wins on a smaller screen.
        const QSize size = wanted.boundedTo(room.size() - frame).expandedTo(QSize(320, 240));
        resize(size);
        move(room.x() + (room.width() - size.width() - frame.width()) / 2,
             room.y() + (room.height() - size.height() - frame.height()) / 2);
    }

    QLabel* header;
    QWidget* panel;

protected:
    void closeEvent(QCloseEvent* event) override {
        // The plug-in's windows close first, while the panel still exists, so that their close
        // handlers can run and report to the host.
        ClosePluginWindows(panel);
        event->accept();
    }
};

std::filesystem::path DefaultLibrary() {
    const std::filesystem::path beside = ExecutableFolder() / "libcorvidpos.so";
    if (std::filesystem::exists(beside))
        return beside;
    // Returned without a check that it exists; a missing library is reported when TPluginLibrary
    // tries to load it.
    return ExecutableFolder() / ".." / "src" / "app" / "libcorvidpos.so";
}

void Print(const std::string& line) {
    // endl flushes each line, so a program reading the output through a pipe sees a call as it
    // happens.
    std::cout << line << std::endl;
}

// The DANFE of an XML file, through the plug-in's own printing road: to a PDF file, to a
// printer, or to the preview window.
int PrintDANFEFile(const QCommandLineParser& options) {
    const std::string xml = options.value("danfe").toStdString();
    const std::string store = options.value("store").toStdString();
    try {
        // --pdf wins over --printer. With neither, the printer name handed on is empty.
        if (options.isSet("pdf")) {
            const std::string pdf = options.value("pdf").toStdString();
            PrintDANFEPDF(xml, pdf, store);
            Print("PDF: " + pdf);
        } else {
            InstallReportPreview();
            PrintDANFE(xml, options.value("printer").toStdString(), store);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}

// A DANFE printed from the command line needs no screen; without one, Qt draws offscreen.
void OffscreenForDANFEWithoutDisplay(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // The raw arguments are searched because the parser runs only once the application exists.
    // Comparing just the start accepts both "--danfe file" and "--danfe=file".
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--danfe", 0) == 0)
            qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so the variable must be set before
    // that.
    OffscreenForDANFEWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Vesta");

    QCommandLineParser options;
    options.addHelpOption();
    options.addOptions({
        {"library", "Plug-in library to load.", "path"},
        {"caption", "Caption handed to CallProc.", "text", "Corvid PDV"},
        {"operator", "Operator name handed to CallProc.", "name", "OPERADOR"},
        {"handle", "Host context value handed to CallProc.", "number", "4242"},
        {"screenshot", "Save a picture of the window to this file and exit.", "file"},
        {"delay", "Milliseconds before the screenshot.", "ms", "1500"},
        {"close-after", "Close the window after this many milliseconds.", "ms"},
        {"danfe", "Print the DANFE of this NF-e/NFC-e XML file and exit.", "file"},
        {"pdf", "With --danfe: write the DANFE to this PDF file.", "file"},
        {"printer", "With --danfe: print to this printer (CUPS name).", "name"},
        {"store", "With --danfe: store identifier naming the logo.", "name", "loja01"},
        {"trace", "Print the plug-in's exports and its SetLibOpen/ResetLibOpen calls."},
    });
    // Ends the process itself on --help or on an unknown option.
    options.process(app);
    // Decided before any library is loaded: printing a DANFE needs no plug-in.
    if (options.isSet("danfe"))
        return PrintDANFEFile(options);

    const std::filesystem::path libraryPath =
        options.isSet("library") ? std::filesystem::path(options.value("library").toStdString())
                                 : DefaultLibrary();
    const bool trace = options.isSet("trace");
    // Set before the library is loaded, so that no call from the plug-in, however early, goes
    // unprinted.
    if (trace)
        OnHostCall = [](const THostCall& call) {
            Print(call.Export + " " + std::to_string(call.Value));
        };

    // Declared before the window and so destroyed after it: the plug-in's widgets inside the panel
    // go while the library object still exists.
    std::unique_ptr<TPluginLibrary> plugin;
    try {
        plugin = std::make_unique<TPluginLibrary>(libraryPath);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    if (trace) {
        Print("Description: " + plugin->Description());
        Print("Category: " + plugin->Category());
        Print("SelectIcon: " + std::to_string(plugin->SelectIcon()));
        Print("CategoryIcon: " + std::to_string(plugin->CategoryIcon()));
    }

    THostWindow window;
    window.FitOnScreen(QSize(1100, 700));
    window.header->setText(
        QString::fromStdString(plugin->Category() + " / " + plugin->Description()));
    QMenu* menu = window.menuBar()->addMenu("Janela");
    QObject::connect(menu->addAction("Reposicionar"), &QAction::triggered,
                     [&] { plugin->NewPosition(); });
    // Shown before CallProc, so the plug-in opens in a panel that is already visible and laid out.
    window.show();

    // A --handle that is not a number becomes 0, as toInt does.
    plugin->CallProc(options.value("caption").toStdString(), window.panel,
                     options.value("handle").toInt(), options.value("operator").toStdString());

    // --screenshot wins over --close-after. Both timers fire only once app.exec() runs, and having
    // the window as their context cancels them if it is destroyed first.
    if (options.isSet("screenshot")) {
        const QString file = options.value("screenshot");
        // The file name is captured by copy, since this block has ended by the time the timer
        // fires.
        QTimer::singleShot(options.value("delay").toInt(), &window, [&window, file] {
            if (window.grab().save(file))
                Print("Screenshot: " + file.toStdString());
            else
                std::cerr << "Could not save " << file.toStdString() << std::endl;
            // Closed whether or not the picture was saved, so the run ends either way.
            window.close();
        });
    } else if (options.isSet("close-after")) {
        QTimer::singleShot(options.value("close-after").toInt(), &window, &QWidget::close);
    }
    return app.exec();
}
