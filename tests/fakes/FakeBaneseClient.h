#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

// The Banese card client of the tests: consumes the one-line request, records it and answers
// with a response file (first line: the result code at characters 19-20 and the text from
// character 25) followed by the status file. Confirmation lines ("CF...") are recorded and
// not answered.
class FakeBaneseClient {
public:
    struct Resposta {
        std::string Codigo = "00"; // empty: a first line cut before the code
        std::string Texto;
    };

    FakeBaneseClient(std::filesystem::path Req, std::filesystem::path Resp,
                     std::filesystem::path Sts);
    void Responder(Resposta R) { fRespostas.push_back(std::move(R)); }
    // One round; true when a request was consumed.
    bool Poll();
    const std::vector<std::string>& Recebidos() const { return fRecebidos; }

private:
    std::filesystem::path fReq, fResp, fSts;
    std::deque<Resposta> fRespostas;
    std::vector<std::string> fRecebidos;
};

// The TicketCar client of the tests: consumes the request, records its lines and answers with
// a response file of receipt lines (each enclosed in quotes) and then the return file.
class FakeTicketCarClient {
public:
    struct Resposta {
        int Erro = 0; // 517-000
        std::string TextoErro;
        std::vector<std::string> Linhas;
        bool SemArquivoResposta = false;
        int LinhasDeclaradas = -1; // 514-000; -1: the number of lines
    };

    FakeTicketCarClient(std::filesystem::path Req, std::filesystem::path Resp,
                        std::filesystem::path Ret);
    void Responder(Resposta R) { fRespostas.push_back(std::move(R)); }
    bool Poll();
    // Each request received, its lines joined by ";".
    const std::vector<std::string>& Recebidos() const { return fRecebidos; }

private:
    std::filesystem::path fReq, fResp, fRet;
    std::deque<Resposta> fRespostas;
    std::vector<std::string> fRecebidos;
};
