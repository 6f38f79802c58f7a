/*
 * Talks to a payment client over a TCP socket in frames of name="value" lines. One command object
 * holds the request and another the answer, and the two share the running sequence number. An
 * operation opens a session, sends one service, answers the questions the client asks until it
 * stops asking, and copies the answer's lines into the response. Payments then go to the pending
 * list, while other operations print their receipts. A confirmation or undo repeats the
 * transaction name and sequence kept with the response, and the session is closed afterwards.
 */
#include "IpeTEFDVeSPague.h"

#include "IpeTEFDUtil.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Drops at most one quote at each end, each tested by itself, so "abc" with only its opening quote
// still gives abc. The second empty test matters for a text that is a single quote, which the
// first step has already emptied.
std::string SemUmParDeAspas(std::string Texto) {
    if (!Texto.empty() && Texto.front() == '"') {
        Texto.erase(0, 1);
    }
    if (!Texto.empty() && Texto.back() == '"') {
        Texto.pop_back();
    }
    return Texto;
}

// Bytes below 32 or from 128 upward as "\x" and two hexadecimal digits.
std::string EscaparBytes(const std::string& Bytes) {
    std::string texto;
    for (const char c : Bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b >= 128) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            texto += hex;
        } else {
            texto += c;
        }
    }
    return texto;
}

// Blank or unreadable text counts as 0, so a missing parameter and one holding 0 look the same to
// the callers.
int Inteiro(const std::string& Texto) {
    return StrToIntDef(Trim(Texto), 0);
}

// Unreadable text counts as 0 here too; the result of the conversion decides, not whatever it may
// have left in valor.
double Numero(const std::string& Texto) {
    double valor = 0;
    return TryStrToFloatAnySeparator(Trim(Texto), valor) ? valor : 0;
}

// The frame as the log shows it: what the operator typed for the client stays out.
std::string FrameParaLog(const TIpeTEFDVeSPagueCmd& Cmd) {
    std::string texto;
    for (const auto& linha : Cmd.Params()) {
        texto += TIpeTEFDVeSPagueCmd::NomeDaLinha(linha) == "automacao_coleta_informacao"
                     ? "automacao_coleta_informacao=\"***\"\r\n"
                     : DesescaparTEF(linha) + "\r\n";
    }
    return texto;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TIpeTEFDVeSPagueCmd

void TIpeTEFDVeSPagueCmd::Clear() {
    // With the collection flag off, the sequence and return code go back to their plain names. The
    // sequence is lost as well, so callers that need it read it before clearing.
    fsParams.clear();
    fsSequencial = 0;
    fsIsColeta = false;
}

// A line without '=' is all name, since the search then gives npos and substr takes the whole
// text.
std::string TIpeTEFDVeSPagueCmd::NomeDaLinha(const std::string& Linha) {
    const size_t igual = Linha.find('=');
    return Trim(Linha.substr(0, igual));
}

// Only the first '=' separates, so a value may hold others: a=b=c gives b=c. Quotes and escapes
// are still in the result; GetParamString removes them.
std::string TIpeTEFDVeSPagueCmd::ValorDaLinha(const std::string& Linha) {
    const size_t igual = Linha.find('=');
    return igual == std::string::npos ? std::string() : Linha.substr(igual + 1);
}

// Exact, case-sensitive comparison that stops at the first match, so of two lines with the same
// name the later one is not seen. Gives -1 when there is none.
int TIpeTEFDVeSPagueCmd::Indice(const std::string& ParamName) const {
    for (size_t i = 0; i < fsParams.size(); ++i) {
        if (NomeDaLinha(fsParams[i]) == ParamName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An existing parameter is replaced where it stands and keeps its place in the frame; a new one
// goes to the end. The value must arrive already escaped, because a raw line break would split the
// line when the frame is built.
void TIpeTEFDVeSPagueCmd::GravarValor(const std::string& ParamName,
                                      const std::string& ValorEscapado) {
    const std::string linha = ParamName + "=\"" + ValorEscapado + "\"";
    const int i = Indice(ParamName);
    if (i >= 0) {
        fsParams[static_cast<size_t>(i)] = linha;
    } else {
        fsParams.push_back(linha);
    }
}

// The line goes in as given, with no escaping and no search for an equal name, so it must already
// have the form name="value".
void TIpeTEFDVeSPagueCmd::AddLinha(const std::string& Linha) {
    fsParams.push_back(Linha);
}

// The flag picks the name, so it must be right before this is called. A command with no such line,
// as after Clear, answers 0, which is also the code the callers take as going on.
int TIpeTEFDVeSPagueCmd::Retorno() const {
    return GetParamInteger(fsIsColeta ? "automacao_coleta_retorno" : "retorno");
}

void TIpeTEFDVeSPagueCmd::SetRetorno(int Valor) {
    AddParamInteger(fsIsColeta ? "automacao_coleta_retorno" : "retorno", Valor);
}

// The number is read from the lines once and then kept; 0 means not read yet. The stored copy has
// to be reset together with the lines, as Clear does.
int TIpeTEFDVeSPagueCmd::Sequencial() const {
    if (fsSequencial == 0) {
        fsSequencial = GetParamInteger(fsIsColeta ? "automacao_coleta_sequencial" : "sequencial");
    }
    return fsSequencial;
}

// Sets the stored number and the line together so that they cannot differ. The line's name depends
// on the collection flag, which therefore has to be set first.
void TIpeTEFDVeSPagueCmd::SetSequencial(int Valor) {
    fsSequencial = Valor;
    AddParamInteger(fsIsColeta ? "automacao_coleta_sequencial" : "sequencial", Valor);
}

// Starts a new request numbered one above the last: after sequence 7 the lines become sequencial
// 8, retorno 1 and the service. The old number is read before the lines and the flag are reset,
// since it may be stored under the collection name. Callers that need another sequence or return
// code set them after this call, or it would overwrite them.
void TIpeTEFDVeSPagueCmd::SetServico(const std::string& Valor) {
    const int anterior = Sequencial();
    fsParams.clear();
    fsIsColeta = false;
    SetSequencial(anterior + 1);
    SetRetorno(1);
    AddParamString("servico", Valor);
}

// Escapes are undone only here, on the joined text, so that inside the object one parameter stays
// one line whatever its value holds.
std::string TIpeTEFDVeSPagueCmd::FrameEnvio() const {
    std::string texto;
    for (const auto& linha : fsParams) {
        texto += linha + "\r\n";
    }
    return DesescaparBytesTEF(texto);
}

// Cuts a received frame into lines although values may hold line breaks. A break right after a
// quote ends a parameter, and every other break belongs to a value. So mensagem="A, break, B",
// break, retorno="1" gives two lines, the first holding A\x0AB.
void TIpeTEFDVeSPagueCmd::SetFrameEnvio(const std::string& Frame) {
    Clear();
    static const std::string QuebraDeLinha = "[LineBreak]";
    std::string texto = StringReplaceAll(Frame, "\r\n", "\n");
    // A value that begins with a break has its opening quote right before it, which the next
    // replacement would take for a closing one. Writing that break as an escape first prevents the
    // wrong cut.
    texto = StringReplaceAll(texto, "=\"\n", "=\"\\x0A");
    texto = StringReplaceAll(texto, "\"\n", "\"" + QuebraDeLinha);
    // The breaks still present are inside values, so they become \x0A. This has to follow the
    // marking of the parameter ends, or there would be no breaks left to find.
    texto = EscaparBytes(texto);
    size_t inicio = 0;
    while (inicio <= texto.size()) {
        const size_t fim = texto.find(QuebraDeLinha, inicio);
        const std::string linha =
            texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        if (!Trim(linha).empty()) {
            fsParams.push_back(linha);
        }
        if (fim == std::string::npos) {
            break;
        }
        inicio = fim + QuebraDeLinha.size();
    }
    // A question from the client is recognised by a collection sequence above 0. Retorno,
    // Sequencial and the choice of message depend on this flag, so it is set once all lines are
    // in.
    fsIsColeta = GetParamInteger("automacao_coleta_sequencial") > 0;
}

void TIpeTEFDVeSPagueCmd::AddParamString(const std::string& ParamName, const std::string& AString) {
    GravarValor(ParamName, EscaparTEF(AString));
}

void TIpeTEFDVeSPagueCmd::AddParamInteger(const std::string& ParamName, int AInteger) {
    GravarValor(ParamName, IntToStr(AInteger));
}

void TIpeTEFDVeSPagueCmd::AddParamDouble(const std::string& ParamName, double ADouble) {
    GravarValor(ParamName, FloatToStr(ADouble, TFormatSettings::Invariant()));
}

// The type is taken in either case: D gives the date alone, H or T the time with milliseconds, and
// any other letter both.
void TIpeTEFDVeSPagueCmd::AddParamDateTime(const std::string& ParamName, TDateTime ADateTime,
                                           char Tipo) {
    const char tipo = static_cast<char>(std::toupper(static_cast<unsigned char>(Tipo)));
    const std::string formato = tipo == 'D'                  ? "yyyy-mm-dd"
                                : tipo == 'H' || tipo == 'T' ? "hh:nn:ss.zzz"
                                                             : "yyyy-mm-dd hh:nn:ss.zzz";
    GravarValor(ParamName, FormatDateTime(formato, ADateTime, TFormatSettings::Invariant()));
}

// Items are quoted and joined by semicolons before the whole is escaped as one value, so A and B
// become "A";"B" inside the outer quotes. VeSPagueLista takes that form apart again.
void TIpeTEFDVeSPagueCmd::AddParamStrings(const std::string& ParamName,
                                          const std::vector<std::string>& AStringList) {
    std::string texto;
    for (size_t i = 0; i < AStringList.size(); ++i) {
        texto += (i > 0 ? ";" : "") + ("\"" + AStringList[i] + "\"");
    }
    AddParamString(ParamName, texto);
}

// A missing parameter gives an empty text, like one that is there but empty. Just the outer quotes
// go, before unescaping, so the quotes around the items of a list remain for VeSPagueLista and a
// quote written as \x22 is kept as content.
std::string TIpeTEFDVeSPagueCmd::GetParamString(const std::string& ParamName) const {
    const int i = Indice(ParamName);
    if (i < 0) {
        return "";
    }
    return DesescaparTEF(SemUmParDeAspas(Trim(ValorDaLinha(fsParams[static_cast<size_t>(i)]))));
}

int TIpeTEFDVeSPagueCmd::GetParamInteger(const std::string& ParamName) const {
    return Inteiro(GetParamString(ParamName));
}

double TIpeTEFDVeSPagueCmd::GetParamDouble(const std::string& ParamName) const {
    return Numero(GetParamString(ParamName));
}

TDateTime TIpeTEFDVeSPagueCmd::GetParamDateTime(const std::string& ParamName) const {
    return VeSPagueDataHora(GetParamString(ParamName));
}

void TIpeTEFDVeSPagueCmd::GetParamStrings(const std::string& ParamName,
                                          std::vector<std::string>& AStringList) const {
    AStringList = VeSPagueLista(GetParamString(ParamName));
}

// Reads yyyy-mm-dd or dd/mm/yyyy, told apart by the separator's position, and adds a time when
// there is one. A time alone gives just the fraction of a day, and text with neither gives 0.
TDateTime VeSPagueDataHora(const std::string& Texto) {
    TDateTime data = 0;
    const std::string t = Trim(Texto);
    if (t.size() >= 10 && t[4] == '-') {
        TryEncodeDate(Inteiro(t.substr(0, 4)), Inteiro(t.substr(5, 2)), Inteiro(t.substr(8, 2)),
                      data);
    } else if (t.size() >= 10 && t[2] == '/') {
        TryEncodeDate(Inteiro(t.substr(6, 4)), Inteiro(t.substr(3, 2)), Inteiro(t.substr(0, 2)),
                      data);
    }
    // The time is found from its first colon. In "2024-03-05 14:07:09.250" the colon is at 13, so
    // the hour starts at 11, the minutes at 14, the seconds at 17 and the milliseconds at 20. At
    // least two characters must come before it, or p - 2 would wrap around.
    const size_t p = t.find(':');
    if (p != std::string::npos && p >= 2) {
        // Parts beyond the end count as 0, so 14:07 is read as 14:07:00.000 and substr is not
        // asked for a position past the text.
        auto parte = [&t](size_t Inicio, size_t Tamanho) {
            return Inicio < t.size() ? Inteiro(t.substr(Inicio, Tamanho)) : 0;
        };
        TDateTime hora = 0;
        if (TryEncodeTime(parte(p - 2, 2), parte(p + 1, 2), parte(p + 4, 2), parte(p + 7, 3),
                          hora)) {
            data += hora;
        }
    }
    return data;
}

// Splits at semicolons outside quotes and drops the quotes: "a;b";c gives a;b and c.
std::vector<std::string> VeSPagueLista(const std::string& Texto) {
    std::vector<std::string> itens;
    std::string atual;
    bool entreAspas = false;
    // Tells an empty text, which gives no items, from a pair of quotes, which gives one empty
    // item.
    bool algum = false;
    for (const char c : Texto) {
        if (c == '"') {
            entreAspas = !entreAspas;
            algum = true;
        } else if (c == ';' && !entreAspas) {
            itens.push_back(atual);
            atual.clear();
        } else {
            atual += c;
            algum = true;
        }
    }
    // The last item has no separator after it and is added here. After a separator it is added
    // even when empty, so a; gives a and an empty item, and lists that belong together keep equal
    // lengths.
    if (algum || !itens.empty()) {
        itens.push_back(atual);
    }
    return itens;
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDRespVeSPague

void TIpeTEFDRespVeSPague::GravaInformacao(const std::string& PalavraChave,
                                           const std::string& Informacao) {
    // The value loses its outer quotes and is then unescaped and escaped again. Whether it came
    // raw or already escaped, line breaks and accented bytes end up as \x codes and the content
    // keeps one line per value.
    fpConteudo.GravaInformacao(PalavraChave,
                               EscaparBytes(DesescaparBytesTEF(SemUmParDeAspas(Informacao))));
}

// Fills the fields from the content lines, written as name = value, and passes over lines without
// that separator. It can run again on the same content, since the total and the receipts are
// emptied first.
void TIpeTEFDRespVeSPague::ConteudoToProperty() {
    // The 899-103 line is added to the total and not assigned, so without this reset a second pass
    // would count it again.
    fpValorTotal = 0;
    fpImagemComprovante1aVia.clear();
    fpImagemComprovante2aVia.clear();
    // Instalment amounts and due dates come in two separate lines in either order, so they are
    // held until both have been seen.
    std::string parcelaValor, parcelaVencimento;
    bool temValor = false, temVencimento = false;
    auto linhas = [](const std::string& Texto) {
        return SplitString(StringReplaceAll(Texto, "\r\n", "\n"), '\n');
    };
    for (const std::string& linha : fpConteudo.Conteudo()) {
        const size_t sep = linha.find(" = ");
        if (sep == std::string::npos) {
            continue;
        }
        const std::string chave = LowerCase(linha.substr(0, sep));
        const std::string bruto = linha.substr(sep + 3);
        const std::string texto = DesescaparTEF(bruto);
        if (chave == "transacao_administradora") {
            fpNomeAdministradora = texto;
        } else if (chave == "transacao_autorizacao") {
            fpCodigoAutorizacaoTransacao = bruto;
        } else if (chave == "transacao_codigo_vespague") {
            fpNumeroLoteTransacao = Inteiro(texto);
        } else if (chave == "transacao_comprovante_1via") {
            fpImagemComprovante1aVia = linhas(texto);
        } else if (chave == "transacao_comprovante_2via") {
            fpImagemComprovante2aVia = linhas(texto);
        } else if (chave == "transacao_data") {
            fpDataHoraTransacaoComprovante = VeSPagueDataHora(texto);
        } else if (chave == "transacao_financiado") {
            // Only the text "estabelecimento", in any case, gives 0; every other value gives 1.
            fpTipoParcelamento = LowerCase(Trim(texto)) == "estabelecimento" ? 0 : 1;
        } else if (chave == "transacao_nsu") {
            fpNSU = texto;
        } else if (chave == "transacao_pagamento") {
            fpModalidadePagto = texto;
        } else if (chave == "transacao_parcela") {
            fpQtdParcelas = Inteiro(texto);
        } else if (chave == "transacao_parcela_valor") {
            parcelaValor = texto;
            temValor = true;
        } else if (chave == "transacao_parcela_vencimento") {
            parcelaVencimento = texto;
            temVencimento = true;
        } else if (chave == "transacao_produto") {
            fpModalidadePagtoDescrita = texto;
        } else if (chave == "transacao_rede") {
            fpRede = texto;
        } else if (chave == "transacao_tipo_cartao") {
            fpTipoTransacao = LowerCase(Trim(texto)) == "debito" ? 20 : 10;
        } else if (chave == "transacao_valor") {
            fpValorTotal = Numero(texto);
        } else if (chave == "transacao_valor_ajuste") {
            fpDesconto = Numero(texto);
        } else if (chave == "transacao_valor_saque") {
            fpSaque = Numero(texto);
        } else if (chave == "transacao_vencimento") {
            fpDataVencimento = VeSPagueDataHora(texto);
        } else if (chave == "027-000") {
            // The finalization text written by ExecutarTransacao: transaction name, a bar and the
            // sequence. CNF and NCN take it apart to address the same transaction.
            fpFinalizacao = texto;
        } else if (chave.rfind("899-", 0) == 0) {
            // The provider's own lines, with the number after the dash choosing the field.
            // ExecutarTransacao writes 100 to 103.
            TIpeInformacao valor;
            valor.SetAsString(texto);
            switch (Inteiro(chave.substr(4))) {
            case 1:
                fpCNFEnviado = UpperCase(texto) == "S";
                break;
            case 2:
                fpIndiceFPG_ECF = texto;
                break;
            case 3:
                fpOrdemPagamento = Inteiro(texto);
                break;
            case 100:
                fpHeader = texto;
                break;
            case 101:
                fpID = Inteiro(texto);
                break;
            case 102:
                fpDocumentoVinculado = texto;
                break;
            case 103:
                fpValorTotal += valor.AsFloat();
                break;
            default:
                break;
            }
        }
    }
    // Counts the first copy, or the second when the first is empty. ProcessarResposta uses this
    // count to decide whether there is anything to print.
    fpQtdLinhasComprovante = static_cast<std::int32_t>(!fpImagemComprovante1aVia.empty()
                                                           ? fpImagemComprovante1aVia.size()
                                                           : fpImagemComprovante2aVia.size());
    if (temValor && temVencimento) {
        fpParcelas.Clear();
        const auto valores = VeSPagueLista(parcelaValor);
        const auto vencimentos = VeSPagueLista(parcelaVencimento);
        // The lists pair by position, so with different lengths no instalment is created. Item 0
        // of both is passed over: three values and three dates give two instalments. The earlier
        // instalments are already cleared by then.
        if (valores.size() == vencimentos.size()) {
            for (size_t i = 1; i < valores.size(); ++i) {
                auto parcela = std::make_unique<TIpeTEFDRespParcela>();
                parcela->Vencimento = VeSPagueDataHora(vencimentos[i]);
                parcela->Valor = Numero(valores[i]);
                fpParcelas.Add(std::move(parcela));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// TIpeTEFDVeSPague

TIpeTEFDVeSPague::TIpeTEFDVeSPague(TIpeTEFD* AOwner) : TIpeTEFDClass(AOwner) {
    // The exchange file names are left blank because requests and answers go through the socket.
    SetArqReq("");
    SetArqResp("");
    SetArqSTS("");
    SetArqTemp("");
    SetGPExeName("");
    SetTipo(gpVeSPague);
    SetName("VeSPague");
    Terminador = "\r\n\t\t\r\n\t\t\t\r\n\t\t\r\n\t";
    // The class has to be registered before CriarResposta can build it. ProcessarTransacao casts
    // fpResp to this class, so the response put in place here must be of that type.
    RegistrarClasseResposta(gpVeSPague, [] { return std::make_unique<TIpeTEFDRespVeSPague>(); });
    SubstituirResposta(CriarResposta(gpVeSPague));
}

TIpeTEFDVeSPague::~TIpeTEFDVeSPague() {
    if (fSocket) {
        fSocket->CloseSocket();
    }
}

void TIpeTEFDVeSPague::SetTimeOut(int Valor) {
    if (Valor == fTimeOut) {
        return;
    }
    // The value is in milliseconds and is also the step by which EnviarComando measures its wait.
    // An unaccepted value raises the error and leaves the earlier one in force.
    if (Valor < 100) {
        throw EIpeTEFDErro("Valor mínimo deve ser 100");
    }
    fTimeOut = Valor;
}

// Reads the error from the socket object, so it may be called only once Conectar has created one.
std::string TIpeTEFDVeSPague::ErroSocket(const std::string& Texto) const {
    return Texto + "\r\nEndereço: " + EnderecoIP + "\r\n" + "Porta: " + Porta + "\r\n" +
           "Erro: " + IntToStr(fSocket->LastError()) + "-" + fSocket->LastErrorDesc();
}

// The socket object is created once and reused. Closing before connecting drops an earlier
// connection, so this serves for reconnecting too. Failure is told by the returned code, with 0
// for success, and not by an exception.
int TIpeTEFDVeSPague::Conectar() {
    if (!fSocket) {
        fSocket = std::make_unique<TTcpSocket>();
    }
    fSocket->CloseSocket();
    fSocket->Connect(EnderecoIP, Porta);
    return fSocket->LastError();
}

int TIpeTEFDVeSPague::Desconectar() {
    if (!fSocket) {
        return 0;
    }
    fSocket->CloseSocket();
    return fSocket->LastError();
}

// Sends fReqVS as it stands and raises on a socket error. The log gets the masked text, never the
// frame itself, because the frame holds what the operator typed.
void TIpeTEFDVeSPague::TransmitirComando() {
    const std::string frame = fReqVS.FrameEnvio();
    GravaLog("TRANSMITINDO ->\r\n" + FrameParaLog(fReqVS));
    fSocket->SendString(frame);
    GravaLog("  TRANSMITIDO, (" + IntToStr(fSocket->LastError()) + ") " + fSocket->LastErrorDesc() +
             "\r\n");
    if (fSocket->LastError() != 0) {
        throw EIpeTEFDErro(ErroSocket("Erro ao Transmitir Comando para V&SPague"));
    }
}

void TIpeTEFDVeSPague::EnviarComando() {
    if (!fSocket) {
        throw EIpeTEFDErro("TEF " + Name() + " não inicializado");
    }
    // Clearing first means that after a failed exchange no earlier answer is left to be taken for
    // this one; NCN reads the return code in just that situation.
    fRespVS.Clear();
    try {
        TransmitirComando();
    } catch (const EIpeTEFDErro&) {
        const int erro = fSocket->LastError();
        // Only a lost or absent connection is worth a second try on a new one. Other errors pass
        // to the caller, and so does a failure of the second transmission.
        if (erro != TTcpSocket::ErroConexaoPerdida && erro != TTcpSocket::ErroNaoConectado) {
            throw;
        }
        GravaLog("** Tentando Re-conexao");
        fSocket->CloseSocket();
        Owner().Ambiente().Sleep(1000);
        Conectar();
        TransmitirComando();
    }

    // Counts the answers with retorno 2. With a limit of 3, two of them lead to the command being
    // sent again with the client's sequence, and the third goes to AvaliaRetorno, which raises.
    int sequenciaisInvalidos = 0;
    bool interrompido = false;
    long long esperaMs = 0;
    for (;;) {
        GravaLog("Aguardando Resposta do V&SPague");
        const std::string frame = fSocket->RecvTerm(Terminador, fTimeOut);
        const int erro = fSocket->LastError();
        if (erro == 0) {
            fRespVS.SetFrameEnvio(frame);
            GravaLog("<- RECEBIDO\r\n" + FrameParaLog(fRespVS));
            // The client asks for the command again with its own sequence, a few times.
            if (fRespVS.Retorno() == 2 && ++sequenciaisInvalidos < TentativasSessao) {
                fReqVS.SetSequencial(fRespVS.Sequencial());
                TransmitirComando();
                continue;
            }
            AvaliaRetorno();
            return;
        }
        GravaLog("<- ERRO, (" + IntToStr(erro) + ") " + fSocket->LastErrorDesc());
        if (erro != TTcpSocket::ErroTempoEsgotado) {
            throw EIpeTEFDErro(ErroSocket("Erro ao Receber resposta do V&SPague"));
        }
        bool interromper = false;
        if (Owner().OnAguardaResp) {
            Owner().OnAguardaResp("23", 0, interromper);
        }
        // The receive time-outs are the wait's clock.
        esperaMs += fTimeOut;
        // With a time-out of 500 ms and EsperaResposta 30, the question comes at the 61st
        // time-out, when 30500 passes 30000. EsperaResposta 0 never asks. The count is reset
        // before asking, so that an operator who goes on waiting gets another full period.
        if (!interromper && Owner().EsperaResposta > 0 &&
            esperaMs > static_cast<long long>(Owner().EsperaResposta) * 1000) {
            esperaMs = 0;
            interromper = Owner().DoExibeMsg(opmYesNo, "O Gerenciador Padrão " + Name() +
                                                           " não respondeu em " +
                                                           IntToStr(Owner().EsperaResposta) +
                                                           " segundos.\r\nDeseja continuar "
                                                           "aguardando ?") != mrYes;
        }
        if (!interromper) {
            continue;
        }
        // The first interruption only tells the client and goes on waiting for its reply. A second
        // one, with that reply still missing, gives up with an exception.
        if (interrompido) {
            // The client did not answer the interruption either.
            throw EIpeTEFDGPNaoResponde(ErroSocket("V&SPague não responde"));
        }
        interrompido = true;
        GravaLog("** Interrompido pelo usuário **");
        // Read before Clear, which would set it to 0. The interruption goes out as a collection
        // command with the next number and return code 9, the code ColetarDados also uses to
        // cancel.
        const int sequencia = fReqVS.Sequencial();
        fReqVS.Clear();
        fReqVS.SetIsColeta(true);
        fReqVS.SetSequencial(sequencia + 1);
        fReqVS.SetRetorno(9);
        TransmitirComando();
    }
}

// Codes 0, 1, 3 and 9 return to the caller, who decides by the value. For others the client's
// message is raised, or a fixed text for 2, 5 and 8. Another code without a message, such as 4,
// raises nothing, so callers must still test for 2 or more.
void TIpeTEFDVeSPague::AvaliaRetorno() {
    const int retorno = fRespVS.Retorno();
    if (retorno == 0 || retorno == 1 || retorno == 3 || retorno == 9) {
        return;
    }
    std::string mensagem =
        fRespVS.GetParamString(fRespVS.IsColeta() ? "automacao_coleta_mensagem" : "mensagem");
    if (mensagem.empty()) {
        mensagem = retorno == 2   ? "Sequencial Inválido"
                   : retorno == 5 ? "Parâmetros insuficientes ou inválidos"
                   : retorno == 8 ? "Tempo limite de espera excedido"
                                  : "";
    }
    if (!mensagem.empty()) {
        throw EIpeTEFDSTSInvalido(mensagem);
    }
}

// Answers the client's questions one by one: each round reads a question from fRespVS, gets the
// answer from the operator and sends it, and EnviarComando leaves the next question in fRespVS. It
// ends when the answer is no longer a question or its code is not 0, and that last answer stays
// there for the caller.
void TIpeTEFDVeSPague::ColetarDados() {
    TIpeTEFD& dono = Owner();
    // The answers reuse fReqVS with the questions' numbers. The service's own sequence is put back
    // on both ways out, so that after 12 the next SetServico gives 13.
    const int sequenciaSalva = fReqVS.Sequencial();
    // Answers by the sequence of their question. The cancellation text relies on the client's
    // fixed order: 3 is the sale date, 4 the document, 5 the sale amount and 7 the amount to
    // cancel. One not given appears blank.
    std::map<int, std::string> respostas;
    bool confirmacaoPedida = false;
    auto resposta = [&respostas](int Sequencia) {
        const auto it = respostas.find(Sequencia);
        return it == respostas.end() ? std::string() : it->second;
    };
    // Asks for confirmation; the flag it sets keeps the question from coming twice in one
    // dialogue. Refusing sets Cancelar. Otherwise backup saving is switched off for the rest of
    // the cancellation, and ProcessarResposta switches it on again.
    auto perguntarCancelamento = [&](const std::string& Texto, bool& Cancelar) {
        confirmacaoPedida = true;
        if (dono.DoExibeMsg(opmYesNo, Texto + "\r\n\r\n" +
                                          "Confirma o cancelamento desta transação?") == mrNo) {
            Cancelar = true;
            return false;
        }
        fpSalvarArquivoBackup = false;
        return true;
    };
    try {
        while (fRespVS.IsColeta() && fRespVS.Retorno() == 0) {
            bool cancelar = false;
            std::string informacao;
            std::string mensagem = fRespVS.GetParamString("automacao_coleta_mensagem");
            const std::string mascara = fRespVS.GetParamString("automacao_coleta_mascara");
            const std::string tipoTexto = fRespVS.GetParamString("automacao_coleta_tipo");
            const char tipo = tipoTexto.empty() ? ' ' : tipoTexto.front();
            std::vector<std::string> opcoes, memo;
            fRespVS.GetParamStrings("automacao_coleta_opcao", opcoes);
            fRespVS.GetParamStrings("automacao_coleta_video_mensagem", memo);
            bool solicitando = false, valorCancelamento = false;
            if (fCancelandoTransacao) {
                solicitando = UpperCase(mensagem).find("SOLICITANDO") != std::string::npos;
                valorCancelamento = UpperCase(mensagem) == "VALOR CANCELAMENTO";
            }
            if (solicitando && !confirmacaoPedida &&
                !perguntarCancelamento("Data da Venda: " + resposta(3) + "\r\n" +
                                           "Valor da Venda: " + resposta(5) + "\r\n" +
                                           "Docto: " + resposta(4),
                                       cancelar)) {
                // The operator has just refused, so the client's progress text is not shown as
                // well.
                mensagem.clear();
            }
            // The number of options chooses the way of asking. A single option is answered without
            // troubling the operator, the pair Sim and Não becomes a yes/no question, and other
            // lists go to the menu.
            if (opcoes.size() == 1) {
                informacao = opcoes.front();
            } else if (opcoes.size() == 2 && opcoes[0] == "Sim" && opcoes[1] == "Não") {
                const TModalResult r = dono.DoExibeMsg(opmYesNo, mensagem);
                if (r == mrYes) {
                    informacao = opcoes[0];
                } else if (r == mrNo) {
                    informacao = opcoes[1];
                } else {
                    cancelar = true;
                }
            } else if (!opcoes.empty()) {
                // Starts outside the list, so a menu closed without a choice, or no handler at
                // all, counts as cancelling.
                int item = -1;
                // ProcessarTransacao holds mouse and keyboard locked during the dialogue, so they
                // are released while the operator has to use them and locked again afterwards.
                dono.BloquearMouseTeclado(false);
                if (OnExibeMenu) {
                    OnExibeMenu(mensagem, opcoes, memo, item);
                }
                dono.BloquearMouseTeclado(true);
                if (item >= 0 && item < static_cast<int>(opcoes.size())) {
                    informacao = opcoes[static_cast<size_t>(item)];
                } else {
                    cancelar = true;
                }
            } else if (tipo != ' ') {
                // A type without options asks for a typed field. Unless the handler reports that
                // something was entered, the step is cancelled.
                dono.BloquearMouseTeclado(false);
                bool digitado = false;
                if (OnObtemCampo) {
                    OnObtemCampo(mensagem, mascara, tipo, informacao, digitado);
                }
                dono.BloquearMouseTeclado(true);
                cancelar = !digitado;
            } else if (!mensagem.empty()) {
                // With neither options nor a type the client only informs. The text is shown and
                // the round is answered without any information.
                dono.DoExibeMsg(opmExibirMsgOperador, mensagem);
            }

            // The answer must carry the number of its question. The flag is set before the number
            // so that it goes under the collection name.
            const int sequencia = fRespVS.Sequencial();
            fReqVS.Clear();
            fReqVS.SetIsColeta(true);
            fReqVS.SetSequencial(sequencia);
            if (!informacao.empty()) {
                // A numeric field goes as a number, in the fixed format of AddParamDouble and not
                // as typed. Text that cannot be read as a number is sent as 0.
                if (tipo == 'N') {
                    double numero = 0;
                    if (!TryStrToFloat(informacao, numero)) {
                        numero = 0;
                    }
                    fReqVS.AddParamDouble("automacao_coleta_informacao", numero);
                } else {
                    fReqVS.AddParamString("automacao_coleta_informacao", informacao);
                }
                respostas[sequencia] = informacao;
            }
            // Asked after the current answer is stored, because the amount to cancel shown in the
            // text may be the one just typed.
            if (valorCancelamento && !confirmacaoPedida) {
                perguntarCancelamento("Data da Venda: " + resposta(3) + "\r\n" +
                                          "Valor da Venda: " + resposta(5) + "\r\n" +
                                          "Valor a Cancelar: " + resposta(7) + "\r\n" +
                                          "Docto: " + resposta(4),
                                      cancelar);
            }
            // Code 9 tells the client to give up and 0 to go on. The loop is not left here on
            // cancelling: the client's reply to the 9 ends it.
            fReqVS.SetRetorno(cancelar ? 9 : 0);
            EnviarComando();
        }
    } catch (...) {
        fReqVS.Clear();
        fReqVS.SetSequencial(sequenciaSalva);
        throw;
    }
    fReqVS.Clear();
    fReqVS.SetSequencial(sequenciaSalva);
}

// Opens the session, repeating the request until the client answers it with code 1, up to
// TentativasSessao times. Errors raised by EnviarComando are not retried.
void TIpeTEFDVeSPague::IniciarSessao() {
    for (int tentativa = 1;; ++tentativa) {
        fReqVS.SetServico("iniciar");
        fReqVS.AddParamString("aplicacao", Aplicacao);
        fReqVS.AddParamString("versao", AplicacaoVersao);
        EnviarComando();
        // Takes over the client's lower count, so that the next SetServico continues from it. An
        // answer without a sequence counts as 0, and the next service is then numbered 1.
        if (fRespVS.Sequencial() < fReqVS.Sequencial()) {
            fReqVS.SetSequencial(fRespVS.Sequencial());
        }
        if (fRespVS.Retorno() == 1 && fRespVS.Servico() == "iniciar") {
            return;
        }
        if (tentativa >= TentativasSessao) {
            const std::string mensagem = fRespVS.GetParamString("mensagem");
            throw EIpeTEFDErro(mensagem.empty() ? "V&SPague não iniciou a sessão" : mensagem);
        }
    }
}

void TIpeTEFDVeSPague::FinalizarSessao() {
    fReqVS.SetServico("finalizar");
    EnviarComando();
    if (fRespVS.Sequencial() < fReqVS.Sequencial()) {
        fReqVS.SetSequencial(fRespVS.Sequencial());
    }
}

// Ends whatever is open: first the questions still waiting, then the session. Errors in the
// questions pass through, while errors in closing the session are swallowed and tried again, since
// by then the operation itself is over.
void TIpeTEFDVeSPague::FinalizarDialogo(bool Desfazimento) {
    if (fRespVS.IsColeta() && fRespVS.Retorno() == 0) {
        ColetarDados();
    }
    // Message and code are read now because FinalizarSessao sends a command, and that replaces
    // fRespVS. The message is shown only after the closing attempts, so a dialog left open does
    // not delay them.
    const std::string mensagem =
        fRespVS.GetParamString(fRespVS.IsColeta() ? "automacao_coleta_mensagem" : "mensagem");
    const int retornoAntes = fRespVS.Retorno();
    for (int tentativa = 0; tentativa < TentativasSessao; ++tentativa) {
        try {
            FinalizarSessao();
        } catch (const std::exception&) {
            continue;
        }
        if (fRespVS.Retorno() == 1) {
            break;
        }
    }
    if (!mensagem.empty()) {
        Owner().DoExibeMsg(opmOK, mensagem);
    }
    // An undo that the client answered with 9 was itself cancelled, so the caller must not take it
    // as done.
    if (Desfazimento && retornoAntes == 9) {
        throw EIpeTEFDErro("A operação de desfazimento será reiniciada.");
    }
}

void TIpeTEFDVeSPague::FinalizarRequisicao() {
    FinalizarDialogo(false);
}

// Finishes an operation that is not a payment. Without receipt lines it shows the operator's text
// and closes the session; with them it prints from a pending list that for the moment holds this
// response alone.
void TIpeTEFDVeSPague::ProcessarResposta() {
    VerificarIniciouRequisicao();
    GravaLog(Name() + " ProcessarResposta: " + fpReq->Header());
    TIpeTEFD& dono = Owner();
    dono.SetEstadoResp(respProcessando);
    if (fpResp->QtdLinhasComprovante() < 1) {
        if (!fpResp->TextoEspecialOperador().empty()) {
            dono.DoExibeMsg(opmOK, fpResp->TextoEspecialOperador());
        }
        FinalizarRequisicao();
        return;
    }
    TIpeTEFDRespostasPendentes& pendentes = dono.RespostasPendentes();
    // Earlier pending responses are set aside so that printing and the event deal with this one
    // only. They go back to the front of the list on success and on failure.
    auto anteriores = pendentes.Retirar();
    try {
        auto copia = std::make_unique<TIpeTEFDRespVeSPague>();
        // The list owns what it holds, while fpResp is reused by the next operation, so a copy
        // goes in.
        copia->Assign(*fpResp);
        TIpeTEFDResp* pendente = pendentes.Add(std::move(copia));
        // A cancellation is confirmed to the client before its receipt is printed.
        if (fCancelandoTransacao) {
            dono.CNF(pendente->Rede(), pendente->NSU(), pendente->Finalizacao(),
                     pendente->DocumentoVinculado());
        }
        ImprimirRelatorio();
        // Undoes the switching off made in ColetarDados when a cancellation was confirmed; without
        // it later payments would leave no backup.
        fpSalvarArquivoBackup = true;
        if (dono.OnDepoisConfirmarTransacoes) {
            dono.OnDepoisConfirmarTransacoes(pendentes);
        }
        // Removes this response before the others return; clearing after that would drop them too.
        pendentes.Clear();
    } catch (...) {
        // On failure this response stays in the list, behind the earlier ones, and backups are
        // switched on again before the error goes on.
        fpSalvarArquivoBackup = true;
        pendentes.DevolverNoInicio(std::move(anteriores));
        throw;
    }
    pendentes.DevolverNoInicio(std::move(anteriores));
}

bool TIpeTEFDVeSPague::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) {
    return RegistrarPagamentoPendente(*this, std::make_unique<TIpeTEFDRespVeSPague>(),
                                      IndiceFPG_ECF, Valor, MsgImpressoraNaoResponde);
}

// Connects, opens a session and settles leftovers of an earlier run. Both events are required
// beforehand, because without them no question from the client could be answered.
void TIpeTEFDVeSPague::Inicializar() {
    if (fpInicializado) {
        return;
    }
    if (!OnExibeMenu) {
        throw EIpeTEFDErro("Evento \"OnExibeMenu\" não programado");
    }
    if (!OnObtemCampo) {
        throw EIpeTEFDErro("Evento \"OnObtemCampo\" não programado");
    }
    int erro = Conectar();
    // Only a refused connection suggests that the client is not running. It is then started, if
    // allowed and fully configured, and the connection is tried up to ten times, one second apart.
    // Another error ends the attempts.
    if (erro == TTcpSocket::ErroConexaoRecusada && AutoAtivarGP && !fGPExeName.empty() &&
        !GPExeParams.empty()) {
        AtivarGP();
        for (int tentativa = 0; tentativa < 10 && erro == TTcpSocket::ErroConexaoRecusada;
             ++tentativa) {
            Owner().Ambiente().Sleep(1000);
            GravaLog("Tentativa de conexão " + IntToStr(tentativa));
            Desconectar();
            erro = Conectar();
        }
    }
    if (erro != 0) {
        throw EIpeTEFDErro(ErroSocket("Erro ao conectar no V&SPague"));
    }
    GravaLog(Name() + " Inicializado VeSPague");
    IniciarSessao();
    VerificarTransacoesPendentesClass(true);
    // Set last, so that after a failure in any step above the next VerificaAtivo starts the whole
    // sequence again.
    fpInicializado = true;
}

void TIpeTEFDVeSPague::DesInicializar() {
    Desconectar();
    TIpeTEFDClass::DesInicializar();
}

void TIpeTEFDVeSPague::VerificaAtivo() {
    // The first use initializes the provider, so callers need not do it themselves.
    if (fpInicializado) {
        TIpeTEFDClass::VerificaAtivo();
    } else {
        Inicializar();
    }
}

void TIpeTEFDVeSPague::AtivarGP() {
    if (fGPExeName.empty()) {
        throw EIpeTEFDErro("Linha de comando de execuçao do V&SPague Cliente não definida");
    }
    if (GPExeParams.empty()) {
        throw EIpeTEFDErro("Parametros de Execução para o V&SPague Cliente não informados\r\n"
                           "Especifique: IPSerividor Porta  Exemplo:\r\n127.0.0.1 60906");
    }
    GravaLog("Ativando V&SPague Client: " + fGPExeName + " " + GPExeParams);
    std::vector<std::string> argumentos;
    // The parameters are cut at each blank and the empty pieces dropped, so two blanks in a row do
    // no harm. Quotes do not group: a parameter cannot contain a blank.
    for (const auto& parte : SplitString(GPExeParams, ' ')) {
        if (!parte.empty()) {
            argumentos.push_back(parte);
        }
    }
    // A failed start is only logged. Inicializar notices it when the connection is still refused.
    if (!Owner().Ambiente().IniciarPrograma(CaminhoArquivoTEF(fGPExeName), argumentos)) {
        GravaLog(Name() + " AtivarGP: não foi possível iniciar " + fGPExeName);
    }
    Owner().Ambiente().Sleep(2000);
    Owner().RestaurarFocoAplicacao();
}

// Decides about transactions left by an earlier run. With OnDestinoTransacao programmed the
// printer is not asked; otherwise its state chooses between undoing them and confirming with a
// reprint.
void TIpeTEFDVeSPague::VerificarTransacoesPendentesClass(bool /*aVerificarCupom*/) {
    if (Owner().OnDestinoTransacao) {
        // Each leftover goes the way of its sale, whatever the printer state says.
        CancelarTransacoesPendentesClass();
        return;
    }
    char estado = 'O';
    try {
        estado = Owner().EstadoECF();
    } catch (const std::exception&) {
        // A printer that cannot be read counts as state O, which leads to undoing and not to
        // confirming.
        estado = 'O';
    }
    // In these four states the leftovers are undone, and the operator is told only when there are
    // backup files. Any other state confirms them and prints again.
    if (estado == 'N' || estado == 'O' || estado == 'P' || estado == 'V') {
        if (!ArquivosBackup().empty()) {
            Owner().DoExibeMsg(opmOK, "Há pelo menos uma transação PENDENTE.\r\nFavor realizar o "
                                      "DESFAZIMENTO no menu Administrativo -> pedende.\r\nCancelar "
                                      "o cupom fiscal!");
            CancelarTransacoesPendentesClass();
        }
    } else {
        ConfirmarEReimprimirTransacoesPendentes();
    }
}

// A session opened and closed at once shows that the client answers; errors of either step reach
// the caller.
void TIpeTEFDVeSPague::ATV() {
    IniciarSessao();
    FinalizarSessao();
}

// Opens a session, sends the transaction and returns the first return code: below 2 it is under
// way or done, from 2 on it was not accepted. Only in the first case are the request and response
// filled in. Questions are not answered here but in ProcessarTransacao.
int TIpeTEFDVeSPague::ExecutarTransacao(const std::string& Transacao, const std::string& Header,
                                        double Valor, const std::string& Documento,
                                        const std::string& Parametros) {
    // Keeps an event handler called during the dialogue from starting a second transaction on the
    // same command objects.
    if (fpAguardandoResposta) {
        throw EIpeTEFDErro("Requisição anterior não concluida");
    }
    // ColetarDados asks for the cancellation confirmation only when this is set. It is decided
    // anew for each transaction, by its name alone.
    fCancelandoTransacao = UpperCase(Transacao) == "ADMINISTRACAO CANCELAR";
    IniciarSessao();
    fReqVS.SetServico("executar");
    fReqVS.AddParamString("transacao", Transacao);
    if (Valor > 0) {
        fReqVS.AddParamDouble("transacao_valor", Valor);
    }
    if (!TransacaoOpcao.empty()) {
        fReqVS.AddParamString("transacao_opcao", TransacaoOpcao);
    }
    fReqVS.AddParamDouble("transacao_valor_ajuste", 0);
    if (!Parametros.empty()) {
        // Arrives as a complete line, as LinhaNSU builds it, and so bypasses the escaping.
        fReqVS.AddLinha(Parametros);
    }
    EnviarComando();
    const int resultado = fRespVS.Retorno();
    // Done for a refused transaction as well, so that the previous response is not processed in
    // its place.
    fpResp->Clear();
    if (resultado < 2) {
        const std::string documento = Documento.empty() ? IntToStr(fpIDSeq) : Documento;
        // Read after sending, because EnviarComando changes it when the client asks for another
        // sequence. The finalization text must carry the number the client accepted.
        const int sequencia = fReqVS.Sequencial();
        TIpeTEFDArquivo& conteudo = fpResp->Conteudo();
        conteudo.GravaInformacao(899, 100, Header);
        conteudo.GravaInformacao(899, 101, IntToStr(sequencia));
        conteudo.GravaInformacao(899, 102, documento);
        // Amounts go in whole cents, and rounding is needed: 0.29 * 100 gives slightly less than
        // 29 in binary and would be cut to 28.
        conteudo.GravaInformacao(899, 103,
                                 IntToStr(static_cast<long long>(std::llround(Valor * 100))));
        // For a transaction named X sent as number 7 this keeps X|7, from which CNF or NCN can
        // address it later, even after it was saved and read back.
        conteudo.GravaInformacao(27, 0, EscaparTEF(Transacao + "|" + IntToStr(sequencia)));
        fpResp->SetTipoGP(gpVeSPague);
        fpReq->Clear();
        fpReq->SetHeader(Header);
        fpReq->SetID(sequencia);
        fpReq->SetDocumentoVinculado(documento);
        fpReq->SetValorTotal(Valor);
    }
    return resultado;
}

// Takes the transaction sent by ExecutarTransacao to its end: answers the questions and, when the
// final code is below 2, copies the answer into fpResp. Lock and waiting flag are released on both
// ways out.
int TIpeTEFDVeSPague::ProcessarTransacao() {
    TIpeTEFD& dono = Owner();
    fpAguardandoResposta = true;
    dono.BloquearMouseTeclado(true);
    int ret = 0;
    try {
        ret = fRespVS.Retorno();
        if (fRespVS.IsColeta()) {
            ColetarDados();
            // The code from before the questions is out of date; the one that counts is that of
            // the last answer.
            ret = fRespVS.Retorno();
        }
        if (ret < 2) {
            auto& resp = static_cast<TIpeTEFDRespVeSPague&>(*fpResp);
            resp.Conteudo().GravaInformacao(899, 101, IntToStr(fRespVS.Sequencial()));
            bool comprovante = false;
            for (const auto& linha : fRespVS.Params()) {
                const std::string nome = TIpeTEFDVeSPagueCmd::NomeDaLinha(linha);
                // These three belong to the exchange and not to the transaction, so they stay out
                // of the response.
                if (nome.empty() || ItemNaLista(nome, "retorno,sequencial,servico", ',')) {
                    continue;
                }
                comprovante =
                    comprovante || nome.find("transacao_comprovante_") != std::string::npos;
                resp.GravaInformacao(nome, Trim(TIpeTEFDVeSPagueCmd::ValorDaLinha(linha)));
            }
            if (comprovante && ret == 1) {
                resp.Conteudo().GravaInformacao(27, 0, "");
            }
            // Comes after all lines are written, since the fields are filled only from the
            // content.
            resp.ConteudoToProperty();
        }
    } catch (...) {
        dono.BloquearMouseTeclado(false);
        fpAguardandoResposta = false;
        throw;
    }
    dono.BloquearMouseTeclado(false);
    fpAguardandoResposta = false;
    return ret;
}

// Runs the transaction in TransacaoADM or, when that is blank, lets the operator choose from the
// list the client gives. Closing the menu without a choice does nothing and still returns true.
bool TIpeTEFDVeSPague::ADM() {
    std::string transacao = Trim(TransacaoADM);
    bool escolhida = !transacao.empty();
    bool resultado = true;
    try {
        if (!escolhida) {
            IniciarSessao();
            fReqVS.SetServico("consultar");
            EnviarComando();
            if (fRespVS.Retorno() == 1) {
                std::vector<std::string> lista, menu;
                fRespVS.GetParamStrings("mensagem", lista);
                for (const auto& item : lista) {
                    // Card and cheque entries have their own methods and are left out. Both words
                    // have six letters, so the first six characters of an entry are enough to
                    // compare.
                    if (!ItemNaLista(item.substr(0, 6), "Cartao|Cheque", '|')) {
                        menu.push_back(item);
                    }
                }
                std::sort(menu.begin(), menu.end());
                if (!menu.empty()) {
                    int item = -1;
                    Owner().BloquearMouseTeclado(false);
                    if (OnExibeMenu) {
                        OnExibeMenu("Escolha a Transação", menu, {}, item);
                    }
                    if (item >= 0 && item < static_cast<int>(menu.size())) {
                        transacao = menu[static_cast<size_t>(item)];
                        escolhida = true;
                    }
                }
            }
        }
        if (escolhida) {
            int ret = ExecutarTransacao(transacao, "ADM", 0, "", "");
            if (ret < 2) {
                ret = ProcessarTransacao();
            }
            resultado = ret < 2;
            // Called for a refused transaction too: fpResp was cleared, so there is nothing to
            // print and the session just gets closed.
            ProcessarResposta();
        }
    } catch (...) {
        // Both commands are emptied on failure as on success, so the next service starts again
        // from sequence 1.
        fReqVS.Clear();
        fRespVS.Clear();
        throw;
    }
    fReqVS.Clear();
    fRespVS.Clear();
    return resultado;
}

// Common path of CRT and CHQ. The amount is checked before anything is sent. A code of 2 or more
// closes the session and returns false; otherwise the payment goes to the pending list and is
// confirmed or undone later.
bool TIpeTEFDVeSPague::Pagamento(const std::string& Transacao, const std::string& Header,
                                 double Valor, const std::string& IndiceFPG_ECF,
                                 const std::string& DocumentoVinculado) {
    VerificarTransacaoPagamento(Valor);
    int ret = ExecutarTransacao(Transacao, Header, Valor, DocumentoVinculado, "");
    if (ret == 0) {
        ret = ProcessarTransacao();
    }
    if (ret < 2) {
        return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
    }
    FinalizarRequisicao();
    return false;
}

bool TIpeTEFDVeSPague::CRT(double Valor, const std::string& IndiceFPG_ECF,
                           const std::string& DocumentoVinculado, int /*Moeda*/) {
    return Pagamento(TransacaoCRT, "CRT", Valor, IndiceFPG_ECF, DocumentoVinculado);
}

// The cheque's details are not passed on; only the transaction name, amount and document are used.
bool TIpeTEFDVeSPague::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                           const std::string& DocumentoVinculado, const std::string&, char,
                           const std::string&, TDateTime, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) {
    return Pagamento(TransacaoCHQ, "CHQ", Valor, IndiceFPG_ECF, DocumentoVinculado);
}

namespace {

// Without an NSU the result is empty and ExecutarTransacao adds no line, instead of sending an
// empty parameter.
std::string LinhaNSU(const std::string& NSU) {
    return NSU.empty() ? std::string() : "transacao_nsu=\"" + Trim(NSU) + "\"";
}

} // namespace

// Cancels the transaction of the last response, whose data is still in fpResp.
bool TIpeTEFDVeSPague::CNC() {
    return CNC(fpResp->Rede(), fpResp->NSU(), fpResp->DataHoraTransacaoComprovante(),
               fpResp->ValorTotal());
}

// Only the NSU and the amount go with the request. ProcessarResposta runs whatever the result,
// because it also closes the session when there is no receipt.
bool TIpeTEFDVeSPague::CNC(const std::string& /*Rede*/, const std::string& NSU,
                           TDateTime /*DataHoraTransacao*/, double Valor) {
    int ret = ExecutarTransacao(TransacaoCNC, "CNC", Valor, "", LinhaNSU(NSU));
    if (ret == 0) {
        ret = ProcessarTransacao();
    }
    ProcessarResposta();
    return ret < 2;
}

// Confirms by sending the same transaction again with code 0 and its original sequence. X|7 gives
// transacao X and sequencial 7; without a bar the whole text is the name and the sequence is 0. An
// empty finalization has nothing to confirm, so only the session is closed.
void TIpeTEFDVeSPague::CNF(const std::string& /*Rede*/, const std::string& /*NSU*/,
                           const std::string& Finalizacao, const std::string& /*Documento*/) {
    if (!Finalizacao.empty()) {
        const size_t barra = Finalizacao.find('|');
        fReqVS.SetServico("executar");
        fReqVS.AddParamString("transacao", Finalizacao.substr(0, barra));
        // SetServico has just written code 1 and a new number, so both are replaced after it.
        fReqVS.SetRetorno(0);
        fReqVS.SetSequencial(
            barra == std::string::npos ? 0 : StrToIntDef(Finalizacao.substr(barra + 1), 0));
        EnviarComando();
    }
    FinalizarRequisicao();
}

// The undo: the same message as CNF but with code 9. When the client answers 5, insufficient or
// invalid parameters, the transaction is looked for again by NSU and amount in ConfirmarPendencia.
void TIpeTEFDVeSPague::NCN(const std::string& /*Rede*/, const std::string& NSU,
                           const std::string& Finalizacao, double Valor,
                           const std::string& /*Documento*/) {
    if (Finalizacao.empty()) {
        FinalizarRequisicao();
        return;
    }
    try {
        const size_t barra = Finalizacao.find('|');
        fReqVS.SetServico("executar");
        fReqVS.AddParamString("transacao", Finalizacao.substr(0, barra));
        fReqVS.SetRetorno(9);
        fReqVS.SetSequencial(
            barra == std::string::npos ? 0 : StrToIntDef(Finalizacao.substr(barra + 1), 0));
        EnviarComando();
        FinalizarRequisicao();
    } catch (const EIpeTEFDErro&) {
        // EnviarComando empties fRespVS before sending, so a 5 here comes from the last exchange.
        // A broken connection leaves 0 and the error goes on.
        if (fRespVS.Retorno() != 5) {
            throw;
        }
        ConfirmarPendencia(NSU, Valor);
    }
}

// Settles a transaction through the client's own pending transaction service. TemPendencias
// decides the option sent and the way of ending: with it set the dialogue is closed as an undo,
// otherwise the response is processed and printed like an administrative one.
void TIpeTEFDVeSPague::ConfirmarPendencia(const std::string& NSU, double Valor) {
    if (TemPendencias) {
        TransacaoOpcao = "Confirmar";
    }
    int ret = ExecutarTransacao(TransacaoPendente, "ADM", Valor, "", LinhaNSU(NSU));
    if (ret == 0) {
        ProcessarTransacao();
    }
    if (TemPendencias) {
        // Reset before the call because FinalizarDialogo raises when the client answered 9, and
        // the flag would otherwise stay set.
        TemPendencias = false;
        FinalizarDialogo(true);
    } else {
        ProcessarResposta();
    }
}
