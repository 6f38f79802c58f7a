// The fake TEF client as a program: answers the exchange files of one provider until the
// stop file appears or it is killed.
//
//   tef_fake_client --req F --resp F --sts F --script F [--log F] [--stop F]
//
// Started without arguments it reads them, one per line, from "<its own path>.args", so it
// can stand for a provider's client program started by the component.
#include "FakeTefClient.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    if (argumentos.empty()) {
        const std::string nomeArgs = std::string(argv[0]) + ".args";
        std::ifstream arquivo(nomeArgs);
        for (std::string linha; std::getline(arquivo, linha);) {
            if (!linha.empty()) {
                argumentos.push_back(linha);
            }
        }
    }
    std::map<std::string, std::string> opcoes;
    for (size_t i = 0; i + 1 < argumentos.size(); i += 2) {
        opcoes[argumentos[i]] = argumentos[i + 1];
    }
    FakeTefClient cliente({opcoes["--req"], opcoes["--resp"], opcoes["--sts"]}, opcoes["--script"],
                          opcoes["--log"]);
    const std::filesystem::path parar = opcoes["--stop"];
    const std::filesystem::path pasta = std::filesystem::path(opcoes["--req"]).parent_path();
    // Ends with its folders: a client left behind by a test that failed does not linger.
    while ((parar.empty() || !std::filesystem::exists(parar)) && std::filesystem::exists(pasta)) {
        bool atendeu = false;
        try {
            atendeu = cliente.Poll();
        } catch (const std::exception&) {
        }
        if (!atendeu) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return 0;
}
