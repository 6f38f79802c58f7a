/*
 * Gives the waiting and program start that the card code relies on. A wait for a file first tries
 * Linux folder notifications and falls back to a plain sleep of the same length when these can't
 * be set up, so the caller's pause is kept either way. Starting a program spawns it without
 * waiting for its end, and a detached thread collects its exit status.
 */
#include "IpeTEFDAmbiente.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif
#include <sys/wait.h>
#include <thread>

extern char** environ;

void TIpeTEFDAmbiente::Sleep(int Milisegundos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milisegundos));
}

void TIpeTEFDAmbiente::AguardarArquivo(const std::filesystem::path& /*Arquivo*/, int Milisegundos) {
    Sleep(Milisegundos);
}

void TIpeTEFDAmbienteSistema::AguardarArquivo(const std::filesystem::path& Arquivo,
                                              int Milisegundos) {
    if (!AguardarEventoArquivo(Arquivo, Milisegundos)) {
        Sleep(Milisegundos);
    }
}

// True means the wait took place, whether the file appeared or the time ran out; false means no
// waiting was done and the caller must sleep itself.
bool AguardarEventoArquivo(const std::filesystem::path& Arquivo, int Milisegundos) {
#if defined(__linux__)
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The folder is watched because the file may not exist yet; a bare file name means the current
    // folder.
    const std::string pasta = Arquivo.parent_path().empty() ? "." : Arquivo.parent_path().string();
    if (inotify_add_watch(fd, pasta.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return false;
    }
    const std::string nome = Arquivo.filename().string();
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milisegundos);
    bool visto = false;
    while (!visto) {
        // Recomputed each round so that events for other files don't extend the wait: with 250 ms
        // asked and one such event at 100 ms, the next poll gets at most 150.
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                               fim - std::chrono::steady_clock::now())
                               .count();
        pollfd espera{fd, POLLIN, 0};
        if (resta <= 0 || ::poll(&espera, 1, static_cast<int>(resta)) <= 0) {
            break;
        }
        alignas(inotify_event) char eventos[4096];
        const ssize_t lidos = ::read(fd, eventos, sizeof eventos);
        for (ssize_t i = 0; i < lidos;) {
            inotify_event evento{};
            std::memcpy(&evento, eventos + i, sizeof evento);
            const char* nomeEvento = eventos + i + sizeof(inotify_event);
            visto = visto || (evento.len > 0 && nome == nomeEvento);
            // Records vary in length: a 16-byte header with a name field padded to 16 advances 32
            // bytes.
            i += static_cast<ssize_t>(sizeof(inotify_event) + evento.len);
        }
    }
    ::close(fd);
    return true;
#else
    (void)Arquivo;
    (void)Milisegundos;
    return false;
#endif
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
    // These pointers refer into textos, which must not change until the spawn returns.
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
