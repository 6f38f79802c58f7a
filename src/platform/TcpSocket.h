#pragma once

#include <string>

// A TCP client socket whose errors carry the numbers the TEF client programs and their
// messages use: 0 success, 10054 connection reset, 10057 not connected, 10060 time out,
// 10061 connection refused, 10040 message too long, 11001 host not found.
class TTcpSocket {
public:
    static constexpr int ErroMensagemLonga = 10040;
    static constexpr int ErroConexaoPerdida = 10054;
    static constexpr int ErroNaoConectado = 10057;
    static constexpr int ErroTempoEsgotado = 10060;
    static constexpr int ErroConexaoRecusada = 10061;
    static constexpr int ErroHostNaoEncontrado = 11001;

    TTcpSocket() = default;
    ~TTcpSocket();
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    void Connect(const std::string& Host, const std::string& Port);
    void CloseSocket();
    void SendString(const std::string& Dados);
    // Bytes up to (not including) the terminator. On a time-out the bytes already received
    // are kept for the next call. A frame longer than TamanhoMaximo fails with 10040 and is
    // dropped.
    std::string RecvTerm(const std::string& Terminador, int TimeOutMs);

    bool Conectado() const { return fFd >= 0; }
    int LastError() const { return fLastError; }
    std::string LastErrorDesc() const;
    size_t TamanhoMaximo = 1024 * 1024;

private:
    void Falha(int Codigo);
    int fFd = -1;
    int fLastError = 0;
    std::string fRecebido;
};
