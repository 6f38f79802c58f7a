/*
 * Poll drives the exchange: it first delivers an answer held back by an earlier round, and
 * otherwise takes the request file, once its trailer is there, and picks the first unused
 * directive for its header. It then writes the status file and, for the headers that read one, a
 * response. Delayed and two-step answers wait in fRespostaPendente, and no new request is looked
 * at until that text is written. The script is read once, when the first directive is needed.
 */
#include "FakeTefClient.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty text, so a missing script means no directives and
// every request gets the default answer.
std::string LerTudo(const fs::path& Arquivo) {
    std::ifstream entrada(Arquivo, std::ios::binary);
    std::stringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

std::vector<std::string> Linhas(const std::string& Texto) {
    std::vector<std::string> linhas;
    std::string atual;
    for (char c : Texto) {
        if (c == '\n') {
            if (!atual.empty() && atual.back() == '\r') {
                atual.pop_back();
            }
            linhas.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    // A last line without a line break is kept, so a file still being written shows its unfinished
    // line as well.
    if (!atual.empty()) {
        linhas.push_back(atual);
    }
    return linhas;
}

std::map<std::string, std::string> Campos(const std::vector<std::string>& Linhas) {
    std::map<std::string, std::string> campos;
    for (const auto& linha : Linhas) {
        // The split is at the first " = ", so a value may contain another one. Lines without it
        // are ignored, and for a repeated key the last value wins.
        const auto p = linha.find(" = ");
        if (p != std::string::npos) {
            campos[linha.substr(0, p)] = linha.substr(p + 3);
        }
    }
    return campos;
}

// Padrao stands in only for a missing key; a key that is present with an empty value gives the
// empty value.
std::string Valor(const std::map<std::string, std::string>& Mapa, const std::string& Chave,
                  const std::string& Padrao = "") {
    const auto it = Mapa.find(Chave);
    return it != Mapa.end() ? it->second : Padrao;
}

// Requests with other headers get the status file alone, and no NSU is given to them.
bool LeResposta(const std::string& Header) {
    return Header == "ADM" || Header == "CRT" || Header == "CHQ" || Header == "CNC" ||
           Header == "PRE";
}

// Pads the line number to the width of the field names: 7 gives "007", while a number of four
// digits stays as it is.
std::string Tres(int N) {
    std::string s = std::to_string(N);
    return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

} // namespace

FakeTefClient::FakeTefClient(Pastas Arquivos, fs::path Roteiro, fs::path Log)
    : fArquivos(std::move(Arquivos)), fRoteiro(std::move(Roteiro)), fLog(std::move(Log)) {}

void FakeTefClient::CarregarRoteiro() {
    if (fRoteiroLido) {
        return;
    }
    // Set before reading, so an empty or missing script is not tried again, and changes made to
    // the file after this point have no effect.
    fRoteiroLido = true;
    for (const auto& linha : Linhas(LerTudo(fRoteiro))) {
        std::istringstream partes(linha);
        Diretiva d;
        if (!(partes >> d.Header >> d.Acao)) {
            continue;
        }
        std::string par;
        while (partes >> par) {
            const auto igual = par.find('=');
            if (igual != std::string::npos) {
                d.Chaves[par.substr(0, igual)] = par.substr(igual + 1);
            }
        }
        fDiretivas.push_back(d);
    }
}

FakeTefClient::Diretiva FakeTefClient::ProximaDiretiva(const std::string& Header) {
    CarregarRoteiro();
    // Directives are used up in script order within their header. With "CRT refuse", "CNC ok" and
    // "CRT silent", the first CRT request is refused and the second gets no answer, wherever the
    // CNC request falls; a third CRT is approved.
    for (auto it = fDiretivas.begin(); it != fDiretivas.end(); ++it) {
        if (it->Header == Header) {
            Diretiva d = *it;
            fDiretivas.erase(it);
            return d;
        }
    }
    return {Header, "ok", {}};
}

void FakeTefClient::Escrever(const fs::path& Arquivo, const std::string& Texto,
                             bool Atomico) const {
    // A direct write lets the reader meet the file under its final name at any moment, which the
    // unfinished response needs; the other answers appear whole through the rename.
    const fs::path destino = Atomico ? fs::path(Arquivo.string() + ".fake") : Arquivo;
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream saida(destino, std::ios::binary | std::ios::trunc);
        saida << Texto;
    }
    if (Atomico) {
        fs::rename(destino, Arquivo);
    }
}

std::string FakeTefClient::MontarResposta(const std::map<std::string, std::string>& Pedido,
                                          const Diretiva& D, int Id, const std::string& NSU,
                                          bool ComTrailer) const {
    const std::string header = Valor(Pedido, "000-000");
    // A refusal changes only defaults: status 5, no receipt lines and a refusal text. Keys in the
    // directive still win, so "refuse lines=2" prints two lines.
    const bool recusa = D.Acao == "refuse";
    const std::string& nsu = NSU;
    std::ostringstream r;
    r << "000-000 = " << header << "\r\n";
    r << "001-000 = " << Id << "\r\n";
    if (!Valor(Pedido, "002-000").empty()) {
        r << "002-000 = " << Valor(Pedido, "002-000") << "\r\n";
    }
    const std::string valor = Valor(D.Chaves, "valor", Valor(Pedido, "003-000"));
    if (!valor.empty()) {
        r << "003-000 = " << valor << "\r\n";
    }
    r << "009-000 = " << Valor(D.Chaves, "status", recusa ? "5" : "0") << "\r\n";
    r << "010-000 = " << Valor(D.Chaves, "rede", "REDEFAKE") << "\r\n";
    r << "012-000 = " << nsu << "\r\n";
    // A cancellation carries two numbers: 012 is its own new NSU, and 025 repeats the NSU that the
    // request named in its field 012.
    if (header == "CNC" && !Valor(Pedido, "012-000").empty()) {
        r << "025-000 = " << Valor(Pedido, "012-000") << "\r\n";
    }
    r << "013-000 = AUT" << Id << "\r\n";
    r << "022-000 = 27122026\r\n";
    r << "023-000 = 101530\r\n";
    r << "027-000 = FIN" << Id << "\r\n";
    const int linhas = std::stoi(Valor(D.Chaves, "lines", recusa ? "0" : "3"));
    if (linhas > 0) {
        r << "028-000 = " << linhas << "\r\n";
        for (int i = 1; i <= linhas; ++i) {
            // Windows-1252: 0xC3 is "Ã".
            r << "029-" << Tres(i) << " = \"" << header << " CART\xC3O LINHA " << i << "\"\r\n";
        }
    }
    if (!Valor(D.Chaves, "operador").empty() || recusa) {
        r << "030-000 = " << Valor(D.Chaves, "operador", "TRANSACAO NEGADA") << "\r\n";
    }
    if (!Valor(D.Chaves, "cliente").empty()) {
        r << "031-000 = " << Valor(D.Chaves, "cliente") << "\r\n";
    }
    if (!Valor(D.Chaves, "autenticacao").empty()) {
        r << "032-000 = " << Valor(D.Chaves, "autenticacao") << "\r\n";
    }
    if (ComTrailer) {
        r << "999-999 = 0\r\n";
    }
    return r.str();
}

// A test may reuse an ID: the first request with ID 7 gets 500007 and the next one 500008, so two
// transactions do not share a generated number.
std::string FakeTefClient::NovoNSU(int Id) {
    int nsu = 500000 + Id;
    while (fNSUsDados.count(nsu) != 0) {
        ++nsu;
    }
    fNSUsDados.insert(nsu);
    return std::to_string(nsu);
}

bool FakeTefClient::Poll() {
    std::error_code ec;
    // The round count is tested first. A count of 1 makes the next Poll return false and the one
    // after it write the answer, so the reader has a round to see the first step. For a delay the
    // count is 0 and only the clock holds the answer back.
    if (!fRespostaPendente.empty() &&
        (fRodadasAteCompletar-- > 0 || std::chrono::steady_clock::now() < fCompletarEm)) {
        return false;
    }
    if (!fRespostaPendente.empty()) {
        Escrever(fArquivos.Resp, fRespostaPendente, true);
        fRespostaPendente.clear();
        return true;
    }
    if (!fs::exists(fArquivos.Req, ec)) {
        return false;
    }
    const auto linhas = Linhas(LerTudo(fArquivos.Req));
    const auto pedido = Campos(linhas);
    // The request is left in place for a later round, so one that stays unfinished is counted
    // again at each Poll.
    if (Valor(pedido, "999-999").empty()) {
        ++fIncompletas;
        return false;
    }
    fs::remove(fArquivos.Req, ec);
    const std::string header = Valor(pedido, "000-000");
    const int id = std::stoi(Valor(pedido, "001-000", "0"));
    const Diretiva d = ProximaDiretiva(header);
    const bool responde = d.Acao != "silent" && LeResposta(header);
    // A nsu key wins, but NovoNSU is evaluated as an argument all the same and takes its number:
    // after ID 7 with nsu=1, another request with ID 7 gets 500008.
    const std::string nsu = responde ? Valor(d.Chaves, "nsu", NovoNSU(id)) : std::string();
    std::string registro = header;
    for (const auto& linha : linhas) {
        registro += ";" + linha;
    }
    if (responde) {
        registro += ";NSU:" + nsu;
    }
    fRecebidos.push_back(registro);
    if (!fLog.empty()) {
        std::ofstream log(fLog, std::ios::app);
        log << registro << "\n";
    }

    // By now the request has been deleted and recorded and its directive used up; only the answer
    // files are left out.
    if (d.Acao == "silent") {
        return true;
    }
    // Only the status file carries the wrong number; the response that follows still has the
    // request's own ID.
    const int idStatus = d.Acao == "wrongid" ? id + 1 : id;
    Escrever(fArquivos.Sts,
             "000-000 = " + header + "\r\n001-000 = " + std::to_string(idStatus) +
                 "\r\n999-999 = 0\r\n",
             true);
    if (!LeResposta(header)) {
        return true;
    }
    // Tested before the action, so a directive with both a delay and "partial" or "badresp" sends
    // one complete response after the delay.
    if (!Valor(d.Chaves, "delay").empty()) {
        fRespostaPendente = MontarResposta(pedido, d, id, nsu, true);
        fRodadasAteCompletar = 0;
        fCompletarEm = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::stoi(Valor(d.Chaves, "delay")));
    } else if (d.Acao == "partial") {
        Escrever(fArquivos.Resp, MontarResposta(pedido, d, id, nsu, false), false);
        fRespostaPendente = MontarResposta(pedido, d, id, nsu, true);
        fRodadasAteCompletar = 1;
    } else if (d.Acao == "badresp") {
        // For request 10 the first response has ID 17 and normally NSU 500017, which the record
        // does not mention. The right one waits in fRespostaPendente and later replaces the file.
        Escrever(fArquivos.Resp, MontarResposta(pedido, d, id + 7, NovoNSU(id + 7), true), true);
        fRespostaPendente = MontarResposta(pedido, d, id, nsu, true);
        fRodadasAteCompletar = 1;
    } else {
        Escrever(fArquivos.Resp, MontarResposta(pedido, d, id, nsu, true), true);
    }
    return true;
}

// Splits the log with the same rules as the exchange files, giving one entry for each request line
// written by Poll.
std::vector<std::string> FakeTefClient::LerLog(const fs::path& Log) {
    return Linhas(LerTudo(Log));
}
