/*
 * Keeps one blocking TCP connection at a time and reports failures as stored numbers rather than
 * by return value or exception. Connecting, sending and receiving each finish by recording an
 * outcome through Falha, zero for success, so a caller must read LastError before its next call
 * overwrites it. Connecting drops the former descriptor and buffered bytes first. Sends go
 * straight to the descriptor, while receives gather bytes in fRecebido and cut frames out of it. A
 * failed send or receive leaves the descriptor open, so Conectado stays true until CloseSocket.
 */
#include "TcpSocket.h"

#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int CodigoDeErrno(int Erro) {
    switch (Erro) {
    case ECONNREFUSED:
        return TTcpSocket::ErroConexaoRecusada;
    case ETIMEDOUT:
        return TTcpSocket::ErroTempoEsgotado;
    case ECONNRESET:
    case EPIPE:
        return TTcpSocket::ErroConexaoPerdida;
    case ENOTCONN:
        return TTcpSocket::ErroNaoConectado;
    default:
        // Other errno values are moved up by 10000, so 13 becomes 10013; LastErrorDesc describes
        // such codes as a plain "Socket error".
        return 10000 + Erro;
    }
}

} // namespace

TTcpSocket::~TTcpSocket() {
    CloseSocket();
}

void TTcpSocket::Falha(int Codigo) {
    fLastError = Codigo;
}

void TTcpSocket::CloseSocket() {
    if (fFd >= 0) {
        ::close(fFd);
        fFd = -1;
    }
    // Bytes of the old connection would otherwise be read as the start of a frame on the next one.
    fRecebido.clear();
    fLastError = 0;
}

void TTcpSocket::Connect(const std::string& Host, const std::string& Port) {
    CloseSocket();
    addrinfo dicas{};
    dicas.ai_family = AF_UNSPEC;
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* enderecos = nullptr;
    if (::getaddrinfo(Host.c_str(), Port.c_str(), &dicas, &enderecos) != 0) {
        Falha(ErroHostNaoEncontrado);
        return;
    }
    int erro = ErroConexaoRecusada;
    // Addresses are tried in the resolver's order until one connects. Each failure overwrites
    // erro, so when all fail the caller sees the reason of the last one.
    for (addrinfo* a = enderecos; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            erro = CodigoDeErrno(errno);
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            fFd = fd;
            erro = 0;
            break;
        }
        erro = CodigoDeErrno(errno);
        ::close(fd);
    }
    ::freeaddrinfo(enderecos);
    Falha(erro);
}

void TTcpSocket::SendString(const std::string& Dados) {
    if (fFd < 0) {
        Falha(ErroNaoConectado);
        return;
    }
    // A peer that closed the connection shows as readable with nothing to read.
    pollfd p{fFd, POLLIN, 0};
    // The zero time-out makes this a look, not a wait. The byte is only peeked at, so an early
    // reply stays in the socket for RecvTerm.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char c;
        const ssize_t n = ::recv(fFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            Falha(ErroConexaoPerdida);
            return;
        }
    }
    size_t enviado = 0;
    // One send may take only part of the data, so enviado marks where to go on. MSG_NOSIGNAL turns
    // a broken connection into EPIPE instead of a signal that would end the process.
    while (enviado < Dados.size()) {
        const ssize_t n = ::send(fFd, Dados.data() + enviado, Dados.size() - enviado, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Falha(CodigoDeErrno(errno));
            return;
        }
        enviado += static_cast<size_t>(n);
    }
    Falha(0);
}

std::string TTcpSocket::RecvTerm(const std::string& Terminador, int TimeOutMs) {
    if (fFd < 0) {
        Falha(ErroNaoConectado);
        return {};
    }
    // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOutMs);
    for (;;) {
        // The buffer is searched before the socket is read, because one read can bring several
        // frames. With terminator ";" and "A;B;" buffered, this call returns "A" and the next
        // returns "B" without waiting.
        const size_t fim = fRecebido.find(Terminador);
        if (fim != std::string::npos) {
            std::string frame = fRecebido.substr(0, fim);
            fRecebido.erase(0, fim + Terminador.size());
            Falha(0);
            return frame;
        }
        // Checked before each read, so the buffer never holds more than TamanhoMaximo plus one
        // block.
        if (fRecebido.size() > TamanhoMaximo) {
            fRecebido.clear();
            Falha(ErroMensagemLonga);
            return {};
        }
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                               limite - std::chrono::steady_clock::now())
                               .count();
        // The cast drops fractions, so less than a millisecond left counts as expired.
        if (resta <= 0) {
            Falha(ErroTempoEsgotado);
            return {};
        }
        pollfd p{fFd, POLLIN, 0};
        const int pronto = ::poll(&p, 1, static_cast<int>(resta));
        if (pronto < 0 && errno == EINTR) {
            continue;
        }
        if (pronto <= 0) {
            continue;
        }
        char bloco[4096];
        const ssize_t n = ::recv(fFd, bloco, sizeof bloco, 0);
        if (n == 0) {
            // The peer closed the connection, possibly in the middle of a frame.
            fRecebido.clear();
            Falha(ErroConexaoPerdida);
            return {};
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            fRecebido.clear();
            Falha(CodigoDeErrno(errno));
            return {};
        }
        fRecebido.append(bloco, static_cast<size_t>(n));
    }
}

std::string TTcpSocket::LastErrorDesc() const {
    switch (fLastError) {
    case 0:
        return "";
    case ErroMensagemLonga:
        return "Message too long";
    case ErroConexaoPerdida:
        return "Connection reset by peer";
    case ErroNaoConectado:
        return "Socket is not connected";
    case ErroTempoEsgotado:
        return "Connection timed out";
    case ErroConexaoRecusada:
        return "Connection refused";
    case ErroHostNaoEncontrado:
        return "Host not found";
    default:
        return "Socket error";
    }
}
