// The TEF clients' response files: any bytes in a response file are read into the response's
// properties or raise one of the TEF errors.

#include "platform/Exceptions.h"
#include "tef/IpeTEFDClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& ArquivoResposta() {
    static const std::string caminho = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_tef_" +
               std::to_string(getpid()) + ".001";
    }();
    return caminho;
}

void Gravar(const std::string& caminho, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& caminho = ArquivoResposta();
    Gravar(caminho, data, size);
    TIpeTEFDRespTXT resposta;
    try {
        resposta.LeArquivo(caminho);
        (void)resposta.TransacaoAprovada();
        (void)resposta.Conteudo().Texto();
        for (int i = 0; i < resposta.Conteudo().Count(); ++i)
            (void)resposta.Conteudo().GetLinha(i).Chave();
    } catch (const Exception&) {
    }
    std::remove(caminho.c_str());
    return 0;
}
