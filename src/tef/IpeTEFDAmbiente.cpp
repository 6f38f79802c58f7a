#include "IpeTEFDAmbiente.h"

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

void TIpeTEFDAmbiente::Sleep(int Milisegundos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milisegundos));
}

bool TIpeTEFDAmbiente::IniciarPrograma(const std::filesystem::path& Programa,
                                       const std::vector<std::string>& Argumentos) {
    const int pid = IniciarProcesso(Programa, Argumentos);
    if (pid <= 0) {
        return false;
    }
    // The client program outlives the wait; its exit status is collected so that it does not
    // stay behind as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

int IniciarProcesso(const std::filesystem::path& Programa,
                    const std::vector<std::string>& Argumentos) {
    std::vector<std::string> textos;
    textos.push_back(Programa.string());
    textos.insert(textos.end(), Argumentos.begin(), Argumentos.end());
    std::vector<char*> argv;
    for (auto& texto : textos) {
        argv.push_back(texto.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, textos.front().c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}
