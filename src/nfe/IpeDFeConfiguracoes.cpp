/*
 * Holds the settings of a fiscal-document component in four parts (general, web services,
 * certificates, files) under one root, and moves them to and from an INI file. Setters for values
 * the transport service needs also copy them into the SSL() object of the owning component, so
 * reading and assigning go through the setters and not straight to the fields. Some values live in
 * the section "DFe"; the others go to the section that SessaoIni() names and are skipped while
 * that name is empty. A key missing from the INI keeps the value already set.
 */
#include "nfe/IpeDFeConfiguracoes.h"

#include "nfe/IpeDFe.h"
#include "nfe/IpeDFeException.h"
#include "nfe/IpeNFeServicos.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "platform/Win1252.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Section for the values that do not depend on SessaoIni(): the SSL libraries, state, time zone,
// proxy and certificate.
const char* const SecaoDFe = "DFe";

// Splits at LF and drops one CR before it, so LF and CRLF texts give the same lines.
// "a\r\n\r\nb\n" gives "a", an empty line and "b": the final break adds no further line, and an
// empty text gives no lines.
std::vector<std::string> DividirLinhas(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// A file's bytes as UTF-8 text: UTF-8 when they are valid UTF-8, else Windows-1252.
std::string LerArquivoTexto(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw EInOutError("Não foi possível ler o arquivo: " + file.string());
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The byte order mark has to go before the text is split, or it would stay glued to the first
    // line and a section header there would not be recognised.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
    }
    return IsValidUtf8(bytes) ? bytes : Win1252ToUtf8(bytes);
}

// Strips both kinds of separator, however many there are: "Docs/NFe//" becomes "Docs/NFe", and "/"
// alone becomes empty.
std::string SemSeparadorFinal(std::string path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string CodificarBase64(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Four bytes need 4 * 2 + 1 = 9; the returned length is 8, and the
    // resize below cuts the NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

// Returns an empty string for text that cannot be decoded as well as for empty text, so callers
// cannot tell the two apart. Spaces and line breaks are removed first because the check below and
// EVP_DecodeBlock count in whole groups of four characters.
std::string DecodificarBase64(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != ' ') {
            clean += c;
        }
    }
    if (clean.empty() || clean.size() % 4 != 0) {
        return {};
    }
    std::string out(clean.size() / 4 * 3 + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(clean.data()),
                                       static_cast<int>(clean.size()));
    if (length < 0) {
        return {};
    }
    size_t size = static_cast<size_t>(length);
    // EVP_DecodeBlock gives three bytes for every group and counts padding as zero bytes, so one
    // byte is taken off for each '=' at the end. "TQ==" decodes to length 3, less 2, which leaves
    // the single byte "M".
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) {
        --size;
    }
    out.resize(size);
    return out;
}

// XORs the text with the key, repeated as often as needed. Doing it twice with the same key gives
// the text back, so one function serves both directions. An empty key leaves the text as it is.
// The result can hold any byte value, which is why the INI readers decode Base64 before they call
// it.
std::string EmbaralharTexto(const std::string& text, const std::string& key) {
    if (key.empty()) {
        return text;
    }
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    }
    return out;
}

// Parts ------------------------------------------------------------------------------------

TConfiguracaoParte::TConfiguracaoParte(TConfiguracoes* AConfiguracoes)
    : TComponent(AConfiguracoes), fpConfiguracoes(AConfiguracoes) {}

// Null when the part has no configuration or the configuration has no owning component. The
// setters test for this and then keep the value in the part alone.
TIpeDFe* TConfiguracaoParte::Componente() const {
    return fpConfiguracoes ? fpConfiguracoes->Componente() : nullptr;
}

// General ----------------------------------------------------------------------------------

TGeralConf::TGeralConf(TConfiguracoes* AConfiguracoes) : TConfiguracaoParte(AConfiguracoes) {}

// Sets the three libraries that belong to a preset. FCalcSSLLib is off meanwhile; otherwise each
// single setter would derive FSSLLib again from a half-changed combination. The preset is stored
// directly at the end.
void TGeralConf::SetSSLLib(TSSLLib value) {
    FCalcSSLLib = false;
    switch (value) {
    case libNone:
        SetSSLCryptLib(cryNone);
        SetSSLHttpLib(httpNone);
        SetSSLXmlSignLib(xsNone);
        break;
    case libOpenSSL:
        SetSSLCryptLib(cryOpenSSL);
        SetSSLHttpLib(httpOpenSSL);
        SetSSLXmlSignLib(xsXmlSec);
        break;
    case libCapicom:
        SetSSLCryptLib(cryCapicom);
        SetSSLHttpLib(httpWinINet);
        SetSSLXmlSignLib(xsMsXmlCapicom);
        break;
    case libCapicomSoap:
        SetSSLCryptLib(cryCapicom);
        SetSSLHttpLib(httpIndy);
        SetSSLXmlSignLib(xsMsXmlCapicom);
        break;
    case libWinCrypt:
        SetSSLCryptLib(cryWinCrypt);
        SetSSLHttpLib(httpWinHttp);
        SetSSLXmlSignLib(xsLibXml2);
        break;
    // Leaves the three libraries as they are. FSSLLib stays libCustom until one of the single
    // setters derives it again, even if the current three match a preset.
    case libCustom:
        break;
    }
    FCalcSSLLib = true;
    FSSLLib = value;
}

// This and the next two setters have no early return: the value reaches SSL() and the preset is
// derived again even when nothing changed.
void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
    if (TIpeDFe* c = Componente()) {
        c->SSL().SSLCryptLib = value;
    }
    FSSLCryptLib = value;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
    if (TIpeDFe* c = Componente()) {
        c->SSL().SSLHttpLib = value;
    }
    FSSLHttpLib = value;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
    if (TIpeDFe* c = Componente()) {
        c->SSL().SSLXmlSignLib = value;
    }
    FSSLXmlSignLib = value;
    RecalcularSSLLib();
}

// Derives the preset from the three libraries. A row counts only when all three match: cryOpenSSL,
// httpOpenSSL and xsXmlSec give libOpenSSL, but with httpIndy in the middle no row fits and the
// result is libCustom. Does nothing while SetSSLLib is at work.
void TGeralConf::RecalcularSSLLib() {
    if (!FCalcSSLLib) {
        return;
    }
    struct Linha {
        TSSLLib lib;
        TSSLCryptLib crypt;
        TSSLHttpLib http;
        TSSLXmlSignLib xmlSign;
    };
    // These rows repeat the cases of SetSSLLib and must stay in step with them, or a preset would
    // turn into another one as soon as a single library is set again.
    static constexpr Linha tabela[] = {
        {libNone, cryNone, httpNone, xsNone},
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsXmlSec},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
    };
    FSSLLib = libCustom;
    for (const Linha& linha : tabela) {
        if (linha.crypt == FSSLCryptLib && linha.http == FSSLHttpLib &&
            linha.xmlSign == FSSLXmlSignLib) {
            FSSLLib = linha.lib;
            break;
        }
    }
}

// Falls back to 1 when the text of the emission type is not a number.
int TGeralConf::FormaEmissaoCodigo() const {
    return StrToIntDef(TipoEmissaoParaCodigo(FFormaEmissao), 1);
}

// A format with none of the four markers could show nothing of the alert itself, so the default
// format takes its place. One marker is enough to accept the stored text, and the stored text is
// not changed here.
std::string TGeralConf::FormatoAlerta() const {
    for (const char* marcador : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%"}) {
        if (FFormatoAlerta.find(marcador) != std::string::npos) {
            return FFormatoAlerta;
        }
    }
    return FormatoAlertaPadrao;
}

// The preset goes first because the single setters after it derive FSSLLib anew. For libCustom the
// first call changes no library, and the three that follow carry the actual choice.
void TGeralConf::Assign(const TGeralConf& DeGeralConf) {
    SetSSLLib(DeGeralConf.SSLLib());
    SetSSLCryptLib(DeGeralConf.SSLCryptLib());
    SetSSLHttpLib(DeGeralConf.SSLHttpLib());
    SetSSLXmlSignLib(DeGeralConf.SSLXmlSignLib());
    SetFormaEmissao(DeGeralConf.FormaEmissao());
    SetSalvar(DeGeralConf.Salvar());
    SetExibirErroSchema(DeGeralConf.ExibirErroSchema());
    // The getter gives the format in effect, so a source without markers hands over the default
    // format and not its own stored text.
    SetFormatoAlerta(DeGeralConf.FormatoAlerta());
    SetRetirarAcentos(DeGeralConf.RetirarAcentos());
    SetRetirarEspacos(DeGeralConf.RetirarEspacos());
    SetValidarDigest(DeGeralConf.ValidarDigest());
}

// Enumerations are written as their numbers, so changing the order of their constants would change
// the meaning of INI files already saved. The preset is not written, since it follows from the
// three libraries.
void TGeralConf::GravarIni(TMemIniFile& AIni) const {
    AIni.WriteInteger(SecaoDFe, "SSLCryptLib", FSSLCryptLib);
    AIni.WriteInteger(SecaoDFe, "SSLHttpLib", FSSLHttpLib);
    AIni.WriteInteger(SecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    AIni.WriteInteger(secao, "FormaEmissao", FFormaEmissao);
    AIni.WriteBool(secao, "Salvar", FSalvar);
    AIni.WriteBool(secao, "ExibirErroSchema", FExibirErroSchema);
    AIni.WriteString(secao, "FormatoAlerta", FormatoAlerta());
    AIni.WriteBool(secao, "RetirarAcentos", FRetirarAcentos);
    AIni.WriteBool(secao, "RetirarEspacos", FRetirarEspacos);
    AIni.WriteBool(secao, "IdentarXML", FIdentarXML);
    AIni.WriteBool(secao, "ValidarDigest", FValidarDigest);
}

// The libraries go through the single setters, which rebuild FSSLLib on the way. It can pass
// through libCustom between the calls and is settled only after the third.
void TGeralConf::LerIni(const TMemIniFile& AIni) {
    SetSSLCryptLib(EnumDeInteiro(AIni.ReadInteger(SecaoDFe, "SSLCryptLib", FSSLCryptLib),
                                 cryWinCrypt, FSSLCryptLib));
    SetSSLHttpLib(EnumDeInteiro(AIni.ReadInteger(SecaoDFe, "SSLHttpLib", FSSLHttpLib), httpIndy,
                                FSSLHttpLib));
    SetSSLXmlSignLib(EnumDeInteiro(AIni.ReadInteger(SecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib),
                                   xsLibXml2, FSSLXmlSignLib));
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    SetFormaEmissao(EnumDeInteiro(AIni.ReadInteger(secao, "FormaEmissao", FFormaEmissao), teOffLine,
                                  FFormaEmissao));
    SetSalvar(AIni.ReadBool(secao, "Salvar", FSalvar));
    SetExibirErroSchema(AIni.ReadBool(secao, "ExibirErroSchema", FExibirErroSchema));
    SetFormatoAlerta(AIni.ReadString(secao, "FormatoAlerta", FFormatoAlerta));
    SetRetirarAcentos(AIni.ReadBool(secao, "RetirarAcentos", FRetirarAcentos));
    SetRetirarEspacos(AIni.ReadBool(secao, "RetirarEspacos", FRetirarEspacos));
    SetIdentarXML(AIni.ReadBool(secao, "IdentarXML", FIdentarXML));
    SetValidarDigest(AIni.ReadBool(secao, "ValidarDigest", FValidarDigest));
}

// Web services -----------------------------------------------------------------------------

TWebServicesConf::TWebServicesConf(TConfiguracoes* AConfiguracoes)
    : TConfiguracaoParte(AConfiguracoes) {}

// Finds the numeric code by trying 1 to 99 until the abbreviation matches exactly. An unknown or
// empty abbreviation leaves both fields untouched and raises nothing, so FUF and FUFCodigo keep
// belonging to the same state.
void TWebServicesConf::SetUF(const std::string& value) {
    for (int codigo = 1; codigo < 100; ++codigo) {
        // The test for empty keeps an empty value from matching a code whose look-up gives no
        // abbreviation.
        if (!value.empty() && CodigoUFParaSigla(codigo) == value) {
            FUF = value;
            FUFCodigo = codigo;
            return;
        }
    }
}

// Like the setters down to SetSSLType, this returns early when the value is unchanged, so the copy
// in SSL() is renewed only together with the field.
void TWebServicesConf::SetProxyHost(const std::string& value) {
    if (value == FProxyHost) {
        return;
    }
    FProxyHost = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().ProxyHost = value;
    }
}

void TWebServicesConf::SetProxyPort(const std::string& value) {
    if (value == FProxyPort) {
        return;
    }
    FProxyPort = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().ProxyPort = value;
    }
}

void TWebServicesConf::SetProxyUser(const std::string& value) {
    if (value == FProxyUser) {
        return;
    }
    FProxyUser = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().ProxyUser = value;
    }
}

void TWebServicesConf::SetProxyPass(const std::string& value) {
    if (value == FProxyPass) {
        return;
    }
    FProxyPass = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().ProxyPass = value;
    }
}

// TDFeSSL starts with a time-out of its own, and a value equal to FTimeOut is not passed on. The
// two initial values therefore have to agree.
void TWebServicesConf::SetTimeOut(int value) {
    if (value == FTimeOut) {
        return;
    }
    FTimeOut = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().TimeOut = value;
    }
}

void TWebServicesConf::SetTimeOutPorThread(bool value) {
    if (value == FTimeOutPorThread) {
        return;
    }
    FTimeOutPorThread = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().TimeOutPorThread = value;
    }
}

void TWebServicesConf::SetSSLType(TSSLType value) {
    if (value == FSSLType) {
        return;
    }
    FSSLType = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().SSLType = value;
    }
}

// Gives the text of the external services file, or an empty text when no name is set or the name
// is not that of a regular file. The error_code form keeps a path that cannot be examined from
// throwing, but a file that exists and cannot be opened still raises EInOutError.
std::string TWebServicesConf::LerParamsIniServicos() {
    const std::string nome = fpConfiguracoes->Arquivos().IniServicos();
    std::error_code ec;
    if (nome.empty() || !std::filesystem::is_regular_file(nome, ec)) {
        return {};
    }
    return LerArquivoTexto(nome);
}

std::string TWebServicesConf::LerParamsInterno() {
    return LerRecursoServicos(ResourceName);
}

// The external file replaces the table found under ResourceName as a whole; the two are not
// merged. The internal table is used only when the external text is missing or empty.
void TWebServicesConf::LerParams() {
    std::string texto = LerParamsIniServicos();
    if (texto.empty()) {
        texto = LerParamsInterno();
    }
    FParams = DividirLinhas(texto);
}

void TWebServicesConf::Assign(const TWebServicesConf& DeWebServicesConf) {
    ResourceName = DeWebServicesConf.ResourceName;
    SetVisualizar(DeWebServicesConf.Visualizar());
    // If the source has no state set, SetUF ignores the empty text and this object keeps its own
    // state.
    SetUF(DeWebServicesConf.UF());
    SetAmbiente(DeWebServicesConf.Ambiente());
    SetProxyHost(DeWebServicesConf.ProxyHost());
    SetProxyPort(DeWebServicesConf.ProxyPort());
    SetProxyUser(DeWebServicesConf.ProxyUser());
    SetProxyPass(DeWebServicesConf.ProxyPass());
    SetAguardarConsultaRet(DeWebServicesConf.AguardarConsultaRet());
    SetTentativas(DeWebServicesConf.Tentativas());
    SetIntervaloTentativas(DeWebServicesConf.IntervaloTentativas());
    SetAjustaAguardaConsultaRet(DeWebServicesConf.AjustaAguardaConsultaRet());
    SetSalvar(DeWebServicesConf.Salvar());
    SetParams(DeWebServicesConf.Params());
    SetTimeOut(DeWebServicesConf.TimeOut());
    SetTimeOutPorThread(DeWebServicesConf.TimeOutPorThread());
    SetQuebradeLinha(DeWebServicesConf.QuebradeLinha());
    FTimeZoneConf.Assign(DeWebServicesConf.TimeZoneConf());
    SetSSLType(DeWebServicesConf.SSLType());
}

// Only the state, time zone and proxy go to the common section. Without a section name the method
// ends after them, and the environment, time-out and retry values are not saved.
void TWebServicesConf::GravarIni(TMemIniFile& AIni) const {
    AIni.WriteString(SecaoDFe, "UF", FUF);
    AIni.WriteInteger(SecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao());
    AIni.WriteString(SecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr());
    AIni.WriteString(SecaoDFe, "Proxy.Host", FProxyHost);
    AIni.WriteString(SecaoDFe, "Proxy.Port", FProxyPort);
    AIni.WriteString(SecaoDFe, "Proxy.User", FProxyUser);
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    AIni.WriteInteger(secao, "Ambiente", FAmbiente);
    AIni.WriteBool(secao, "Salvar", FSalvar);
    AIni.WriteInteger(secao, "Timeout", FTimeOut);
    AIni.WriteBool(secao, "TimeoutPorThread", FTimeOutPorThread);
    AIni.WriteBool(secao, "Visualizar", FVisualizar);
    AIni.WriteBool(secao, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet);
    AIni.WriteInteger(secao, "AguardarConsultaRet", static_cast<int>(FAguardarConsultaRet));
    AIni.WriteInteger(secao, "IntervaloTentativas", static_cast<int>(FIntervaloTentativas));
    AIni.WriteInteger(secao, "Tentativas", FTentativas);
    AIni.WriteInteger(secao, "SSLType", FSSLType);
    AIni.WriteString(secao, "QuebradeLinha", FQuebradeLinha);
}

void TWebServicesConf::LerIni(const TMemIniFile& AIni) {
    SetUF(AIni.ReadString(SecaoDFe, "UF", FUF));
    FTimeZoneConf.SetModoDeteccao(
        EnumDeInteiro(AIni.ReadInteger(SecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao()),
                      tzManual, FTimeZoneConf.ModoDeteccao()));
    FTimeZoneConf.SetTimeZoneStr(
        AIni.ReadString(SecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr()));
    SetProxyHost(AIni.ReadString(SecaoDFe, "Proxy.Host", FProxyHost));
    SetProxyPort(AIni.ReadString(SecaoDFe, "Proxy.Port", FProxyPort));
    SetProxyUser(AIni.ReadString(SecaoDFe, "Proxy.User", FProxyUser));
    // The stored text is Base64 over the password XORed with the proxy host, so the host must have
    // been read before this point. With an empty host the decoded text is taken as it stands. A
    // missing key keeps the current password.
    if (AIni.ValueExists(SecaoDFe, "Proxy.Pass")) {
        SetProxyPass(EmbaralharTexto(DecodificarBase64(AIni.ReadString(SecaoDFe, "Proxy.Pass", "")),
                                     FProxyHost));
    }
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    SetAmbiente(
        EnumDeInteiro(AIni.ReadInteger(secao, "Ambiente", FAmbiente), taHomologacao, FAmbiente));
    SetSalvar(AIni.ReadBool(secao, "Salvar", FSalvar));
    SetTimeOut(AIni.ReadInteger(secao, "Timeout", FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(secao, "TimeoutPorThread", FTimeOutPorThread));
    SetVisualizar(AIni.ReadBool(secao, "Visualizar", FVisualizar));
    SetAjustaAguardaConsultaRet(
        AIni.ReadBool(secao, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet));
    // The field is unsigned, so a negative number in the INI would turn into an enormous waiting
    // time: -1 would become 4294967295 with 32 bits. It is raised to 0 before the cast, and the
    // interval below is treated the same way.
    SetAguardarConsultaRet(static_cast<unsigned>(
        std::max(0, AIni.ReadInteger(secao, "AguardarConsultaRet",
                                     static_cast<int>(FAguardarConsultaRet)))));
    SetIntervaloTentativas(static_cast<unsigned>(
        std::max(0, AIni.ReadInteger(secao, "IntervaloTentativas",
                                     static_cast<int>(FIntervaloTentativas)))));
    SetTentativas(AIni.ReadInteger(secao, "Tentativas", FTentativas));
    SetSSLType(EnumDeInteiro(AIni.ReadInteger(secao, "SSLType", FSSLType), LT_SSHv2, FSSLType));
    SetQuebradeLinha(AIni.ReadString(secao, "QuebradeLinha", FQuebradeLinha));
}

// Certificates -----------------------------------------------------------------------------

TCertificadosConf::TCertificadosConf(TConfiguracoes* AConfiguracoes)
    : TConfiguracaoParte(AConfiguracoes) {}

void TCertificadosConf::SetArquivoPFX(const std::string& value) {
    if (value == FArquivoPFX) {
        return;
    }
    FArquivoPFX = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().ArquivoPFX = value;
    }
}

// Takes the raw bytes of the certificate. Base64 is used only for its form in the INI file.
void TCertificadosConf::SetDadosPFX(const std::string& value) {
    if (value == FDadosPFX) {
        return;
    }
    FDadosPFX = value;
    if (TIpeDFe* c = Componente()) {
        c->SSL().DadosPFX = value;
    }
}

// Normalises before comparing, so the same number typed with other spacing or letter case counts
// as unchanged: "1a 2b" and "1A2B" are both kept as "1A2B". The normalised form is also what SSL()
// receives.
void TCertificadosConf::SetNumeroSerie(const std::string& value) {
    std::string semBrancos;
    for (char ch : value) {
        if (ch != ' ') {
            semBrancos += ch;
        }
    }
    const std::string normalizado = Trim(UpperCase(semBrancos));
    if (normalizado == FNumeroSerie) {
        return;
    }
    FNumeroSerie = normalizado;
    if (TIpeDFe* c = Componente()) {
        c->SSL().NumeroSerie = normalizado;
    }
}

// FSenha holds the password XORed with FK, and the same XOR undoes it. The two fields are only
// meaningful as a pair.
std::string TCertificadosConf::Senha() const {
    return EmbaralharTexto(FSenha, FK);
}

// Compares in the scrambled form: the new value under the current key equals FSenha only if the
// password is the same. While FK is still empty the comparison is with the plain text. SSL()
// receives the password unscrambled.
void TCertificadosConf::SetSenha(const std::string& value) {
    if (EmbaralharTexto(value, FK) == FSenha) {
        return;
    }
    // Nine digits from the time of day, down to milliseconds: 14:05:09.037 gives "140509037". The
    // key must be renewed before FSenha is computed, because Senha() reads it back with the new
    // one.
    FK = FormatDateTime("hhnnsszzz", Now());
    FSenha = EmbaralharTexto(value, FK);
    if (TIpeDFe* c = Componente()) {
        c->SSL().Senha = value;
    }
}

void TCertificadosConf::Assign(const TCertificadosConf& DeCertificadosConf) {
    SetDadosPFX(DeCertificadosConf.DadosPFX());
    // The password crosses over in plain form and is scrambled again under a key this object
    // makes, so the two objects need not share FK.
    SetSenha(DeCertificadosConf.Senha());
    SetNumeroSerie(DeCertificadosConf.NumeroSerie());
    SetArquivoPFX(DeCertificadosConf.ArquivoPFX());
}

void TCertificadosConf::GravarIni(TMemIniFile& AIni) const {
    AIni.WriteString(SecaoDFe, "ArquivoPFX", FArquivoPFX);
    // The raw bytes can contain NULs and line breaks, which a single INI line cannot hold.
    AIni.WriteString(SecaoDFe, "DadosPFX", CodificarBase64(FDadosPFX));
    AIni.WriteString(SecaoDFe, "NumeroSerie", FNumeroSerie);
    AIni.WriteBool(SecaoDFe, "VerificarValidade", FVerificarValidade);
}

void TCertificadosConf::LerIni(const TMemIniFile& AIni) {
    SetArquivoPFX(AIni.ReadString(SecaoDFe, "ArquivoPFX", FArquivoPFX));
    // The key is tested first because decoding the empty default would clear a certificate already
    // set. Text that is present but not decodable gives an empty result and does clear it.
    if (AIni.ValueExists(SecaoDFe, "DadosPFX")) {
        SetDadosPFX(DecodificarBase64(AIni.ReadString(SecaoDFe, "DadosPFX", "")));
    }
    SetNumeroSerie(AIni.ReadString(SecaoDFe, "NumeroSerie", FNumeroSerie));
    SetVerificarValidade(AIni.ReadBool(SecaoDFe, "VerificarValidade", FVerificarValidade));
    if (AIni.ValueExists(SecaoDFe, "Senha")) {
        // This key only undoes the scrambling of the stored password; SetSenha then makes its own.
        // Without an FK entry the key is empty and the decoded text is used as it stands.
        const std::string chave = DecodificarBase64(AIni.ReadString(SecaoDFe, "FK", ""));
        SetSenha(EmbaralharTexto(DecodificarBase64(AIni.ReadString(SecaoDFe, "Senha", "")), chave));
    }
}

// Files ------------------------------------------------------------------------------------

std::string TagOrdenacaoPathParaTexto(TTagOrdenacaoPath value) {
    switch (value) {
    case opCNPJ:
        return "CNPJ";
    case opModelo:
        return "Modelo";
    case opData:
        return "Data";
    case opLiteral:
        return "Literal";
    // Leaves the switch so that this value and one outside the enumeration share the same text.
    case opNenhum:
        break;
    }
    return "(nenhum)";
}

// Appends a default entry and returns a reference to it, so the caller can fill it in place as
// GetPath does.
TOrdenacaoPathItem& TOrdenacaoPath::Add() {
    FItems.emplace_back();
    return FItems.back();
}

TArquivosConf::TArquivosConf(TConfiguracoes* AConfiguracoes) : TConfiguracaoParte(AConfiguracoes) {}

// Settles a folder on reading and stores the result back, even though the getters are const. An
// empty path becomes the leaf beside the executable, but only with a component and outside design
// mode; otherwise it stays empty. Any path that is not empty ends in a separator: with the program
// in "/opt/app", "Docs" gives "/opt/app/Docs/".
std::string TArquivosConf::PastaPadrao(std::string& stored, const std::string& leaf) const {
    if (stored.empty() && Componente() && !Designing()) {
        stored = IncludeTrailingPathDelimiter(ExecutableFolder().string()) + leaf;
    }
    stored = Trim(stored);
    if (!stored.empty()) {
        stored = IncludeTrailingPathDelimiter(stored);
    }
    return stored;
}

std::string TArquivosConf::PathSalvar() const {
    return PastaPadrao(FPathSalvar, "Docs");
}

std::string TArquivosConf::PathSchemas() const {
    return PastaPadrao(FPathSchemas, "Schemas");
}

// The default name is built from ResourceName on the first read and then kept, so ResourceName has
// to be set before anything asks for this path.
std::string TArquivosConf::IniServicos() const {
    if (FIniServicos.empty() && Componente() && !Designing()) {
        FIniServicos = IncludeTrailingPathDelimiter(ExecutableFolder().string()) +
                       fpConfiguracoes->WebServices().ResourceName + ".ini";
    }
    return FIniServicos;
}

// Day folders are made inside the month level, so days cannot stay on without months. This setter
// and the next keep that rule from both sides.
void TArquivosConf::SetSepararPorMes(bool value) {
    FSepararPorMes = value;
    if (!value) {
        FSepararPorDia = false;
    }
}

void TArquivosConf::SetSepararPorDia(bool value) {
    FSepararPorDia = value;
    if (value) {
        FSepararPorMes = true;
    }
}

// Builds the folder for a document level by level below APath, or below PathSalvar when APath is
// empty, creates it on disk and returns it. The order of the levels comes from FOrdenacaoPath.
std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral,
                                   const std::string& CNPJ, TDateTime Data,
                                   const std::string& ModeloDescr) {
    std::string pasta = APath.empty() ? PathSalvar() : APath;

    // An empty list is filled from the switches in the fixed order CNPJ, model, date, literal. The
    // entries stay in the list, so later calls use the same order; a list set up beforehand is
    // taken as it is.
    if (FOrdenacaoPath.Count() == 0) {
        if (FSepararPorCNPJ) {
            FOrdenacaoPath.Add().Item = opCNPJ;
        }
        if (FSepararPorModelo) {
            FOrdenacaoPath.Add().Item = opModelo;
        }
        if (FSepararPorAno || FSepararPorMes || FSepararPorDia) {
            FOrdenacaoPath.Add().Item = opData;
        }
        if (FAdicionarLiteral) {
            FOrdenacaoPath.Add().Item = opLiteral;
        }
    }

    auto acrescentar = [&pasta](const std::string& nivel) {
        pasta = IncludeTrailingPathDelimiter(pasta) + nivel;
    };
    TIpeDFe* componente = Componente();
    for (int i = 0; i < FOrdenacaoPath.Count(); ++i) {
        switch (FOrdenacaoPath.GetItem(i).Item) {
        case opCNPJ: {
            // Punctuation is dropped because a '/' inside the number would open another folder:
            // "12.345.678/0001-95" gives "12345678000195". When neither the argument nor the
            // certificate supplies digits, the level is left out.
            std::string digitos = OnlyDigits(CNPJ);
            if (digitos.empty() && componente) {
                digitos = OnlyDigits(componente->SSL().CertCNPJ());
            }
            if (!digitos.empty()) {
                acrescentar(digitos);
            }
            break;
        }
        case opModelo: {
            std::string modelo = ModeloDescr;
            if (modelo.empty() && componente) {
                modelo = componente->GetNomeModeloDFe();
            }
            acrescentar(modelo);
            break;
        }
        case opData: {
            // A date of zero stands for no date given, and the current day is used.
            const TDateTime dia = Data == 0 ? Now() : Data;
            int ano = 0, mes = 0, d = 0;
            DecodeDate(dia, ano, mes, d);
            const std::string textoAno = PadLeft(IntToStr(ano), 4, '0');
            const std::string textoMes = PadLeft(IntToStr(mes), 2, '0');
            if (FSepararPorAno) {
                acrescentar(textoAno);
            }
            if (FSepararPorMes) {
                // With years on, months nest below them: March 2024 gives "2024" and then "03".
                // With years off, the month level carries the year itself, "202403", so that the
                // same month of different years stays apart. A day adds one more level, such as
                // "07".
                acrescentar(FSepararPorAno ? textoMes : textoAno + textoMes);
                if (FSepararPorDia) {
                    acrescentar(PadLeft(IntToStr(d), 2, '0'));
                }
            }
            break;
        }
        case opLiteral:
            // The literal is not added twice when the path already ends with it. The separator is
            // stripped for the comparison only, since "Docs/NFe/" would otherwise not end with
            // "NFe".
            if (!ALiteral.empty() && !EndsText(ALiteral, SemSeparadorFinal(pasta))) {
                acrescentar(ALiteral);
            }
            break;
        case opNenhum:
            break;
        }
    }

    // Creates all missing levels at once and accepts folders that already exist. A failure throws
    // filesystem_error, so a returned path has been created.
    std::filesystem::create_directories(std::filesystem::path(pasta));
    return pasta;
}

void TArquivosConf::Assign(const TArquivosConf& DeArquivosConf) {
    // The getters fill in the defaults of the source first, so this object receives complete paths
    // and does not work out its own.
    SetPathSalvar(DeArquivosConf.PathSalvar());
    SetPathSchemas(DeArquivosConf.PathSchemas());
    SetIniServicos(DeArquivosConf.IniServicos());
    SetSalvar(DeArquivosConf.Salvar());
    SetAdicionarLiteral(DeArquivosConf.AdicionarLiteral());
    SetSepararPorCNPJ(DeArquivosConf.SepararPorCNPJ());
    SetSepararPorModelo(DeArquivosConf.SepararPorModelo());
    SetSepararPorMes(DeArquivosConf.SepararPorMes());
    SetSepararPorDia(DeArquivosConf.SepararPorDia());
    FOrdenacaoPath.Assign(DeArquivosConf.OrdenacaoPath());
}

void TArquivosConf::GravarIni(TMemIniFile& AIni) const {
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    // The three paths are written as the getters give them, defaults included. An INI saved this
    // way therefore holds explicit paths, and they no longer follow the executable when it is
    // moved.
    AIni.WriteString(secao, "PathSalvar", PathSalvar());
    AIni.WriteString(secao, "PathSchemas", PathSchemas());
    AIni.WriteString(secao, "IniServicos", IniServicos());
    AIni.WriteBool(secao, "Salvar", FSalvar);
    AIni.WriteBool(secao, "AdicionarLiteral", FAdicionarLiteral);
    AIni.WriteBool(secao, "SepararPorCNPJ", FSepararPorCNPJ);
    AIni.WriteBool(secao, "SepararPorModelo", FSepararPorModelo);
    AIni.WriteBool(secao, "SepararPorAno", FSepararPorAno);
    AIni.WriteBool(secao, "SepararPorMes", FSepararPorMes);
    AIni.WriteBool(secao, "SepararPorDia", FSepararPorDia);
}

void TArquivosConf::LerIni(const TMemIniFile& AIni) {
    const std::string& secao = fpConfiguracoes->SessaoIni();
    if (secao.empty()) {
        return;
    }
    // The raw field is the fallback here, not the getter, so a missing key leaves an unset path
    // empty and its default is still worked out on first use.
    SetPathSalvar(AIni.ReadString(secao, "PathSalvar", FPathSalvar));
    SetPathSchemas(AIni.ReadString(secao, "PathSchemas", FPathSchemas));
    SetIniServicos(AIni.ReadString(secao, "IniServicos", FIniServicos));
    SetSalvar(AIni.ReadBool(secao, "Salvar", FSalvar));
    SetAdicionarLiteral(AIni.ReadBool(secao, "AdicionarLiteral", FAdicionarLiteral));
    SetSepararPorCNPJ(AIni.ReadBool(secao, "SepararPorCNPJ", FSepararPorCNPJ));
    SetSepararPorModelo(AIni.ReadBool(secao, "SepararPorModelo", FSepararPorModelo));
    SetSepararPorAno(AIni.ReadBool(secao, "SepararPorAno", FSepararPorAno));
    // The order decides a contradictory INI: with months off and days on, the day setter runs last
    // and turns months on again. If the day key is missing, its fallback is what the month setter
    // left.
    SetSepararPorMes(AIni.ReadBool(secao, "SepararPorMes", FSepararPorMes));
    SetSepararPorDia(AIni.ReadBool(secao, "SepararPorDia", FSepararPorDia));
}

// Root -------------------------------------------------------------------------------------

TConfiguracoes::TConfiguracoes(TComponent* AOwner, AdiarPartes) : TComponent(AOwner) {
    // No owner at all is allowed, and the parts then work without a component. An owner of another
    // type is refused at once, because Componente() would give null for it and no setting would
    // reach SSL().
    if (AOwner != nullptr && dynamic_cast<TIpeDFe*>(AOwner) == nullptr) {
        throw EIpeDFeException("Owner de TConfiguracoes deve ser do tipo TIpeDFe");
    }
}

// The AdiarPartes constructor checks the owner but makes no parts, which leaves the call of
// CriarPartes to the constructor that uses it. This matters for derived types: while a base
// constructor runs, their overrides are not yet in effect.
TConfiguracoes::TConfiguracoes(TComponent* AOwner) : TConfiguracoes(AOwner, AdiarPartes{}) {
    CriarPartes();
}

TConfiguracoes::~TConfiguracoes() = default;

// Has to run before any part is used. Each part is held here by its pointer and also receives this
// object as its configuration and owner.
void TConfiguracoes::CriarPartes() {
    FGeral = CriarGeralConf();
    FGeral->SetName("GeralConf");
    FGeral->SetSubComponent(true);
    FWebServices = CriarWebServicesConf();
    FWebServices->SetName("WebServicesConf");
    FWebServices->SetSubComponent(true);
    FCertificados = CriarCertificadosConf();
    FCertificados->SetName("CertificadosConf");
    FCertificados->SetSubComponent(true);
    FArquivos = CriarArquivosConf();
    FArquivos->SetName("ArquivosConf");
    FArquivos->SetSubComponent(true);
}

std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeralConf() {
    return std::make_unique<TGeralConf>(this);
}

std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServicesConf() {
    return std::make_unique<TWebServicesConf>(this);
}

std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificadosConf() {
    return std::make_unique<TCertificadosConf>(this);
}

std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivosConf() {
    return std::make_unique<TArquivosConf>(this);
}

// Gives null when there is no owner; an owner of the wrong type was already refused by the
// constructor.
TIpeDFe* TConfiguracoes::Componente() const {
    return dynamic_cast<TIpeDFe*>(Owner());
}

// Copies the values of the parts only. They pass through the setters of this object, so its own
// component's SSL() is updated while the owner stays the same.
void TConfiguracoes::Assign(const TConfiguracoes& DeConfiguracoes) {
    Geral().Assign(DeConfiguracoes.Geral());
    WebServices().Assign(DeConfiguracoes.WebServices());
    Certificados().Assign(DeConfiguracoes.Certificados());
    Arquivos().Assign(DeConfiguracoes.Arquivos());
}

// The parts write to the same AIni one after the other, and their keys in the common section are
// distinct. This only fills the INI object; saving it to disk is left to the caller.
void TConfiguracoes::GravarIni(TMemIniFile& AIni) const {
    Geral().GravarIni(AIni);
    WebServices().GravarIni(AIni);
    Certificados().GravarIni(AIni);
    Arquivos().GravarIni(AIni);
}

// Reads settings only and does not load the services table again, even when the path of the
// services file changes.
void TConfiguracoes::LerIni(const TMemIniFile& AIni) {
    Geral().LerIni(AIni);
    WebServices().LerIni(AIni);
    Certificados().LerIni(AIni);
    Arquivos().LerIni(AIni);
}

// Replaces the services table with the lines of the given file. The caller named this file
// explicitly, so its absence raises an exception, whereas TWebServicesConf::LerParams falls back
// to the internal table.
void TConfiguracoes::LerParams(const std::string& NomeArqParams) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(NomeArqParams, ec)) {
        throw EIpeDFeException("Arquivo de Parâmetro não encontrado: " + NomeArqParams);
    }
    WebServices().SetParams(DividirLinhas(LerArquivoTexto(NomeArqParams)));
}
