#include "FakeVeSPagueServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

const std::string FakeVeSPagueServer::Terminador = "\r\n\t\t\r\n\t\t\t\r\n\t\t\r\n\t";

FakeVeSPagueServer::FakeVeSPagueServer(int Porta) {
    fEscuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int sim = 1;
    ::setsockopt(fEscuta, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = htons(static_cast<uint16_t>(Porta));
    if (::bind(fEscuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(fEscuta, 4) != 0) {
        ::close(fEscuta);
        throw std::runtime_error("FakeVeSPagueServer: cannot listen");
    }
    // With Porta 0 the kernel picks the port, so the real number has to be read back from the
    // bound socket.
    socklen_t tamanho = sizeof endereco;
    ::getsockname(fEscuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    fPorta = ntohs(endereco.sin_port);
    // Started last, once the socket and port are set. A constructor that throws earlier leaves no
    // thread to join.
    fThread = std::thread([this] { Servir(); });
}

FakeVeSPagueServer::~FakeVeSPagueServer() {
    // The flag goes first, or the join would never return. The socket is closed only after the
    // join because the thread still polls it.
    fParar = true;
    fThread.join();
    ::close(fEscuta);
}

void FakeVeSPagueServer::Adicionar(Passo P) {
    std::lock_guard<std::mutex> trava(fMutex);
    fPassos.push_back(std::move(P));
}

// Returns a copy made under the lock, so the caller can walk it while the server goes on
// recording.
std::vector<FakeVeSPagueServer::Frame> FakeVeSPagueServer::Recebidos() const {
    std::lock_guard<std::mutex> trava(fMutex);
    return fRecebidos;
}

void FakeVeSPagueServer::Servir() {
    while (!fParar) {
        pollfd p{fEscuta, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(fEscuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++fConexoes;
        Atender(fd);
        ::close(fd);
        // Counted after the close, so a test that sees the number rise knows the descriptor is
        // already closed.
        ++fFechadas;
    }
}

// Gathers one frame into Texto. False means a stop, a closed peer or a socket error; the caller
// then drops any partial text.
bool FakeVeSPagueServer::LerFrame(int Fd, std::string& Texto) {
    Texto.clear();
    for (;;) {
        if (fParar) {
            return false;
        }
        pollfd p{Fd, POLLIN, 0};
        // A frame is complete when its last line has ended and nothing more follows soon.
        const bool fimDeLinha =
            Texto.size() >= 2 && Texto.compare(Texto.size() - 2, 2, "\r\n") == 0;
        // After a line end, 30 ms of silence completes the frame, and bytes that come sooner join
        // it. In mid-line the 20 ms timeout only gives another look at fParar.
        const int pronto = ::poll(&p, 1, fimDeLinha ? 30 : 20);
        if (pronto == 0) {
            if (fimDeLinha) {
                return true;
            }
            continue;
        }
        char bloco[4096];
        const ssize_t n = ::recv(Fd, bloco, sizeof bloco, 0);
        if (n <= 0) {
            return false;
        }
        Texto.append(bloco, static_cast<size_t>(n));
    }
}

namespace {

// Splits at a quote followed by a line break, so a quoted value may itself hold line breaks. For
// a="1"\r\nb="2" the quote is found at 4, fim becomes 5 and the next field starts at 7.
FakeVeSPagueServer::Frame Interpretar(const std::string& Texto) {
    FakeVeSPagueServer::Frame campos;
    size_t inicio = 0;
    while (inicio < Texto.size()) {
        size_t fim = Texto.find("\"\r\n", inicio);
        fim = fim == std::string::npos ? Texto.size() : fim + 1;
        const std::string linha = Texto.substr(inicio, fim - inicio);
        inicio = fim + 2;
        const size_t igual = linha.find('=');
        if (igual == std::string::npos) {
            continue;
        }
        std::string valor = linha.substr(igual + 1);
        // The size check keeps a lone quote, which is both front and back, from being stripped as
        // a pair.
        if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') {
            valor = valor.substr(1, valor.size() - 2);
        }
        // A repeated key keeps its last value.
        campos[linha.substr(0, igual)] = valor;
    }
    return campos;
}

// Sends without ever blocking past a stop of the server.
void Enviar(int Fd, const std::string& Texto, const std::atomic<bool>& Parar) {
    size_t enviado = 0;
    while (enviado < Texto.size() && !Parar) {
        pollfd p{Fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT makes a large text go out in the pieces that fit, with Parar
        // checked between them.
        const ssize_t n =
            ::send(Fd, Texto.data() + enviado, Texto.size() - enviado, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        enviado += static_cast<size_t>(n);
    }
}

} // namespace

void FakeVeSPagueServer::Responder(int Fd, const Frame& Pedido, const Passo& P, bool Metade) {
    // A vector rather than a map keeps the sending order: a step that sets retorno changes its
    // value in place, and new keys go to the end.
    std::vector<std::pair<std::string, std::string>> campos;
    auto definir = [&campos](const std::string& Chave, const std::string& Valor) {
        for (auto& c : campos) {
            if (c.first == Chave) {
                c.second = Valor;
                return;
            }
        }
        campos.emplace_back(Chave, Valor);
    };
    auto pedido = [&Pedido](const std::string& Chave) {
        const auto it = Pedido.find(Chave);
        return it == Pedido.end() ? std::string() : it->second;
    };
    // Falls back to the other key when sequencial is missing or empty. If both are, the field is
    // still sent with an empty value.
    definir("sequencial", pedido("sequencial").empty() ? pedido("automacao_coleta_sequencial")
                                                       : pedido("sequencial"));
    definir("retorno", "1");
    if (!pedido("servico").empty()) {
        definir("servico", pedido("servico"));
    }
    for (const auto& c : P.Campos) {
        definir(c.first, c.second);
    }
    std::string texto;
    for (size_t i = 0; i < campos.size(); ++i) {
        texto += (i > 0 ? "\r\n" : "") + campos[i].first + "=\"" + campos[i].second + "\"";
    }
    texto += Terminador;
    // Half the text always ends before Terminador: even with empty values the two fixed fields
    // take 25 characters against its 16.
    Enviar(Fd, Metade ? texto.substr(0, texto.size() / 2) : texto, fParar);
}

void FakeVeSPagueServer::Atender(int Fd) {
    std::string frame;
    while (LerFrame(Fd, frame)) {
        const Frame pedido = Interpretar(frame);
        // A default Passo has the action Responder, which is what an empty script falls back on.
        Passo passo;
        {
            std::lock_guard<std::mutex> trava(fMutex);
            // Recorded before any answer is sent, so a client that has its answer will find the
            // request in Recebidos.
            fRecebidos.push_back(pedido);
            if (!fPassos.empty()) {
                passo = fPassos.front();
                fPassos.pop_front();
            }
        }
        switch (passo.A) {
        case Acao::Responder:
            Responder(Fd, pedido, passo, false);
            break;
        case Acao::ResponderEFechar:
            Responder(Fd, pedido, passo, false);
            return;
        case Acao::Fechar:
            return;
        case Acao::Atrasar:
            // This sleep does not look at fParar, so the destructor's join waits for it to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(passo.AtrasoMs));
            Responder(Fd, pedido, passo, false);
            break;
        case Acao::Cortar:
            Responder(Fd, pedido, passo, true);
            return;
        case Acao::Longo:
            // 2 MiB with neither a closing quote nor Terminador. The connection stays open and the
            // loop goes back to reading.
            Enviar(Fd, "mensagem=\"" + std::string(2 * 1024 * 1024, 'X'), fParar);
            break;
        case Acao::Calar:
            break;
        }
    }
}
