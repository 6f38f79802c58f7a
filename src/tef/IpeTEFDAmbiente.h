#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What the TEF component needs from the machine and the user interface around it: sleeping
// between the checks of a wait, processing pending window messages, blocking the operator's
// input, bringing the application back to the front and starting a client program. The
// default implementation sleeps for real and has no user interface; the Qt side supplies its
// own, tests a fake that moves a settable clock instead of sleeping.
class TIpeTEFDAmbiente {
public:
    virtual ~TIpeTEFDAmbiente() = default;

    virtual void Sleep(int Milisegundos);
    // One step of waiting for a file: at most Milisegundos, ending early when the file is
    // created, replaced or written. This one sleeps the whole step.
    virtual void AguardarArquivo(const std::filesystem::path& Arquivo, int Milisegundos);
    virtual void ProcessarMensagens() {}
    // The operating system's input block; false when the platform has none (nothing blocked).
    virtual bool BloquearEntrada(bool /*Bloqueia*/) { return false; }
    virtual void RemoverMensagensTeclado() {}
    virtual void TrazerAplicacaoParaFrente() {}
    // Starts the program without waiting for it and without a shell; false when it could
    // not be started.
    virtual bool IniciarPrograma(const std::filesystem::path& Programa,
                                 const std::vector<std::string>& Argumentos = {});
};

// The machine's own environment: waits for files through the kernel's file events (inotify)
// where the platform has them, sleeping the step as fallback.
class TIpeTEFDAmbienteSistema : public TIpeTEFDAmbiente {
public:
    void AguardarArquivo(const std::filesystem::path& Arquivo, int Milisegundos) override;
};

// Waits at most Milisegundos for the file to be created, moved into place or written, by the
// kernel's file events. False when the platform or its folder offers none (nothing waited).
bool AguardarEventoArquivo(const std::filesystem::path& Arquivo, int Milisegundos);

// Starts a program from its path and arguments (posix_spawn, no shell). Returns the process
// id, or -1 when it could not be started.
int IniciarProcesso(const std::filesystem::path& Programa,
                    const std::vector<std::string>& Argumentos);
