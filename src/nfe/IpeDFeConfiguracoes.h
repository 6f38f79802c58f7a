#pragma once

// Configuration of a document component: general options, web-service and services-table
// settings, certificate settings and the file and folder settings with their folder builder.

#include "nfe/nfAuxiliar.h"
#include "nfe/nfConversao.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/IniFiles.h"

#include <memory>
#include <string>
#include <vector>

class TIpeDFe;
class TConfiguracoes;

enum TSSLLib : uint8_t { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };
enum TSSLCryptLib : uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum TSSLHttpLib : uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum TSSLXmlSignLib : uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum TSSLType : uint8_t { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_SSHv2 };

// A part of the configuration: knows its root and, through it, the component (may be absent).
class TConfiguracaoParte : public TComponent {
public:
    explicit TConfiguracaoParte(TConfiguracoes* AConfiguracoes);

protected:
    // The component that owns the root configuration, or nullptr.
    TIpeDFe* Componente() const;

    TConfiguracoes* fpConfiguracoes;
};

class TGeralConf : public TConfiguracaoParte {
public:
    explicit TGeralConf(TConfiguracoes* AConfiguracoes);

    TSSLLib SSLLib() const { return FSSLLib; }
    void SetSSLLib(TSSLLib value);
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);

    TnfTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void SetFormaEmissao(TnfTipoEmissao value) { FFormaEmissao = value; }
    // The layout code of FormaEmissao as a number (1..9).
    int FormaEmissaoCodigo() const;

    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }
    bool ExibirErroSchema() const { return FExibirErroSchema; }
    void SetExibirErroSchema(bool value) { FExibirErroSchema = value; }
    // The stored text when it holds one of the placeholders, else the default.
    std::string FormatoAlerta() const;
    void SetFormatoAlerta(const std::string& value) { FFormatoAlerta = value; }
    bool RetirarAcentos() const { return FRetirarAcentos; }
    void SetRetirarAcentos(bool value) { FRetirarAcentos = value; }
    bool RetirarEspacos() const { return FRetirarEspacos; }
    void SetRetirarEspacos(bool value) { FRetirarEspacos = value; }
    bool IdentarXML() const { return FIdentarXML; }
    void SetIdentarXML(bool value) { FIdentarXML = value; }
    bool ValidarDigest() const { return FValidarDigest; }
    void SetValidarDigest(bool value) { FValidarDigest = value; }

    virtual void Assign(const TGeralConf& DeGeralConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    static constexpr const char* FormatoAlertaPadrao =
        "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

private:
    void RecalcularSSLLib();

    TSSLLib FSSLLib = libNone;
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TnfTipoEmissao FFormaEmissao = teNormal;
    bool FSalvar = true;
    bool FExibirErroSchema = true;
    std::string FFormatoAlerta = FormatoAlertaPadrao;
    bool FRetirarAcentos = true;
    bool FRetirarEspacos = true;
    bool FIdentarXML = false;
    bool FValidarDigest = true;
    bool FCalcSSLLib = true;
};

class TWebServicesConf : public TConfiguracaoParte {
public:
    explicit TWebServicesConf(TConfiguracoes* AConfiguracoes);

    std::string ResourceName = "IpeServicos";

    bool Visualizar() const { return FVisualizar; }
    void SetVisualizar(bool value) { FVisualizar = value; }
    const std::string& UF() const { return FUF; }
    // Only one of the 27 state abbreviations, in exact letter case; others are ignored.
    void SetUF(const std::string& value);
    int UFCodigo() const { return FUFCodigo; }
    TnfTipoAmbiente Ambiente() const { return FAmbiente; }
    void SetAmbiente(TnfTipoAmbiente value) { FAmbiente = value; }
    int AmbienteCodigo() const { return FAmbiente == taProducao ? 1 : 2; }

    const std::string& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const std::string& value);
    const std::string& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const std::string& value);
    const std::string& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const std::string& value);
    const std::string& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const std::string& value);

    unsigned AguardarConsultaRet() const { return FAguardarConsultaRet; }
    void SetAguardarConsultaRet(unsigned value) { FAguardarConsultaRet = value; }
    int Tentativas() const { return FTentativas; }
    void SetTentativas(int value) { FTentativas = value <= 0 ? 5 : value; }
    unsigned IntervaloTentativas() const { return FIntervaloTentativas; }
    void SetIntervaloTentativas(unsigned value) {
        FIntervaloTentativas = value <= 1000 ? 1000 : value;
    }
    bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
    void SetAjustaAguardaConsultaRet(bool value) { FAjustaAguardaConsultaRet = value; }
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }

    // The services-table text, one line per entry.
    const std::vector<std::string>& Params() const { return FParams; }
    void SetParams(const std::vector<std::string>& value) { FParams = value; }

    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int value);
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool value);
    const std::string& QuebradeLinha() const { return FQuebradeLinha; }
    void SetQuebradeLinha(const std::string& value) { FQuebradeLinha = value; }
    TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
    const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType value);

    // Fills Params from the file named by Arquivos.IniServicos, else from the built-in table.
    virtual void LerParams();
    virtual void Assign(const TWebServicesConf& DeWebServicesConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

protected:
    // The table text from the file named by Arquivos.IniServicos (empty when none).
    virtual std::string LerParamsIniServicos();
    // The built-in table named by ResourceName.
    virtual std::string LerParamsInterno();

private:
    bool FVisualizar = false;
    std::string FUF = "SP";
    int FUFCodigo = 35;
    TnfTipoAmbiente FAmbiente = taHomologacao;
    std::string FProxyHost, FProxyPort, FProxyUser, FProxyPass;
    unsigned FAguardarConsultaRet = 0;
    int FTentativas = 5;
    unsigned FIntervaloTentativas = 1000;
    bool FAjustaAguardaConsultaRet = false;
    bool FSalvar = false;
    std::vector<std::string> FParams;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    std::string FQuebradeLinha = "|";
    TTimeZoneConf FTimeZoneConf;
    TSSLType FSSLType = LT_all;
};

class TCertificadosConf : public TConfiguracaoParte {
public:
    explicit TCertificadosConf(TConfiguracoes* AConfiguracoes);

    const std::string& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const std::string& value);
    const std::string& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const std::string& value);
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    // Stored without blanks, upper-cased and trimmed.
    void SetNumeroSerie(const std::string& value);
    // The password is held scrambled under a key made when it is set.
    std::string Senha() const;
    void SetSenha(const std::string& value);
    bool VerificarValidade() const { return FVerificarValidade; }
    void SetVerificarValidade(bool value) { FVerificarValidade = value; }

    virtual void Assign(const TCertificadosConf& DeCertificadosConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

    // The stored form, for tests of the scrambling.
    const std::string& SenhaGuardada() const { return FSenha; }
    const std::string& ChaveSenha() const { return FK; }

private:
    std::string FArquivoPFX;
    std::string FDadosPFX;
    std::string FNumeroSerie;
    std::string FSenha;
    std::string FK;
    bool FVerificarValidade = true;
};

enum TTagOrdenacaoPath : uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral };

// "(nenhum)", "CNPJ", "Modelo", "Data", "Literal".
std::string TagOrdenacaoPathParaTexto(TTagOrdenacaoPath value);

struct TOrdenacaoPathItem {
    TTagOrdenacaoPath Item = opNenhum;
    std::string GetDisplayName() const { return TagOrdenacaoPathParaTexto(Item); }
    void Assign(const TOrdenacaoPathItem& source) { Item = source.Item; }
};

class TOrdenacaoPath {
public:
    TOrdenacaoPathItem& Add();
    TOrdenacaoPathItem& GetItem(int index) { return FItems.at(static_cast<size_t>(index)); }
    const TOrdenacaoPathItem& GetItem(int index) const {
        return FItems.at(static_cast<size_t>(index));
    }
    void SetItem(int index, const TOrdenacaoPathItem& value) { GetItem(index).Assign(value); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    void Assign(const TOrdenacaoPath& source) { FItems = source.FItems; }

private:
    std::vector<TOrdenacaoPathItem> FItems;
};

class TArquivosConf : public TConfiguracaoParte {
public:
    explicit TArquivosConf(TConfiguracoes* AConfiguracoes);

    // Empty reads as the host program's folder + "Docs" (when a component owns the
    // configuration); always trimmed and with a trailing separator when not empty.
    std::string PathSalvar() const;
    void SetPathSalvar(const std::string& value) { FPathSalvar = value; }
    std::string PathSchemas() const;
    void SetPathSchemas(const std::string& value) { FPathSchemas = value; }
    // Empty reads as the host program's folder + WebServices.ResourceName + ".ini".
    std::string IniServicos() const;
    void SetIniServicos(const std::string& value) { FIniServicos = value; }

    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }
    bool AdicionarLiteral() const { return FAdicionarLiteral; }
    void SetAdicionarLiteral(bool value) { FAdicionarLiteral = value; }
    bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
    void SetSepararPorCNPJ(bool value) { FSepararPorCNPJ = value; }
    bool SepararPorModelo() const { return FSepararPorModelo; }
    void SetSepararPorModelo(bool value) { FSepararPorModelo = value; }
    bool SepararPorAno() const { return FSepararPorAno; }
    void SetSepararPorAno(bool value) { FSepararPorAno = value; }
    bool SepararPorMes() const { return FSepararPorMes; }
    void SetSepararPorMes(bool value);
    bool SepararPorDia() const { return FSepararPorDia; }
    void SetSepararPorDia(bool value);
    TOrdenacaoPath& OrdenacaoPath() { return FOrdenacaoPath; }
    const TOrdenacaoPath& OrdenacaoPath() const { return FOrdenacaoPath; }

    // The folder for a document: APath (or PathSalvar) with the levels of OrdenacaoPath,
    // created when missing.
    virtual std::string GetPath(const std::string& APath, const std::string& ALiteral,
                                const std::string& CNPJ = "", TDateTime Data = 0,
                                const std::string& ModeloDescr = "");

    virtual void Assign(const TArquivosConf& DeArquivosConf);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);

private:
    std::string PastaPadrao(std::string& stored, const std::string& leaf) const;

    // The read accessors store the defaults they compute, as the settings are read.
    mutable std::string FPathSalvar;
    mutable std::string FPathSchemas;
    mutable std::string FIniServicos;
    bool FSalvar = true;
    bool FAdicionarLiteral = false;
    bool FSepararPorCNPJ = false;
    bool FSepararPorModelo = false;
    bool FSepararPorAno = false;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
    TOrdenacaoPath FOrdenacaoPath;
};

class TConfiguracoes : public TComponent {
public:
    // AOwner, when given, must be a document component (TIpeDFe).
    explicit TConfiguracoes(TComponent* AOwner);
    ~TConfiguracoes() override;

    TGeralConf& Geral() const { return *FGeral; }
    TWebServicesConf& WebServices() const { return *FWebServices; }
    TCertificadosConf& Certificados() const { return *FCertificados; }
    TArquivosConf& Arquivos() const { return *FArquivos; }
    const std::string& SessaoIni() const { return FSessaoIni; }

    // The owning component, or nullptr.
    TIpeDFe* Componente() const;

    virtual void Assign(const TConfiguracoes& DeConfiguracoes);
    virtual void GravarIni(TMemIniFile& AIni) const;
    virtual void LerIni(const TMemIniFile& AIni);
    // Replaces WebServices.Params by the lines of the file.
    void LerParams(const std::string& NomeArqParams);

protected:
    // For derived configurations: the parts are made by CriarPartes, which the most derived
    // constructor calls once its factories are in place.
    struct AdiarPartes {};
    TConfiguracoes(TComponent* AOwner, AdiarPartes);
    void CriarPartes();

    virtual std::unique_ptr<TGeralConf> CriarGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CriarWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CriarCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CriarArquivosConf();

    std::string FSessaoIni;

private:
    std::unique_ptr<TGeralConf> FGeral;
    std::unique_ptr<TWebServicesConf> FWebServices;
    std::unique_ptr<TCertificadosConf> FCertificados;
    std::unique_ptr<TArquivosConf> FArquivos;
};

// An enumeration value read from an INI file by its position; `fallback` when out of range.
template <typename E> E EnumDeInteiro(int value, E last, E fallback) {
    if (value < 0 || value > static_cast<int>(last)) {
        return fallback;
    }
    return static_cast<E>(value);
}

// Base64 of bytes and back (invalid input gives what decodes of it).
std::string CodificarBase64(const std::string& bytes);
std::string DecodificarBase64(const std::string& text);
// The reversible scrambling of stored passwords: the same call with the same key undoes it.
std::string EmbaralharTexto(const std::string& text, const std::string& key);
