// The DPOS client library of the tests: a shared library exporting the library's functions.
// A script given through FakeCliDTEF_Roteiro decides what they do, one directive per line:
//
//   pasta <prefix>          where receipt files are written (the provider's ArqResp)
//   terminal <number>       extension of the receipt files
//   resultado <function> <n>   what that function returns (default 0)
//   comprovante <text>      receipt written as <prefix><control number>.<terminal>
//   ultimo <text>           receipt written as <prefix>ULTIMO.PRN by the reprint
//   log <text> / logestendido <text>   the logs of the last transaction
//   logcheio                the (not extended) log fills the whole buffer
//   cancelamento <text>     what the cancellation writes as control number
//
// Texts take "\n" and "\xHH" escapes. Every call is recorded as one line, read back with
// FakeCliDTEF_Registro.
#include "RoteiroBiblioteca.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Holds both what the script sets and the record of calls, so one assignment resets everything.
// The flags are kept apart from the texts because an empty receipt text is still a receipt: it
// writes an empty file, while no directive writes none.
struct Estado {
    std::string Pasta, Terminal, Comprovante, Ultimo, Log, LogEstendido, Cancelamento = "123456";
    bool ComComprovante = false, ComUltimo = false, LogCheio = false;
    std::map<std::string, int> Resultados;
    std::string Registro;
};

// The static inside the function is built at its first use and shared by all the exported
// functions, which have no object of their own to keep state in.
Estado& E() {
    static Estado estado;
    return estado;
}

std::string Desescapar(const std::string& Texto) {
    return RoteiroBiblioteca::Desescapar(Texto, "\r\n");
}

// The call is recorded before its result is looked up, so a call scripted to fail shows in the
// record too. Without arguments the line is the bare name, with no trailing blank.
int Chamada(const std::string& Funcao, const std::string& Argumentos) {
    E().Registro += Funcao + (Argumentos.empty() ? "" : " " + Argumentos) + "\n";
    const auto it = E().Resultados.find(Funcao);
    return it == E().Resultados.end() ? 0 : it->second;
}

using RoteiroBiblioteca::T;

// The prefix is joined as it stands, so a folder needs its trailing separator: pasta "/tmp/x/",
// terminal "001" and control number "000123" give /tmp/x/000123.001.
void EscreverComprovante(const std::string& Controle) {
    if (E().ComComprovante) {
        std::ofstream(E().Pasta + Controle + "." + E().Terminal, std::ios::binary)
            << E().Comprovante;
    }
}

// Shared by the payment functions. The receipt is written only for result 0, so a refused payment
// leaves no file behind.
int Transacao(const char* Nome, const char* Valor, const char* Documento, const char* Controle) {
    const int r = Chamada(Nome, "valor=" + T(Valor) + " documento=" + T(Documento) +
                                    " controle=" + T(Controle));
    if (r == 0) {
        EscreverComprovante(T(Controle));
    }
    return r;
}

} // namespace

// The C linkage keeps the names unmangled, so they can be looked up by their plain name; the
// visibility attribute keeps them exported even in a build that hides symbols by default.
#define EXPORTA extern "C" __attribute__((visibility("default")))

EXPORTA void FakeCliDTEF_Roteiro(const char* Texto) {
    // This clears the record along with the old script, so a test must read the record before it
    // loads another script.
    E() = Estado();
    std::istringstream entrada(Texto);
    std::string linha;
    while (std::getline(entrada, linha)) {
        const size_t espaco = linha.find(' ');
        // For a line without a blank, espaco is npos and substr takes the whole line, which is how
        // "logcheio" is recognised.
        const std::string chave = linha.substr(0, espaco);
        const std::string resto =
            espaco == std::string::npos ? "" : Desescapar(linha.substr(espaco + 1));
        if (chave == "pasta") {
            E().Pasta = resto;
        } else if (chave == "terminal") {
            E().Terminal = resto;
        } else if (chave == "resultado") {
            const size_t s = resto.find(' ');
            // The key must be the exported function's name exactly as passed to Chamada.
            // "TransacaoCheque 5" makes that function return 5. Without a number, s + 1 wraps
            // round to 0 and atoi reads the name itself, which gives 0.
            E().Resultados[resto.substr(0, s)] = std::atoi(resto.substr(s + 1).c_str());
        } else if (chave == "comprovante") {
            E().Comprovante = resto;
            E().ComComprovante = true;
        } else if (chave == "ultimo") {
            E().Ultimo = resto;
            E().ComUltimo = true;
        } else if (chave == "log") {
            E().Log = resto;
        } else if (chave == "logestendido") {
            E().LogEstendido = resto;
        } else if (chave == "logcheio") {
            E().LogCheio = true;
        } else if (chave == "cancelamento") {
            E().Cancelamento = resto;
        }
    }
}

// The pointer leads into the live record: a later recorded call or a new script can invalidate it,
// so the caller must copy the text first.
EXPORTA const char* FakeCliDTEF_Registro() {
    return E().Registro.c_str();
}

EXPORTA std::int32_t IdentificacaoAutomacaoComercial(const char* Nome, const char* Versao,
                                                     const char* Capacidades) {
    return Chamada("IdentificacaoAutomacaoComercial",
                   T(Nome) + " " + T(Versao) + " " + T(Capacidades));
}
EXPORTA std::int32_t TransacaoResgatePremio(const char* Documento, const char* Controle) {
    return Chamada("TransacaoResgatePremio", T(Documento) + " " + T(Controle));
}
// The four unnamed parameters are accepted to match the signature and do not appear in the record.
EXPORTA std::int32_t TransacaoCheque(const char* Valor, const char* Documento, const char* Controle,
                                     const char*, const char*, const char*, const char*) {
    return Transacao("TransacaoCheque", Valor, Documento, Controle);
}
EXPORTA std::int32_t TransacaoCartaoCredito(const char* V, const char* D, const char* C) {
    return Transacao("TransacaoCartaoCredito", V, D, C);
}
EXPORTA std::int32_t TransacaoCartaoDebito(const char* V, const char* D, const char* C) {
    return Transacao("TransacaoCartaoDebito", V, D, C);
}
EXPORTA std::int32_t TransacaoCartaoVoucher(const char* V, const char* D, const char* C) {
    return Transacao("TransacaoCartaoVoucher", V, D, C);
}
EXPORTA std::int32_t TransacaoCartaoFrota(const char* V, const char* D, const char* C) {
    return Transacao("TransacaoCartaoFrota", V, D, C);
}
EXPORTA std::int32_t ConfirmaCartaoCredito(const char* C) {
    return Chamada("ConfirmaCartaoCredito", T(C));
}
EXPORTA std::int32_t ConfirmaCartaoDebito(const char* C) {
    return Chamada("ConfirmaCartaoDebito", T(C));
}
EXPORTA std::int32_t ConfirmaCartaoVoucher(const char* C) {
    return Chamada("ConfirmaCartaoVoucher", T(C));
}
EXPORTA std::int32_t ConfirmaCartaoFrota(const char* C) {
    return Chamada("ConfirmaCartaoFrota", T(C));
}
EXPORTA std::int32_t ConfirmaCartao(const char* C) {
    return Chamada("ConfirmaCartao", T(C));
}
EXPORTA std::int32_t TransacaoCancelamentoPagamento(char* Controle) {
    const int r = Chamada("TransacaoCancelamentoPagamento", "");
    // At most six characters are copied, so Controle needs room for seven bytes with the
    // terminator. The number is written even when the result is not 0; "cancelamento 12345678"
    // gives 123456, and the receipt file below is named with the same six.
    std::strcpy(Controle, E().Cancelamento.substr(0, 6).c_str());
    if (r == 0) {
        EscreverComprovante(E().Cancelamento.substr(0, 6));
    }
    return r;
}
EXPORTA std::int32_t TransacaoPreAutorizacaoCartaoCredito() {
    return Chamada("TransacaoPreAutorizacaoCartaoCredito", "");
}
EXPORTA std::int32_t TransacaoConsultaParcelas(const char* C) {
    return Chamada("TransacaoConsultaParcelas", T(C));
}
EXPORTA std::int32_t TransacaoResumoVendas(const char* C) {
    const int r = Chamada("TransacaoResumoVendas", T(C));
    if (r == 0) {
        EscreverComprovante(T(C));
    }
    return r;
}
EXPORTA std::int32_t TransacaoReimpressaoCupom() {
    const int r = Chamada("TransacaoReimpressaoCupom", "");
    // A successful reprint writes a file only if the script had an "ultimo" line, so a test can
    // also play a reprint that succeeds and leaves nothing.
    if (r == 0 && E().ComUltimo) {
        std::ofstream(E().Pasta + "ULTIMO.PRN", std::ios::binary) << E().Ultimo;
    }
    return r;
}
EXPORTA std::int32_t FinalizaTransacao() {
    return Chamada("FinalizaTransacao", "");
}
EXPORTA std::int32_t ObtemLogUltimaTransacao(char* Buffer) {
    // Buffer works in both directions: on entry it must hold a terminated string, which selects
    // the log, and on return it holds the log. It therefore has to be compared before anything is
    // written to it.
    const bool estendido = std::strcmp(Buffer, "LOGESTENDIDO") == 0;
    Chamada("ObtemLogUltimaTransacao", estendido ? "LOGESTENDIDO" : "");
    if (E().LogCheio && !estendido) {
        // All 258 bytes are filled and no terminator is written, so a caller must bound its own
        // reading of the buffer.
        std::memset(Buffer, 'L', 258);
        return 0;
    }
    // The cut at 257 characters leaves one byte for the terminator, which keeps the copy within
    // the same 258 bytes.
    const std::string log = (estendido ? E().LogEstendido : E().Log).substr(0, 257);
    std::memcpy(Buffer, log.c_str(), log.size() + 1);
    return 0;
}
EXPORTA std::int32_t InicializaDPOS() {
    return Chamada("InicializaDPOS", "");
}
#ifndef SEM_FINALIZA_DPOS
// Building with SEM_FINALIZA_DPOS leaves this symbol out of the library, so a lookup by name fails
// and the caller's handling of that can be tested.
EXPORTA std::int32_t FinalizaDPOS() {
    return Chamada("FinalizaDPOS", "");
}
#endif
