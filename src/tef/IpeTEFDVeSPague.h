/*
 * Describes the dialogue with the V&SPague client: the command frames exchanged, the response
 * built from them and the provider that drives them over a TCP socket. The provider owns one
 * request frame and one received frame, both reachable from outside by reference, so successive
 * steps of an operation work on the same two objects. Whatever the operator must choose or type is
 * asked through two callbacks. The payment operations override the common provider interface, so
 * the component can call them without knowing this protocol.
 */
#pragma once

#include "IpeTEFDClass.h"
#include "platform/TcpSocket.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One frame of the V&SPague protocol: lines name="value". Values are kept with the bytes
// outside 32..126 of their Windows-1252 form escaped as "\x" and two hexadecimal digits.
class TIpeTEFDVeSPagueCmd {
public:
    TIpeTEFDVeSPagueCmd() { Clear(); }
    void Clear();

    bool IsColeta() const { return fsIsColeta; }
    void SetIsColeta(bool Valor) { fsIsColeta = Valor; }
    // Hands out the stored lines themselves, still escaped and quoted; the reference follows later
    // changes to the command and ends with it.
    const std::vector<std::string>& Params() const { return fsParams; }
    int Retorno() const;
    void SetRetorno(int Valor);
    int Sequencial() const;
    void SetSequencial(int Valor);
    // The service is an ordinary line among the parameters, so it is found by the same name lookup
    // as the others.
    std::string Servico() const { return GetParamString("servico"); }
    // Starts a new command with the next sequence number.
    void SetServico(const std::string& Valor);
    // The Windows-1252 bytes to send.
    std::string FrameEnvio() const;
    // Reads a received frame (Windows-1252 bytes, without its terminator).
    void SetFrameEnvio(const std::string& Frame);

    void AddParamString(const std::string& ParamName, const std::string& AString);
    void AddParamInteger(const std::string& ParamName, int AInteger);
    void AddParamDouble(const std::string& ParamName, double ADouble);
    void AddParamDateTime(const std::string& ParamName, TDateTime ADateTime, char Tipo = 'T');
    void AddParamStrings(const std::string& ParamName, const std::vector<std::string>& AStringList);
    // Adds a line as it is written ("name=\"value\"").
    void AddLinha(const std::string& Linha);
    std::string GetParamString(const std::string& ParamName) const;
    int GetParamInteger(const std::string& ParamName) const;
    double GetParamDouble(const std::string& ParamName) const;
    TDateTime GetParamDateTime(const std::string& ParamName) const;
    void GetParamStrings(const std::string& ParamName, std::vector<std::string>& AStringList) const;

    // The name and the raw (escaped, quoted) value of a line.
    static std::string NomeDaLinha(const std::string& Linha);
    static std::string ValorDaLinha(const std::string& Linha);

private:
    int Indice(const std::string& ParamName) const;
    // Takes the value in its stored form: a byte E9 must already be the four characters of its
    // "\x" escape, because the stored lines keep to the rule described above the class.
    void GravarValor(const std::string& ParamName, const std::string& ValorEscapado);
    bool fsIsColeta = false;
    // One entry for each line, name and value together; a vector keeps the lines in sequence,
    // which a map sorted by name would lose.
    std::vector<std::string> fsParams;
    // Mutable, so const members may write it: reading a const command can still change its state,
    // and two threads sharing one need a lock.
    mutable int fsSequencial = 0;
};

// Readings of the protocol's texts.
TDateTime VeSPagueDataHora(const std::string& Texto);
std::vector<std::string> VeSPagueLista(const std::string& Texto);

class TIpeTEFDRespVeSPague : public TIpeTEFDResp {
public:
    // The answer does not depend on the content, so even an empty response counts as approved. A
    // refusal has to be established from the dialogue before this object is relied on.
    bool TransacaoAprovada() const override { return true; }
    void ConteudoToProperty() override;
    // Stores a received value under its key, one enclosing pair of quotes removed.
    void GravaInformacao(const std::string& PalavraChave, const std::string& Informacao);
};

using TIpeTEFDVeSPagueExibeMenu =
    std::function<void(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                       const std::vector<std::string>& Memo, int& ItemSelecionado)>;
using TIpeTEFDVeSPagueObtemCampo =
    std::function<void(const std::string& Titulo, const std::string& Mascara, char Tipo,
                       std::string& Resposta, bool& Digitado)>;

// The V&SPague client program, reached over TCP: every operation is a dialogue of commands.
class TIpeTEFDVeSPague : public TIpeTEFDClass {
public:
    explicit TIpeTEFDVeSPague(TIpeTEFD* AOwner);
    ~TIpeTEFDVeSPague() override;

    std::string Aplicacao;
    std::string AplicacaoVersao;
    bool TemPendencias = false;
    std::string GPExeParams;
    std::string Terminador;
    std::string EnderecoIP = "localhost";
    std::string Porta = "60906";
    int TimeOut() const { return fTimeOut; }
    void SetTimeOut(int Valor);
    // The provider keeps ownership; callers must not delete the pointer or hold it longer than the
    // provider.
    TTcpSocket* Socket() const { return fSocket.get(); }
    // Returns the member and not a copy, as RespVS() does: a caller that writes through it alters
    // the frame the dialogue itself uses.
    TIpeTEFDVeSPagueCmd& ReqVS() { return fReqVS; }
    TIpeTEFDVeSPagueCmd& RespVS() { return fRespVS; }
    // The handler in ModuleTEF.cpp appends each Memo line to the title and gives back a zero-based
    // item, or -1 when no listed option was picked.
    TIpeTEFDVeSPagueExibeMenu OnExibeMenu;
    // The handler in ModuleTEF.cpp drops the mask and the type before asking, so the text that
    // comes back may fit neither.
    TIpeTEFDVeSPagueObtemCampo OnObtemCampo;
    std::string TransacaoADM;
    std::string TransacaoCHQ = "Cheque Consultar";
    std::string TransacaoCNC = "Administracao Cancelar";
    std::string TransacaoCRT = "Cartao Vender";
    std::string TransacaoOpcao;
    std::string TransacaoPendente = "Administracao Pendente";
    std::string TransacaoReImpressao = "Administracao Reimprimir";

    // How often a session is opened or closed again before giving up.
    static constexpr int TentativasSessao = 3;

    // The number of copies is ignored: setting it on this provider changes nothing.
    void SetNumVias(int) override {}
    void FinalizarRequisicao() override;
    void ProcessarResposta() override;
    bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, double Valor) override;
    void Inicializar() override;
    void DesInicializar() override;
    // PrepareTEFConp in ModuleTEF.cpp skips activation for this provider, whose activation raises.
    void AtivarGP() override;
    void VerificaAtivo() override;
    void VerificarTransacoesPendentesClass(bool aVerificarCupom) override;
    void ATV() override;
    bool ADM() override;
    // Default arguments are taken from the static type of the caller's object, so they have to
    // agree with the base declaration or the same call would mean two things.
    bool CRT(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", int Moeda = 0) override;
    bool CHQ(double Valor, const std::string& IndiceFPG_ECF,
             const std::string& DocumentoVinculado = "", const std::string& CMC7 = "",
             char TipoPessoa = ' ', const std::string& DocumentoPessoa = "",
             TDateTime DataCheque = 0, const std::string& Banco = "",
             const std::string& Agencia = "", const std::string& AgenciaDC = "",
             const std::string& Conta = "", const std::string& ContaDC = "",
             const std::string& Cheque = "", const std::string& ChequeDC = "") override;
    using TIpeTEFDClass::CNF;
    using TIpeTEFDClass::NCN;
    // An override hides the base's other overloads of its name; the using declarations above keep
    // those callable through this type.
    void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             double Valor = 0, const std::string& DocumentoVinculado = "") override;
    void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
             const std::string& DocumentoVinculado = "") override;
    bool CNC() override;
    bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
             double Valor) override;

    void EnviarComando();
    void ColetarDados();

private:
    int Conectar();
    int Desconectar();
    void TransmitirComando();
    void AvaliaRetorno();
    void IniciarSessao();
    void FinalizarSessao();
    void FinalizarDialogo(bool Desfazimento);
    int ExecutarTransacao(const std::string& Transacao, const std::string& Header, double Valor,
                          const std::string& Documento, const std::string& Parametros);
    int ProcessarTransacao();
    bool Pagamento(const std::string& Transacao, const std::string& Header, double Valor,
                   const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado);
    void ConfirmarPendencia(const std::string& NSU, double Valor);
    std::string ErroSocket(const std::string& Texto) const;

    bool fCancelandoTransacao = false;
    int fTimeOut = 1000;
    // Sole owner of the socket, which is released with the provider; it also makes the provider
    // impossible to copy.
    std::unique_ptr<TTcpSocket> fSocket;
    TIpeTEFDVeSPagueCmd fReqVS;
    TIpeTEFDVeSPagueCmd fRespVS;
};
