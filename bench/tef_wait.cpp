// CPU time of a 10-second status wait with no client program answering: the wait sleeps in
// steps of EsperaSleep, so the CPU time must stay near zero while the real time is 10 s.
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

double TempoCPU() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void EsperaDeStatusSemCliente(benchmark::State& state) {
    std::string modelo = (fs::temp_directory_path() / "tef_wait_XXXXXX").string();
    const fs::path raiz = mkdtemp(modelo.data());
    SetDriveRoot('C', raiz);
    fs::create_directories(NativePath(R"(C:\TEF_DIAL\req)"));
    for (auto _ : state) {
        TIpeTEFD tef;
        tef.SetEsperaSleep(static_cast<int>(state.range(0)));
        tef.SetEsperaSTS(10);
        tef.SetPathBackup((raiz / "backup").string());
        tef.TEFDial()->AutoAtivarGP = false;
        tef.OnExibeMsg = [](TIpeTEFDOperacaoMensagem, const std::string&, TModalResult&) {};
        tef.OnComandaECF = [](TIpeTEFDOperacaoECF, TIpeTEFDResp&, int& r) { r = 1; };
        tef.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, double, int& r) {
            r = 1;
        };
        tef.OnComandaECFImprimeVia = [](TIpeTEFDTipoRelatorio, int, const std::vector<std::string>&,
                                        int& r) { r = 1; };
        tef.OnInfoECF = [](TIpeTEFDInfoECF, std::string& r) { r.assign(1, 'L'); };
        const double cpu = TempoCPU();
        // The check of the client program waits EsperaSTS seconds and finds none.
        tef.Inicializar(gpTefDial);
        state.counters["cpu_ms_da_espera"] = (TempoCPU() - cpu) * 1000.0;
    }
    SetDriveRoot('C', {});
    fs::remove_all(raiz);
}

} // namespace

BENCHMARK(EsperaDeStatusSemCliente)
    ->Arg(250)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
