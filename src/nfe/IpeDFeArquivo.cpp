#include "nfe/IpeDFeArquivo.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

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

bool GravarTudo(int fd, const std::string& bytes) {
    constexpr size_t kBloco = 64 * 1024;
    for (size_t feito = 0; feito < bytes.size();) {
        const size_t tamanho = std::min(kBloco, bytes.size() - feito);
        const ssize_t escrito = ::write(fd, bytes.data() + feito, tamanho);
        if (escrito < 0 && errno == EINTR)
            continue;
        if (escrito <= 0)
            return false;
        feito += static_cast<size_t>(escrito);
        Passo("gravando");
    }
    return true;
}

void SincronizarPasta(const std::filesystem::path& pasta) {
    const int fd = ::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SetPassoGravacao(TPassoGravacao passo) {
    passoGravacao = passo;
}

void GravarArquivoSemPerda(const std::string& arquivo, const std::string& bytes) {
    const std::filesystem::path destino(arquivo);
    std::string modelo = arquivo + ".XXXXXX";
    std::vector<char> nome(modelo.begin(), modelo.end());
    nome.push_back('\0');
    const int fd = ::mkstemp(nome.data());
    if (fd < 0)
        Falhar(arquivo, errno);
    const std::string temporario(nome.data());
    Passo("criado");
    // The file gets the permissions a newly created one would have, not mkstemp's 0600.
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    int erro = 0;
    if (!GravarTudo(fd, bytes) || ::fchmod(fd, 0666 & ~mascara) != 0 || ::fsync(fd) != 0)
        erro = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && erro == 0)
        erro = errno;
    if (erro == 0) {
        Passo("sincronizado");
        if (std::rename(temporario.c_str(), arquivo.c_str()) != 0)
            erro = errno;
    }
    if (erro != 0) {
        ::unlink(temporario.c_str());
        Falhar(arquivo, erro);
    }
    Passo("renomeado");
    SincronizarPasta(destino.parent_path());
}
