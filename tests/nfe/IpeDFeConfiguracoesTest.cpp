/*
 * Exercises the settings tree of the document components: defaults, setter limits, the derived
 * library choice, folder building, and copying through an ini store or Assign. The fixture points
 * the host program's folder at a temporary one, from which components take their default paths.
 * Most settings are reached through a component, because its parts pass values on to the service
 * object and need it for those paths. Saving to ini leaves secrets out, yet reading accepts them
 * when they are present, so the two directions are tested apart.
 */
#include "nfe/IpeDFeConfiguracoes.h"
#include "TempDir.h"
#include "nfe/IpeDFe.h"
#include "nfe/IpeNFe.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A component whose host program lives in a temporary folder.
class ConfiguracaoTest : public ::testing::Test {
protected:
    // The folder is set before the test body builds its components, so their default paths fall
    // under host and not beside the test program.
    void SetUp() override { SetExecutableFolder(host.Path()); }
    // The folder setting outlives the fixture, so it is cleared here; host is a member and still
    // exists at this point.
    void TearDown() override { SetExecutableFolder({}); }
    TempDir host;
};

// The default ini path is the host folder, the resource name and ".ini" joined, so a change of
// resource name shows up in the path too.
TEST_F(ConfiguracaoTest, Defaults) {
    TIpeDFe dfe;
    TConfiguracoes& c = dfe.Configuracoes();
    EXPECT_EQ(c.Geral().SSLLib(), libNone);
    EXPECT_EQ(c.Geral().FormaEmissao(), teNormal);
    EXPECT_EQ(c.Geral().FormaEmissaoCodigo(), 1);
    EXPECT_TRUE(c.Geral().Salvar());
    EXPECT_FALSE(c.Geral().IdentarXML());
    EXPECT_EQ(c.Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    EXPECT_EQ(c.WebServices().ResourceName, "IpeServicos");
    EXPECT_EQ(c.WebServices().UF(), "SP");
    EXPECT_EQ(c.WebServices().UFCodigo(), 35);
    EXPECT_EQ(c.WebServices().Ambiente(), taHomologacao);
    EXPECT_EQ(c.WebServices().AmbienteCodigo(), 2);
    EXPECT_EQ(c.WebServices().Tentativas(), 5);
    EXPECT_EQ(c.WebServices().IntervaloTentativas(), 1000u);
    EXPECT_EQ(c.WebServices().TimeOut(), 5000);
    EXPECT_EQ(c.WebServices().QuebradeLinha(), "|");
    EXPECT_TRUE(c.Certificados().VerificarValidade());
    EXPECT_EQ(c.Arquivos().PathSalvar(), host.Texto() + "Docs/");
    EXPECT_EQ(c.Arquivos().PathSchemas(), host.Texto() + "Schemas/");
    EXPECT_EQ(c.Arquivos().IniServicos(), host.Texto() + "IpeServicos.ini");
    EXPECT_EQ(c.Geral().Name(), "GeralConf");
    EXPECT_EQ(c.Arquivos().Name(), "ArquivosConf");
}

// With no owner there is no host folder to build on, so the paths stay empty until set. The setter
// trims blanks and adds the closing slash: "  /tmp/x  " becomes "/tmp/x/".
TEST_F(ConfiguracaoTest, WithoutAComponentTheFoldersStayEmpty) {
    TConfiguracoes c(nullptr);
    EXPECT_EQ(c.Arquivos().PathSalvar(), "");
    EXPECT_EQ(c.Arquivos().IniServicos(), "");
    c.Arquivos().SetPathSalvar("  /tmp/x  ");
    EXPECT_EQ(c.Arquivos().PathSalvar(), "/tmp/x/");
}

// The owner's type is checked while the settings object is being constructed, so a wrong owner
// yields no half-usable object.
TEST_F(ConfiguracaoTest, OwnerMustBeADocumentComponent) {
    TComponent outro;
    try {
        TConfiguracoes c(&outro);
        FAIL() << "no error";
    } catch (const EIpeDFeException& e) {
        EXPECT_EQ(e.Message(), "Owner de TConfiguracoes deve ser do tipo TIpeDFe");
    }
}

TEST_F(ConfiguracaoTest, Limits) {
    TConfiguracoes c(nullptr);
    TWebServicesConf& ws = c.WebServices();
    ws.SetUF("sp");
    // An unknown state is dropped without an error and the earlier one stays.
    ws.SetUF("XX");
    EXPECT_EQ(ws.UF(), "SP");
    ws.SetUF("RS");
    EXPECT_EQ(ws.UF(), "RS");
    EXPECT_EQ(ws.UFCodigo(), 43);
    // The interval has a floor of 1000: 500 is raised to it, while 1000 and 1500 pass unchanged.
    for (auto [dado, lido] : {std::pair{500u, 1000u}, {1000u, 1000u}, {1500u, 1500u}}) {
        ws.SetIntervaloTentativas(dado);
        EXPECT_EQ(ws.IntervaloTentativas(), lido) << dado;
    }
    // Zero and negative counts read as 5. They come before 7, while the setting still holds its
    // default, so the order of the rows matters to what they show.
    for (auto [dado, lido] : {std::pair{0, 5}, {-3, 5}, {7, 7}}) {
        ws.SetTentativas(dado);
        EXPECT_EQ(ws.Tentativas(), lido) << dado;
    }
    TArquivosConf& a = c.Arquivos();
    // A day folder needs its month: turning the day on turns the month on, and turning the month
    // off takes the day with it.
    a.SetSepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    a.SetSepararPorMes(false);
    EXPECT_FALSE(a.SepararPorDia());
    // A format with no marker would hide the alert's content, so the default replaces it; "%MSG%!"
    // shows that one marker is enough.
    c.Geral().SetFormatoAlerta("sem marcadores");
    EXPECT_EQ(c.Geral().FormatoAlerta(), TGeralConf::FormatoAlertaPadrao);
    c.Geral().SetFormatoAlerta("%MSG%!");
    EXPECT_EQ(c.Geral().FormatoAlerta(), "%MSG%!");
    // Serial numbers are stored without blanks and in upper case, so differently typed forms of
    // one number compare equal.
    c.Certificados().SetNumeroSerie(" ab 12 cd ");
    EXPECT_EQ(c.Certificados().NumeroSerie(), "AB12CD");
}

// SSLLib stands for a combination of three library choices. Setting it fills the three, and
// setting one of the three works SSLLib out again.
TEST_F(ConfiguracaoTest, LibraryChoiceFollowsTheThreeLibraries) {
    TIpeDFe dfe;
    TGeralConf& g = dfe.Configuracoes().Geral();
    struct Caso {
        TSSLLib lib;
        TSSLCryptLib crypt;
        TSSLHttpLib http;
        TSSLXmlSignLib xml;
    };
    // The two Capicom rows share the signing and XML libraries and differ in HTTP alone, so all
    // three values are needed to tell the combinations apart. The libNone row comes last and shows
    // that earlier choices are cleared.
    const Caso casos[] = {
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsXmlSec},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
        {libNone, cryNone, httpNone, xsNone},
    };
    for (const Caso& caso : casos) {
        g.SetSSLLib(caso.lib);
        EXPECT_EQ(g.SSLCryptLib(), caso.crypt);
        EXPECT_EQ(g.SSLHttpLib(), caso.http);
        EXPECT_EQ(g.SSLXmlSignLib(), caso.xml);
        EXPECT_EQ(dfe.SSL().SSLHttpLib, caso.http); // passed on to the service object
    }
    g.SetSSLLib(libOpenSSL);
    // One part out of step makes the choice libCustom; putting it back restores libOpenSSL with no
    // call to SetSSLLib.
    g.SetSSLHttpLib(httpWinHttp);
    EXPECT_EQ(g.SSLLib(), libCustom);
    g.SetSSLHttpLib(httpOpenSSL);
    EXPECT_EQ(g.SSLLib(), libOpenSSL);
}

// The password is held scrambled together with its key; the getter gives back the plain text and
// the service object receives it plain.
TEST_F(ConfiguracaoTest, PasswordIsKeptScrambled) {
    TIpeDFe dfe;
    TCertificadosConf& cert = dfe.Configuracoes().Certificados();
    SetClock([] { return EncodeDateTime(2020, 1, 2, 10, 11, 12, 345); });
    cert.SetSenha("segredo");
    EXPECT_EQ(cert.Senha(), "segredo");
    EXPECT_NE(cert.SenhaGuardada(), "segredo");
    EXPECT_EQ(dfe.SSL().Senha, "segredo");
    const std::string guardada = cert.SenhaGuardada();
    const std::string chave = cert.ChaveSenha();
    // The clock moves on before the same password is set again. Stored form and key must both stay
    // equal, so an unchanged password does not get a new key.
    SetClock([] { return EncodeDateTime(2020, 1, 2, 11, 0, 0, 0); });
    cert.SetSenha("segredo");
    EXPECT_EQ(cert.SenhaGuardada(), guardada);
    EXPECT_EQ(cert.ChaveSenha(), chave);
    cert.SetSenha("outra");
    EXPECT_NE(cert.ChaveSenha(), chave);
    EXPECT_EQ(cert.Senha(), "outra");
    // The replaced clock would reach later tests. The checks above are EXPECT, not ASSERT, so a
    // failed one still lets this line run.
    ResetClock();
}

// An empty base means PathSalvar. Levels follow in order, here the CNPJ stripped to digits and the
// month as 201805, and the folder is created on the way.
TEST_F(ConfiguracaoTest, GetPathBuildsAndCreatesTheFolder) {
    TIpeDFe dfe;
    TArquivosConf& a = dfe.Configuracoes().Arquivos();
    a.SetSepararPorCNPJ(true);
    a.SetSepararPorMes(true);
    const std::string pasta = a.GetPath("", "NFCe", "11.222.333/0001-81", EncodeDate(2018, 5, 20));
    EXPECT_EQ(pasta, host.Texto() + "Docs/11222333000181/201805");
    EXPECT_TRUE(fs::is_directory(pasta));

    a.SetSepararPorCNPJ(false); // the order is fixed after the first call
    a.SetAdicionarLiteral(true);
    // CNPJ stays a level although it was just turned off, and the literal "NFCe" is not added
    // although it was turned on, because the first call settled the list.
    EXPECT_EQ(a.GetPath(host.Texto() + "base", "NFCe", "1", EncodeDate(2018, 5, 20)),
              host.Texto() + "base/1/201805");

    TIpeDFe outro;
    TArquivosConf& b = outro.Configuracoes().Arquivos();
    b.SetSepararPorAno(true);
    // Day brings month along, and with the year set as well the date is split into nested folders:
    // 2019/01/02.
    b.SetSepararPorDia(true);
    b.SetAdicionarLiteral(true);
    EXPECT_EQ(b.GetPath(host.Texto() + "x", "NFe", "", EncodeDate(2019, 1, 2)),
              host.Texto() + "x/2019/01/02/NFe");
    // A base that already ends in the literal still gets it after the date folders.
    EXPECT_EQ(b.GetPath(host.Texto() + "NFe", "NFe", "", EncodeDate(2019, 1, 2)),
              host.Texto() + "NFe/2019/01/02/NFe");
    EXPECT_EQ(b.OrdenacaoPath().Count(), 2);
    EXPECT_EQ(b.OrdenacaoPath().GetItem(0).GetDisplayName(), "Data");

    // With no levels the base comes back with its closing slash, whereas paths with levels end
    // without one; code that joins a file name must allow for both.
    TIpeDFe semNiveis;
    EXPECT_EQ(semNiveis.Configuracoes().Arquivos().GetPath("", "NFe"), host.Texto() + "Docs/");
}

// Writes the settings of one component to an ini store and reads them into a second one. Both live
// under the same host folder, so their default paths can be compared.
TEST_F(ConfiguracaoTest, IniRoundTrip) {
    TIpeNFe origem;
    TConfiguracoesNFe& c = origem.Configuracoes();
    c.Geral().SetSSLLib(libOpenSSL);
    c.Geral().SetFormaEmissao(teOffLine);
    c.Geral().SetIdentarXML(true);
    c.WebServices().SetUF("PR");
    c.WebServices().SetAmbiente(taProducao);
    c.WebServices().SetProxyHost("proxy");
    c.WebServices().SetProxyPass("senha-proxy");
    c.WebServices().SetTentativas(9);
    c.WebServices().SetQuebradeLinha(";");
    // The explicit length and the byte FF show that certificate data is handled as binary; the
    // three bytes 01 02 FF are stored in Base64 as "AQL/".
    c.Certificados().SetDadosPFX(std::string("\x01\x02\xFF", 3));
    c.Certificados().SetSenha("senha-cert");
    c.Arquivos().SetSepararPorDia(true);
    // Only the files part is changed; Geral keeps its own default of true. The single stored
    // Salvar is this false, and reading hands it to Geral and WebServices.
    c.Arquivos().SetSalvar(false);
    // The identifier is padded with zeros to six places: "12" becomes "000012".
    c.Geral().SetIdCSC("12");
    c.Geral().SetCSC("CSC-SECRETO");
    c.Geral().SetModeloDF(moNFCe);
    c.Arquivos().SetPathNFe("/docs/nfe");

    TMemIniFile ini;
    c.GravarIni(ini);
    EXPECT_EQ(ini.ReadString("DFe", "UF", ""), "PR");
    EXPECT_EQ(ini.ReadInteger("DFe", "SSLHttpLib", -1), httpOpenSSL);
    EXPECT_EQ(ini.ReadString("DFe", "DadosPFX", ""), "AQL/");
    EXPECT_EQ(ini.ReadInteger("NFe", "FormaEmissao", -1), teOffLine);
    EXPECT_FALSE(ini.ReadBool("NFe", "Salvar", true)); // the files part's value
    EXPECT_EQ(ini.ReadString("NFe", "IdCSC", ""), "000012");
    // Secrets are never written.
    for (const char* chave : {"Senha", "FK", "Proxy.Pass"}) {
        EXPECT_FALSE(ini.ValueExists("DFe", chave)) << chave;
    }
    EXPECT_FALSE(ini.ValueExists("NFe", "CSC"));
    // Both passwords contain "senha" in lower case, so one search finds either in plain text under
    // whatever key. The key checks above cover a scrambled copy.
    EXPECT_EQ(ini.GetText().find("senha"), std::string::npos);

    TIpeNFe destino;
    destino.Configuracoes().LerIni(ini);
    TConfiguracoesNFe& d = destino.Configuracoes();
    EXPECT_EQ(d.Geral().SSLLib(), libOpenSSL);
    EXPECT_EQ(d.Geral().FormaEmissao(), teOffLine);
    EXPECT_TRUE(d.Geral().IdentarXML());
    EXPECT_FALSE(d.Geral().Salvar());
    EXPECT_FALSE(d.WebServices().Salvar());
    EXPECT_EQ(d.WebServices().UF(), "PR");
    EXPECT_EQ(d.WebServices().Ambiente(), taProducao);
    EXPECT_EQ(d.WebServices().ProxyHost(), "proxy");
    EXPECT_EQ(d.WebServices().Tentativas(), 9);
    EXPECT_EQ(d.WebServices().QuebradeLinha(), ";");
    EXPECT_EQ(d.Certificados().DadosPFX(), std::string("\x01\x02\xFF", 3));
    EXPECT_TRUE(d.Arquivos().SepararPorDia());
    EXPECT_TRUE(d.Arquivos().SepararPorMes());
    EXPECT_EQ(d.Arquivos().PathSalvar(), c.Arquivos().PathSalvar());
    EXPECT_EQ(d.Geral().ModeloDF(), moNFCe);
    EXPECT_EQ(d.Geral().IdCSC(), "000012");
    // Since the CSC is not written, a restored configuration must be given it again.
    EXPECT_EQ(d.Geral().CSC(), "");
    EXPECT_EQ(d.Arquivos().PathNFe(), "/docs/nfe");
}

// Files that do carry secrets are honoured. The proxy password is scrambled with the proxy host as
// key and the certificate password with the text under FK, so each needs its companion entry; the
// CSC is plain and trimmed.
TEST_F(ConfiguracaoTest, StoredPasswordsAreReadBack) {
    TMemIniFile ini;
    ini.WriteString("DFe", "Proxy.Host", "proxy");
    ini.WriteString("DFe", "Proxy.Pass", CodificarBase64(EmbaralharTexto("p1", "proxy")));
    ini.WriteString("DFe", "Senha", CodificarBase64(EmbaralharTexto("c1", "chave9dig")));
    ini.WriteString("DFe", "FK", CodificarBase64("chave9dig"));
    ini.WriteString("NFe", "CSC", "  csc-do-arquivo ");
    TIpeNFe nfe;
    nfe.Configuracoes().LerIni(ini);
    EXPECT_EQ(nfe.Configuracoes().WebServices().ProxyPass(), "p1");
    EXPECT_EQ(nfe.Configuracoes().Certificados().Senha(), "c1");
    EXPECT_EQ(nfe.Configuracoes().Geral().CSC(), "csc-do-arquivo");
}

// Assign does not copy everything: each part decides. The source is given IdentarXML,
// VerificarValidade and SepararPorAno values that the target must not take over.
TEST_F(ConfiguracaoTest, AssignCopiesThePartsAsThePartSays) {
    TIpeNFe origem, destino;
    TConfiguracoesNFe& c = origem.Configuracoes();
    c.Geral().SetIdentarXML(true);
    c.Geral().SetRetirarAcentos(false);
    c.WebServices().SetUF("MG");
    c.WebServices().SetParams({"[x]"});
    c.Certificados().SetVerificarValidade(false);
    c.Certificados().SetNumeroSerie("abc");
    c.Arquivos().SetSepararPorAno(true);
    c.Arquivos().SetSepararPorCNPJ(true);
    c.Geral().SetCSC("csc");
    destino.Configuracoes().Assign(c);
    TConfiguracoesNFe& d = destino.Configuracoes();
    // IdentarXML was true in the source; the target keeps its default, unlike RetirarAcentos
    // beside it.
    EXPECT_FALSE(d.Geral().IdentarXML());
    EXPECT_FALSE(d.Geral().RetirarAcentos());
    EXPECT_EQ(d.WebServices().UF(), "MG");
    EXPECT_EQ(d.WebServices().Params(), std::vector<std::string>{"[x]"});
    EXPECT_TRUE(d.Certificados().VerificarValidade());
    EXPECT_EQ(d.Certificados().NumeroSerie(), "ABC");
    EXPECT_FALSE(d.Arquivos().SepararPorAno());
    EXPECT_TRUE(d.Arquivos().SepararPorCNPJ());
    EXPECT_EQ(d.Geral().CSC(), "csc");
}

// A missing file is an error that names the full path, not a silent return to defaults.
TEST_F(ConfiguracaoTest, LerParamsNeedsAnExistingFile) {
    TIpeDFe dfe;
    try {
        dfe.Configuracoes().LerParams(host.Texto() + "nao-ha.ini");
        FAIL() << "no error";
    } catch (const EIpeDFeException& e) {
        EXPECT_EQ(e.Message(),
                  "Arquivo de Parâmetro não encontrado: " + host.Texto() + "nao-ha.ini");
    }
}

// Lengths 0 to 4 cover each padding case, and the two-byte text shows that an embedded zero byte
// does not end the data.
TEST(Base64, RoundTrip) {
    for (const std::string& texto :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xFF", 2)}) {
        EXPECT_EQ(DecodificarBase64(CodificarBase64(texto)), texto);
    }
    EXPECT_EQ(CodificarBase64("abc"), "YWJj");
}

} // namespace
