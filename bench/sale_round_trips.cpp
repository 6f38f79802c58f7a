// Sales typed into the sale screen (offscreen) against the stand-in services behind a proxy
// that delays every byte by a fixed time each way, as a back-end and a job service across a
// network would. For each item entry and each issue (F3 to the new sale) it reports the
// requests the services received, the connections the plug-in opened, the wall time and the
// CPU time of the plug-in's own thread (the services and the proxy run elsewhere).
//
// Run: build/bench/sale_round_trips [--benchmark_filter=...]; the argument of each run is the
// delay each way in milliseconds.
//
// With a delay the thread sleeps through each request, and on a busy machine it resumes with
// cold caches: the CPU time per step then rises by what a plain sleep of the same length in
// the step costs, the instructions run staying the same. Instruction counts (callgrind, one
// kind of step collected alone) are the steadier measure of the screen's own work.

#include "LatencyProxy.h"
#include "StandinServices.h"

#include "app/UPDV.h"
#include "app/UPrincipal.h"
#include "models/DB.h"
#include "models/Routes.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

constexpr int ItemsPerSale = 5;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The back-end's port is fixed by the plug-in (8000), so its proxy takes an address of its
// own in 127.0.0.0/8.
std::unique_ptr<TLatencyProxy> BackendProxy(const TStandinServices& services,
                                            std::chrono::milliseconds delay, std::string& host) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        host = "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
               std::to_string(octet(random));
        try {
            return std::make_unique<TLatencyProxy>(host, 8000, services.BackendHost(), 8000, delay);
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("no free loopback address for the back-end proxy");
}

// Totals of one kind of step (item entry or issue).
struct TSteps {
    long Count = 0;
    long Requests = 0;
    long Connections = 0;
    double WallMs = 0;
    double CpuMs = 0;
};

class TSaleRun {
public:
    explicit TSaleRun(std::chrono::milliseconds delay) {
        const std::filesystem::path seed = drive_.Root().parent_path() / "seed.json";
        std::ofstream(seed) << ReadFileText(CORVID_PDV_SEED);
        services_ = std::make_unique<TStandinServices>(seed);
        std::string backendHost;
        backend_ = BackendProxy(*services_, delay, backendHost);
        jobs_ = std::make_unique<TLatencyProxy>("127.0.0.1", 0, "127.0.0.1", services_->JobsPort(),
                                                delay);
        drive_.WriteIni("[General]\r\nHost=" + backendHost +
                        "\r\nHostDFe=127.0.0.1\r\nPort=" + std::to_string(jobs_->Port()) +
                        "\r\nStoreDefault=Loja01\r\n[Backend]\r\nUser=" + TStandinServices::User +
                        "\r\nPassword=" + TStandinServices::Password +
                        "\r\nRealm=" + TStandinServices::Realm + "\r\n");
        FinalizeConfig();
        GetConfig();
        CurrentIssuer = TDFeIssuer();
        CurrentIssuer.ID = 1;
        CurrentIssuer.CorporateCode = "11222333000181";
        CurrentIssuer.Name = "Comercial Exemplo Ltda";
        CurrentIssuer.State = "SP";
        UserName = "OPERADOR";

        form_ = std::make_unique<TformPDV>();
        form_->FormShow();
        form_->show();
        QApplication::setActiveWindow(form_.get());
        if (!QTest::qWaitForWindowActive(form_.get()))
            throw std::runtime_error("the sale screen did not become active");
    }

    ~TSaleRun() {
        form_->hide();
        form_.reset();
        FinalizeConfig();
    }

    // One sale of five items paid in cash; each step's figures are added to the totals.
    void Sale(TSteps& items, TSteps& issues) {
        for (int item = 0; item < ItemsPerSale; ++item)
            ItemEntry(items, item % 2 == 0 ? "1" : "2");
        Issue(issues);
        if (form_->eDisplay->text() != "CAIXA LIVRE" || dialogs_.Pending() != 0)
            throw std::runtime_error("the sale did not end as expected: " +
                                     form_->eDisplay->text().toStdString());
    }

    long Requests() const { return static_cast<long>(services_->RequestCount()); }
    long Connections() const { return backend_->Accepted() + jobs_->Accepted(); }

private:
    // Kept out of line, so that a profiler can collect one kind of step alone
    // (valgrind --tool=callgrind --toggle-collect='*TSaleRun::ItemEntry*').
    [[gnu::noinline]] void ItemEntry(TSteps& items, const char* code) {
        Step(items, [&] {
            Type(code);
            for (int box = 0; box < 4; ++box)
                Press(Qt::Key_Return);
        });
    }

    [[gnu::noinline]] void Issue(TSteps& issues) {
        Step(issues, [&] {
            dialogs_.QueueNo(); // "Deseja identificar o vendedor?"
            Press(Qt::Key_F3);
            Press(Qt::Key_Down);
            Press(Qt::Key_Return);
            Press(Qt::Key_Return);
            QTest::mouseClick(form_->btClose, Qt::LeftButton);
        });
    }

    // Runs the keys of one step, has the screen painted, and measures it.
    template <class F> void Step(TSteps& steps, F keys) {
        const long requests = Requests();
        const long connections = Connections();
        const double wall = WallMs();
        const double cpu = ThreadCpuMs();
        keys();
        QApplication::processEvents(); // the screen painted
        steps.CpuMs += ThreadCpuMs() - cpu;
        steps.WallMs += WallMs() - wall;
        ++steps.Count;
        steps.Requests += Requests() - requests;
        steps.Connections += Connections() - connections;
    }

    static void Type(const char* text) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
    }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    TTestDrive drive_;
    std::unique_ptr<TStandinServices> services_;
    std::unique_ptr<TLatencyProxy> backend_;
    std::unique_ptr<TLatencyProxy> jobs_;
    TScriptedDialogs dialogs_;
    std::unique_ptr<TformPDV> form_;
};

void Report(benchmark::State& state, const char* name, const TSteps& steps) {
    const auto n = static_cast<double>(steps.Count);
    const std::string prefix = std::string(name) + "_";
    state.counters[prefix + "requests"] = static_cast<double>(steps.Requests) / n;
    state.counters[prefix + "connections"] = static_cast<double>(steps.Connections) / n;
    state.counters[prefix + "wall_ms"] = steps.WallMs / n;
    state.counters[prefix + "cpu_ms"] = steps.CpuMs / n;
    std::printf(
        "  delay %3ld ms each way, per %-5s (%ld): %5.2f requests, %5.2f connections opened, "
        "wall %7.2f ms, plug-in CPU %6.3f ms\n",
        static_cast<long>(state.range(0)), name, steps.Count,
        static_cast<double>(steps.Requests) / n, static_cast<double>(steps.Connections) / n,
        steps.WallMs / n, steps.CpuMs / n);
}

void BM_SaleThroughTheSaleScreen(benchmark::State& state) {
    TSaleRun run{std::chrono::milliseconds(state.range(0))};
    // Opening the screen reads the back-end; the first sale opens the job service's connection
    // and meets the number the stand-in holds as taken.
    const long opening = run.Connections();
    TSteps firstItems, firstIssue;
    run.Sale(firstItems, firstIssue);
    std::printf("  delay %3ld ms each way: %ld connections opened with the screen, %ld during "
                "the first sale\n",
                static_cast<long>(state.range(0)), opening,
                firstItems.Connections + firstIssue.Connections);

    TSteps items, issues;
    for (auto _ : state)
        run.Sale(items, issues);
    Report(state, "item", items);
    Report(state, "issue", issues);
}

BENCHMARK(BM_SaleThroughTheSaleScreen)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The CPU one back-end read costs the plug-in (a product, as an item entry reads it), over
// the kept connection (0) and over a new connection per read (1), against the stand-in.
void BM_ProductRead(benchmark::State& state) {
    TStandinServices services(CORVID_PDV_SEED);
    const auto client = [&] {
        return std::make_unique<TDB>(
            "http://" + services.BackendHost() + ":8000/corvid/v1/marlin/index.php",
            TStandinServices::User, TStandinServices::Password, TStandinServices::Realm);
    };
    const std::string route =
        FormatRoute(Routes::Product, {std::string("loja01"), std::string("1")});
    auto db = client();
    for (auto _ : state) {
        if (state.range(0) == 1)
            db = client();
        TResultSet rows(db->Get(route));
        if (rows.Count() != 1)
            state.SkipWithError("the product was not read");
    }
}

BENCHMARK(BM_ProductRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
