/*
 * Writes a document through WriteWholeFile in blocks of 64 KiB and turns a non-zero result into
 * EInOutError. The step observer is one pointer shared by the whole process: the Watch callback
 * translates each reported step into its Portuguese name and passes it on while an observer is
 * set.
 */
#include "nfe/IpeDFeArquivo.h"

#include "platform/Exceptions.h"
#include "platform/WholeFile.h"

#include <sys/stat.h>

#include <cstring>

namespace {

TPassoGravacao passoGravacao = nullptr;

void Passo(const char* nome) {
    if (passoGravacao != nullptr)
        passoGravacao(nome);
}

[[noreturn]] void Falhar(const std::string& arquivo, int erro) {
    throw EInOutError("Não foi possível gravar o arquivo: " + arquivo + " (" + std::strerror(erro) +
                      ")");
}

} // namespace

void SetPassoGravacao(TPassoGravacao passo) {
    passoGravacao = passo;
}

void GravarArquivoSemPerda(const std::string& arquivo, const std::string& bytes) {
    // The file gets the permissions a newly created one would have, not the unique file's 0600.
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    TWholeFileOptions opcoes;
    // umask can only be read by setting it, hence the set and restore above. A mask of 022 gives
    // mode 0644.
    opcoes.Mode = 0666 & ~mascara;
    opcoes.BlockSize = 64 * 1024;
    opcoes.Watch = [](TWholeFileStep passo, const std::string&) {
        switch (passo) {
        case TWholeFileStep::Created:
            return Passo("criado");
        case TWholeFileStep::Written:
            return Passo("gravando");
        case TWholeFileStep::Synced:
            return Passo("sincronizado");
        case TWholeFileStep::Renamed:
            return Passo("renomeado");
        }
    };
    const int erro = WriteWholeFile(arquivo, bytes, opcoes);
    if (erro != 0)
        Falhar(arquivo, erro);
}
