#pragma once

// Base of the fiscal-document components: configuration, certificate/transport settings,
// services table look-up, schema files, error reporting and document saving.

#include "nfe/IpeDFeConfiguracoes.h"
#include "nfe/IpeDFeException.h"
#include "platform/Component.h"
#include "platform/IniFiles.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The settings the certificate, signing and transport service receives. This system signs
// and transmits nothing, so the service only keeps what it is given.
class TDFeSSL {
public:
    std::string ArquivoPFX;
    std::string DadosPFX;
    std::string NameSpaceURI;
    std::string NumeroSerie;
    std::string Senha;
    std::string ProxyHost;
    std::string ProxyPort;
    std::string ProxyUser;
    std::string ProxyPass;
    int TimeOut = 5000;
    bool TimeOutPorThread = false;
    TSSLCryptLib SSLCryptLib = cryNone;
    TSSLHttpLib SSLHttpLib = httpNone;
    TSSLXmlSignLib SSLXmlSignLib = xsNone;
    TSSLType SSLType = LT_all;
    std::function<void(std::string& ConteudoXML)> OnAntesDeAssinar;

    // The CNPJ of the loaded certificate; no certificate is ever loaded here.
    std::string CertCNPJ() const { return {}; }
};

// Mail and integrator components lie outside this system; the component only keeps its
// link to them.
class TIpeMail : public TComponent {
public:
    using TComponent::TComponent;
};

class TIpeIntegrador : public TComponent {
public:
    using TComponent::TComponent;
};

using TDFeGerarLog = std::function<void(const std::string& Msg, bool& Tratado)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TIpeDFe : public TComponent {
public:
    explicit TIpeDFe(TComponent* AOwner = nullptr);
    ~TIpeDFe() override;

    virtual std::string About() const { return "IpeDFe Ver: 0.1.0a"; }
    void SetAbout(const std::string&) {}

    TConfiguracoes& Configuracoes() const { return *FConfiguracoes; }
    TDFeSSL& SSL() { return FSSL; }
    const TDFeSSL& SSL() const { return FSSL; }

    TIpeMail* MAIL() const { return FMAIL; }
    void SetMAIL(TIpeMail* value);
    TIpeIntegrador* Integrador() const { return FIntegrador; }
    void SetIntegrador(TIpeIntegrador* value);

    TDFeGerarLog OnGerarLog;
    TNotifyEvent OnStatusChange;
    std::function<void(const std::string&)> OnTransmit;
    std::function<void(const std::string&)> OnTransmitError;
    std::function<void(std::string&)> OnAntesDeAssinar() const { return FSSL.OnAntesDeAssinar; }
    void SetOnAntesDeAssinar(std::function<void(std::string&)> value) {
        FSSL.OnAntesDeAssinar = std::move(value);
    }

    void FazerLog(const std::string& Msg, bool& Tratado);
    // Logs "ERRO: " + the message and raises EIpeDFeException unless the log handler
    // marks it handled.
    void GerarException(const std::string& Msg, const std::exception* E = nullptr);

    // Writes a document file (UTF-8, declaration put in front when missing).
    bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                const std::string& aPath = "", bool ConteudoEhUTF8 = true);

    virtual void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                             const std::vector<std::string>* sMensagem = nullptr,
                             const std::vector<std::string>* sCC = nullptr,
                             const std::vector<std::string>* Anexos = nullptr,
                             const std::string* StreamNFe = nullptr,
                             const std::string& NomeArq = "",
                             const std::vector<std::string>* sReplyTo = nullptr);

    // Services table -------------------------------------------------------------------
    virtual void CarregarParamsServicos(bool ApenasSeNaoCarregado = true);
    void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                 double& Versao, std::string& URL);
    void LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                     std::string& Servico);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                            TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                            double& Versao, std::string& URL, std::string& Servico,
                            std::string& SoapAction);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                            TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                            double& Versao, std::string& URL);
    virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);
    virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                       TnfTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                       double VersaoBase);
    const TMemIniFile& IniParams() const { return FPIniParams; }

    // Schema files ---------------------------------------------------------------------
    virtual std::string NomeSchemaDoServico(const std::string& NomeServico) const;
    virtual std::string RecortarNomeSchema(const std::string& NomeArquivo) const;
    virtual std::string VersaoSchemaParaTexto(double Versao) const;
    virtual double VersaoSchemaParaNumero(const std::string& Texto) const;
    virtual std::string LocalizarArquivoSchema(const std::string& NomeSchema, double& Versao);

    virtual std::string GetNomeModeloDFe() const { return {}; }
    virtual std::string GetNameSpaceURI() const { return {}; }

protected:
    // For derived components: the configuration is made by Inicializar, which the most
    // derived constructor calls so that its CriarConfiguracoes is the one used.
    struct AdiarInicio {};
    TIpeDFe(TComponent* AOwner, AdiarInicio);
    void Inicializar();

    virtual std::unique_ptr<TConfiguracoes> CriarConfiguracoes();
    void Notification(TComponent* AComponent, TOperation Operation) override;

    std::string FPSeparadorVersaoSchema = "_v";

private:
    std::unique_ptr<TConfiguracoes> FConfiguracoes;
    TDFeSSL FSSL;
    TIpeMail* FMAIL = nullptr;
    TIpeIntegrador* FIntegrador = nullptr;
    std::vector<std::string> FListaDeSchemas;
    std::string FPathSchemas;
    TMemIniFile FPIniParams;
    bool FPIniParamsCarregado = false;
};

// Raises EIpeNFeException "Operação não suportada por este sistema: " + Operacao + ".".
[[noreturn]] void OperacaoNaoSuportada(const std::string& Operacao);

// The XML declaration at the start of the text (after blanks), or empty.
std::string DeclaracaoXML(const std::string& texto);
// The encoding a declaration names, lower-cased, in either quote form; empty when none.
std::string CodificacaoDeclarada(const std::string& declaracao);
// A UTF-8 text with a declaration that says so: kept when its declaration names UTF-8 (in
// either quote form); a declaration of another encoding is replaced, a missing one added.
std::string ComDeclaracaoUTF8(const std::string& texto);
