/*
 * Both clients play the far end of a file exchange, one round for each Poll: a request file that
 * exists is read, deleted and recorded, the oldest queued answer is taken, and the answer files
 * are written. When the queue is empty a default answer is used, so a test queues only the answers
 * it cares about. The status or return file is written last, once any response file is already in
 * place.
 */
#include "FakeBaneseClient.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Ler(const fs::path& Arquivo) {
    std::ifstream entrada(Arquivo, std::ios::binary);
    std::stringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

void Escrever(const fs::path& Arquivo, const std::string& Texto) {
    // The stream is a temporary that closes at the end of its statement, so the rename gives the
    // final name to a finished file.
    const fs::path temporario = Arquivo.string() + ".part";
    std::ofstream(temporario, std::ios::binary | std::ios::trunc) << Texto;
    fs::rename(temporario, Arquivo);
}

std::vector<std::string> Linhas(const std::string& Texto) {
    std::vector<std::string> linhas;
    std::stringstream entrada(Texto);
    std::string linha;
    while (std::getline(entrada, linha)) {
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        linhas.push_back(linha);
    }
    return linhas;
}

} // namespace

FakeBaneseClient::FakeBaneseClient(fs::path Req, fs::path Resp, fs::path Sts)
    : fReq(std::move(Req)), fResp(std::move(Resp)), fSts(std::move(Sts)) {}

bool FakeBaneseClient::Poll() {
    if (!fs::exists(fReq)) {
        return false;
    }
    const std::string pedido = Ler(fReq);
    fs::remove(fReq);
    fRecebidos.push_back(pedido);
    // Returning here keeps the queued answers for the requests that follow: a confirmation uses
    // none up.
    if (pedido.rfind("CF", 0) == 0) {
        return true;
    }
    Resposta r = fRespostas.empty() ? Resposta{} : fRespostas.front();
    if (!fRespostas.empty()) {
        fRespostas.pop_front();
    }
    std::string primeira = "BANESE-RESPOSTA-01";
    // The fixed prefix has 18 characters, so Codigo lands at 19-20, the four zeros at 21-24 and
    // Texto from 25. Codigo "00" with Texto "OK" gives BANESE-RESPOSTA-01000000OK.
    if (!r.Codigo.empty()) {
        primeira += r.Codigo + "0000" + r.Texto;
    }
    Escrever(fResp, primeira + "\r\nsegunda linha\r\n");
    Escrever(fSts, "OK\r\n");
    return true;
}

FakeTicketCarClient::FakeTicketCarClient(fs::path Req, fs::path Resp, fs::path Ret)
    : fReq(std::move(Req)), fResp(std::move(Resp)), fRet(std::move(Ret)) {}

bool FakeTicketCarClient::Poll() {
    if (!fs::exists(fReq)) {
        return false;
    }
    std::string recebido;
    for (const auto& linha : Linhas(Ler(fReq))) {
        recebido += (recebido.empty() ? "" : ";") + linha;
    }
    fs::remove(fReq);
    fRecebidos.push_back(recebido);
    Resposta r = fRespostas.empty() ? Resposta{} : fRespostas.front();
    if (!fRespostas.empty()) {
        fRespostas.pop_front();
    }
    if (!r.SemArquivoResposta) {
        // A declared count of 3 with a single entry in Linhas writes 514-000 = 3 and then only
        // 515-001, so a test can make the two disagree.
        std::string texto =
            "514-000 = " +
            std::to_string(r.LinhasDeclaradas >= 0 ? r.LinhasDeclaradas
                                                   : static_cast<int>(r.Linhas.size())) +
            "\r\n";
        for (size_t i = 0; i < r.Linhas.size(); ++i) {
            char chave[32];
            std::snprintf(chave, sizeof chave, "515-%03d", static_cast<int>(i + 1));
            texto += std::string(chave) + " = \"" + r.Linhas[i] + "\"\r\n";
        }
        Escrever(fResp, texto);
    }
    Escrever(fRet, "517-000 = " + std::to_string(r.Erro) + "\r\n517-001 = " + r.TextoErro + "\r\n");
    return true;
}
