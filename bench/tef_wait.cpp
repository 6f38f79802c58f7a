// The cost of waiting for a TEF client program: a 10-second status wait with no client
// answering, once with the kernel's file events (inotify) and once with the plain sleep steps
// as fallback. The wait sleeps, so its CPU time must stay far below 1 % of a core
// ("cpu_percent"), whatever the step. Also: reading a response file of 60,000 lines, which
// must take time in proportion to its lines.
#include "IpeTEFD.h"
#include "IpeTEFDClass.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

double TempoCPU() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

fs::path PastaTemporaria() {
    std::string modelo = (fs::temp_directory_path() / "tef_wait_XXXXXX").string();
    return mkdtemp(modelo.data());
}

void Conectar(TIpeTEFD& tef) {
    tef.OnExibeMsg = [](TIpeTEFDOperacaoMensagem, const std::string&, TModalResult&) {};
    tef.OnComandaECF = [](TIpeTEFDOperacaoECF, TIpeTEFDResp&, int& r) { r = 1; };
    tef.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, double, int& r) {
        r = 1;
    };
    tef.OnComandaECFImprimeVia = [](TIpeTEFDTipoRelatorio, int, const std::vector<std::string>&,
                                    int& r) { r = 1; };
    tef.OnInfoECF = [](TIpeTEFDInfoECF, std::string& r) { r.assign(1, 'L'); };
}

// range(0): EsperaSleep in ms; range(1): 1 waits through file events, 0 sleeps the steps.
void EsperaDeStatusSemCliente(benchmark::State& state) {
    const fs::path raiz = PastaTemporaria();
    SetDriveRoot('C', raiz);
    fs::create_directories(NativePath(R"(C:\TEF_DIAL\req)"));
    fs::create_directories(NativePath(R"(C:\TEF_DIAL\resp)"));
    for (auto _ : state) {
        TIpeTEFD tef;
        if (state.range(1) == 0) {
            tef.SetAmbiente(std::make_shared<TIpeTEFDAmbiente>());
        }
        tef.SetEsperaSleep(static_cast<int>(state.range(0)));
        tef.SetEsperaSTS(10);
        tef.SetPathBackup((raiz / "backup").string());
        tef.TEFDial()->AutoAtivarGP = false;
        Conectar(tef);
        const double cpu = TempoCPU();
        const auto real = std::chrono::steady_clock::now();
        // The check of the client program waits EsperaSTS seconds and finds none.
        tef.Inicializar(gpTefDial);
        const double cpuMs = (TempoCPU() - cpu) * 1000.0;
        const double realMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - real)
                .count();
        state.counters["cpu_ms_da_espera"] = cpuMs;
        state.counters["cpu_percent"] = 100.0 * cpuMs / realMs;
    }
    SetDriveRoot('C', {});
    fs::remove_all(raiz);
}

void LeituraResposta60000Linhas(benchmark::State& state) {
    const fs::path raiz = PastaTemporaria();
    const fs::path arquivo = raiz / "intpos.001";
    std::vector<std::string> linhas;
    for (int campo = 100; campo < 100 + state.range(0) / 1000; ++campo) {
        for (int seq = 0; seq < 1000; ++seq) {
            linhas.push_back(
                ChaveTEF(static_cast<std::int16_t>(campo), static_cast<std::int16_t>(seq)) +
                " = X");
        }
    }
    std::shuffle(linhas.begin(), linhas.end(), std::mt19937(7));
    {
        std::ofstream saida(arquivo, std::ios::binary);
        for (const auto& linha : linhas) {
            saida << linha << "\r\n";
        }
    }
    for (auto _ : state) {
        TIpeTEFDRespTXT resp;
        resp.LeArquivo(arquivo.string());
        benchmark::DoNotOptimize(resp.Conteudo().Count());
    }
    state.SetComplexityN(state.range(0));
    fs::remove_all(raiz);
}

} // namespace

BENCHMARK(EsperaDeStatusSemCliente)
    ->Args({250, 1})
    ->Args({250, 0})
    ->Args({10, 1})
    ->Args({10, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(LeituraResposta60000Linhas)
    ->RangeMultiplier(2)
    ->Range(7500, 60000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
