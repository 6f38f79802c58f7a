// The CliSiTef client library of the tests: a shared library exporting the library's
// functions. A script given through FakeCliSiTef_Roteiro decides what they return, one
// directive per line:
//
//   config <result>                       result of the configuration (default 0)
//   inicia <result>                       result of starting a function (default 10000)
//   cmd <command> <field type> <min> <max> <text>   one continuation answer (result 10000)
//   cheio <command> <field type>          a continuation answer filling the whole buffer
//   sempre <command> <field type> <text>  the same continuation answer for ever
//   fim <result>                          the continuation call ending the function
//   pendentes <count>                     what the count of pending transactions answers
//                                         (default 2)
//
// Texts take "\n" and "\xHH" escapes. Every call is recorded as one line, read back with
// FakeCliSiTef_Registro.
#include "RoteiroBiblioteca.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

namespace {

// Tipo decides which fields count: "cmd" fills Comando, Campo, Min, Max and Texto, "cheio" and
// "sempre" fill Comando and Campo but leave Min and Max at 0, and "fim" fills Resultado.
struct Passo {
    std::string Tipo;
    int Comando = 0;
    int Campo = 0;
    int Min = 0;
    int Max = 0;
    std::string Texto;
    int Resultado = 0;
};

// The initial values are the answers given when the script says nothing, and a new script starts
// from them again.
struct Estado {
    int Config = 0;
    int Inicia = 10000;
    int Pendentes = 2;
    std::deque<Passo> Passos;
    std::string Registro;
};

Estado& E() {
    static Estado estado;
    return estado;
}

std::string Desescapar(const std::string& Texto) {
    return RoteiroBiblioteca::Desescapar(Texto, "\n");
}

void Registrar(const std::string& Linha) {
    E().Registro += Linha + "\n";
}

using RoteiroBiblioteca::T;

} // namespace

#define EXPORTA extern "C" __attribute__((visibility("default")))

EXPORTA void FakeCliSiTef_Roteiro(const char* Texto) {
    // Assigning a new state drops steps left over from the previous script as well as the record,
    // so one test cannot feed its unused steps to the next.
    E() = Estado();
    std::istringstream entrada(Texto);
    std::string linha;
    while (std::getline(entrada, linha)) {
        std::istringstream partes(linha);
        Passo p;
        partes >> p.Tipo;
        if (p.Tipo == "config") {
            partes >> E().Config;
        } else if (p.Tipo == "inicia") {
            partes >> E().Inicia;
        } else if (p.Tipo == "pendentes") {
            partes >> E().Pendentes;
        } else if (p.Tipo == "cmd") {
            partes >> p.Comando >> p.Campo >> p.Min >> p.Max;
        } else if (p.Tipo == "cheio" || p.Tipo == "sempre") {
            partes >> p.Comando >> p.Campo;
        } else if (p.Tipo == "fim") {
            partes >> p.Resultado;
        } else {
            // Blank lines, which leave Tipo empty, and unknown words are passed over without an
            // error.
            continue;
        }
        std::string resto;
        std::getline(partes, resto);
        // Reading the numbers stops at the blank before the text. Only that one is removed, so
        // further blanks belong to the text: "cmd 1 2 3 4  abc" gives " abc".
        if (!resto.empty() && resto[0] == ' ') {
            resto.erase(0, 1);
        }
        // Escapes are resolved only after the script was split into lines, so a "\n" in a text
        // becomes a line break in the answer and does not end the directive.
        p.Texto = Desescapar(resto);
        E().Passos.push_back(p);
    }
}

// The result points into the record itself and holds only until the next recorded call or script;
// copy it to keep it.
EXPORTA const char* FakeCliSiTef_Registro() {
    return E().Registro.c_str();
}

EXPORTA std::int32_t ConfiguraIntSiTefInterativoEx(const char* Ip, const char* Loja,
                                                   const char* Terminal, std::int32_t Reservado,
                                                   const char* Parametros) {
    Registrar("Configura ip=" + T(Ip) + " loja=" + T(Loja) + " terminal=" + T(Terminal) +
              " reservado=" + std::to_string(Reservado) + " parametros=" + T(Parametros));
    return E().Config;
}

EXPORTA std::int32_t IniciaFuncaoSiTefInterativo(std::int32_t Funcao, const char* Valor,
                                                 const char* Documento, const char* Data,
                                                 const char* Hora, const char* Operador,
                                                 const char* Restricoes) {
    Registrar("Inicia funcao=" + std::to_string(Funcao) + " valor=" + T(Valor) +
              " documento=" + T(Documento) + " data=" + T(Data) + " hora=" + T(Hora) +
              " operador=" + T(Operador) + " restricoes=" + T(Restricoes));
    // The default, 10000, is the same value a continuation answer returns, and tells the caller to
    // go on with continuation calls. Any other value from the script lets a test refuse the
    // function at its start.
    return E().Inicia;
}

// Each call first records what the caller left in Buffer, its answer to the previous command, and
// then overwrites Buffer with the next step. The order matters, since both use the same memory.
EXPORTA std::int32_t ContinuaFuncaoSiTefInterativo(std::int16_t* Comando, std::int32_t* Campo,
                                                   std::int16_t* Min, std::int16_t* Max,
                                                   char* Buffer, std::int32_t Tamanho,
                                                   std::int32_t Continua) {
    // The search stops at Tamanho because the buffer may hold no terminator, for instance when a
    // "cheio" step filled it and the caller passes it back unchanged.
    const size_t recebido = ::strnlen(Buffer, static_cast<size_t>(Tamanho));
    Registrar("Continua continua=" + std::to_string(Continua) +
              " buffer=" + std::string(Buffer, recebido) + " tamanho=" + std::to_string(recebido));
    // A script that runs out of steps ends the function with 0, so a closing "fim 0" may be left
    // out.
    if (E().Passos.empty()) {
        Buffer[0] = '\0';
        return 0;
    }
    // The step is copied because pop_front destroys the original. A "sempre" step stays at the
    // front, so steps written after it are not reached.
    const Passo p = E().Passos.front();
    if (p.Tipo != "sempre") {
        E().Passos.pop_front();
    }
    // An ending call empties the buffer but leaves Comando, Campo, Min and Max as the caller
    // passed them.
    if (p.Tipo == "fim") {
        Buffer[0] = '\0';
        return p.Resultado;
    }
    *Comando = static_cast<std::int16_t>(p.Comando);
    *Campo = p.Campo;
    *Min = static_cast<std::int16_t>(p.Min);
    *Max = static_cast<std::int16_t>(p.Max);
    if (p.Tipo == "cheio") {
        // Exactly Tamanho bytes are written, with no terminator, to play an answer that takes up
        // the whole buffer.
        std::memset(Buffer, 'X', static_cast<size_t>(Tamanho));
    } else {
        // One byte is kept for the terminator, so Tamanho must be at least 1. With Tamanho 10, a
        // text of 12 characters is cut to 9.
        const size_t n = std::min(p.Texto.size(), static_cast<size_t>(Tamanho) - 1);
        std::memcpy(Buffer, p.Texto.data(), n);
        Buffer[n] = '\0';
    }
    return 10000;
}

EXPORTA void FinalizaTransacaoSiTefInterativo(std::int16_t Confirma, const char* Documento,
                                              const char* Data, const char* Hora) {
    Registrar("Finaliza confirma=" + std::to_string(Confirma) + " documento=" + T(Documento) +
              " data=" + T(Data) + " hora=" + T(Hora));
}

EXPORTA std::int32_t EscreveMensagemPermanentePinPad(const char* Mensagem) {
    Registrar("Mensagem " + T(Mensagem));
    return 0;
}

EXPORTA std::int32_t ObtemQuantidadeTransacoesPendentes(const char* Data, const char* Cupom) {
    Registrar("Pendentes data=" + T(Data) + " cupom=" + T(Cupom));
    return E().Pendentes;
}

EXPORTA std::int32_t EnviaRecebeSiTefDireto(std::int16_t Rede, std::int16_t Funcao,
                                            std::int16_t Offset, const char* DadosTx,
                                            std::int32_t TamanhoTx, char* DadosRx,
                                            std::int32_t TamanhoRx, std::int16_t* Codigo,
                                            std::int16_t, const char*, const char*, const char*,
                                            const char*, std::int32_t Tipo) {
    Registrar("Direto rede=" + std::to_string(Rede) + " funcao=" + std::to_string(Funcao) +
              " offset=" + std::to_string(Offset) + " dados=" + T(DadosTx) +
              " tamanho=" + std::to_string(TamanhoTx) + " tipo=" + std::to_string(Tipo));
    const char resposta[] = "RESPOSTA  ";
    std::memcpy(DadosRx, resposta,
                std::min<size_t>(sizeof resposta, static_cast<size_t>(TamanhoRx)));
    *Codigo = 0;
    // The array has 11 bytes, ten characters and the terminator, and the returned length of 10
    // leaves the terminator out. The copy above includes it only if TamanhoRx is 11 or more.
    return static_cast<std::int32_t>(sizeof resposta - 1);
}

// The type and the result are fixed, so a script cannot change them; only the data passed in is
// recorded.
EXPORTA std::int32_t ValidaCampoCodigoEmBarras(const char* Dados, std::int16_t* Tipo) {
    Registrar("CodigoBarras " + T(Dados));
    *Tipo = 2;
    return 1;
}

#ifndef SEM_VERIFICA_PINPAD
// With SEM_VERIFICA_PINPAD defined the library is built without this symbol, which plays a client
// library that does not offer the check.
EXPORTA std::int32_t VerificaPresencaPinPad() {
    Registrar("PinPad");
    return 1;
}
#endif
