#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// A TEF client program of our own for the exchange-file providers: it watches the request
// file, consumes it and answers with a status file and, for the operations that read one, a
// response file, following a script of one directive per line:
//
//   <HEADER> <action> [key=value ...]
//
// actions: ok (approve), refuse, wrongid (status file of another request), silent (no
// answer), partial (a response still being written: first without its trailer, complete on
// the next poll), badresp (a response of another request first, the right one next).
// keys: delay (ms between the status and the response: the client is still working), nsu,
// rede, status, valor (field 003 approved, the request's by default), lines (receipt lines, default
// 3, 0 when refusing), operador (text 030), cliente (text 031), autenticacao (032). Requests
// without a directive of their header are approved. Every request received is appended to the log
// as one line: the header, then each "key = value" line, split by ";", and for a request answered
// with a response "NSU:" and the NSU it got.
class FakeTefClient {
public:
    struct Pastas {
        std::filesystem::path Req, Resp, Sts;
    };

    FakeTefClient(Pastas Arquivos, std::filesystem::path Roteiro, std::filesystem::path Log);

    // One round: finishes an answer in two steps, or answers a new request. Returns true
    // when it did something.
    bool Poll();

    // Requests received, as the log holds them.
    const std::vector<std::string>& Recebidos() const { return fRecebidos; }
    // Requests seen under the request name without their trailer (never expected).
    int RequisicoesIncompletas() const { return fIncompletas; }

    static std::vector<std::string> LerLog(const std::filesystem::path& Log);

private:
    struct Diretiva {
        std::string Header, Acao;
        std::map<std::string, std::string> Chaves;
    };
    Diretiva ProximaDiretiva(const std::string& Header);
    void CarregarRoteiro();
    std::string MontarResposta(const std::map<std::string, std::string>& Pedido, const Diretiva& D,
                               int Id, const std::string& NSU, bool ComTrailer) const;
    // 500000 + the request's ID, or the next number no earlier approval got.
    std::string NovoNSU(int Id);
    void Escrever(const std::filesystem::path& Arquivo, const std::string& Texto,
                  bool Atomico) const;

    Pastas fArquivos;
    std::filesystem::path fRoteiro, fLog;
    std::deque<Diretiva> fDiretivas;
    bool fRoteiroLido = false;
    std::string fRespostaPendente;
    // Rounds to let pass before the second step, so that the first one is seen.
    int fRodadasAteCompletar = 0;
    std::chrono::steady_clock::time_point fCompletarEm{};
    std::vector<std::string> fRecebidos;
    int fIncompletas = 0;
    std::set<int> fNSUsDados;
};
