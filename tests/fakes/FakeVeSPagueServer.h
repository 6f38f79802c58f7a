#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The V&SPague client program of the tests: a loopback TCP server that reads the frames the
// provider sends and answers each with the next scripted step. An answer carries by default
// retorno 1 and the request's sequencial and servico; the step's fields are added or replace
// them. When the script is empty every frame gets the default answer.
class FakeVeSPagueServer {
public:
    enum class Acao {
        Responder,
        ResponderEFechar, // answers, then drops the connection
        Fechar,           // drops the connection instead of answering
        Atrasar,          // answers after AtrasoMs
        Cortar,           // half an answer, then drops the connection
        Longo,            // an answer that never ends, longer than any frame
        Calar,            // keeps the connection and never answers
    };
    struct Passo {
        Acao A = Acao::Responder;
        std::vector<std::pair<std::string, std::string>> Campos;
        int AtrasoMs = 0;
    };
    using Frame = std::map<std::string, std::string>;

    // Port 0 takes a free one.
    explicit FakeVeSPagueServer(int Porta = 0);
    ~FakeVeSPagueServer();
    FakeVeSPagueServer(const FakeVeSPagueServer&) = delete;
    FakeVeSPagueServer& operator=(const FakeVeSPagueServer&) = delete;

    int Porta() const { return fPorta; }
    void Adicionar(Passo P);
    std::vector<Frame> Recebidos() const;
    int Conexoes() const { return fConexoes; }
    // Connections the server has closed.
    int Fechadas() const { return fFechadas; }

    static const std::string Terminador;

private:
    void Servir();
    void Atender(int Fd);
    bool LerFrame(int Fd, std::string& Texto);
    void Responder(int Fd, const Frame& Pedido, const Passo& P, bool Metade);

    int fEscuta = -1;
    int fPorta = 0;
    std::atomic<bool> fParar{false};
    std::atomic<int> fConexoes{0};
    std::atomic<int> fFechadas{0};
    mutable std::mutex fMutex;
    std::deque<Passo> fPassos;
    std::vector<Frame> fRecebidos;
    std::thread fThread;
};
