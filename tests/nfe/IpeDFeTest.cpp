/*
 * Tests the base document component and its NFe descendant: finding service addresses, choosing
 * schema files, saving documents and reporting errors. A look-up builds a section name from model,
 * state and environment, then searches its keys by version, following "Usar" to another section
 * when the key is not found. The table comes from an ini file if one exists, otherwise from lines
 * in the settings or the built-in resource, and it is kept after the first look-up. Versions are
 * passed by reference and return the one found, so tests set them again before each call. The
 * built-in table is compared with a separate data file.
 */
#include "nfe/IpeDFe.h"
#include "TempDir.h"
#include "nfe/IpeNFe.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Splits the table into the lines that SetParams takes; the final line break yields no extra empty
// line.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    std::istringstream in(texto);
    std::string linha;
    while (std::getline(in, linha)) {
        linhas.push_back(linha);
    }
    return linhas;
}

// Turns a raised error into its message so that a table of cases can compare text. Only the
// component's own exception family is caught; another type passes through and fails the test. "no
// error" is the marker for a normal return.
std::string Mensagem(const std::function<void()>& operacao) {
    try {
        operacao();
    } catch (const EIpeDFeException& e) {
        return e.Message();
    }
    return "no error";
}

// Services look-up ---------------------------------------------------------------------------

const char* const Tabela = "; a comment line\n"
                           "[NFCe_SP_P]\n"
                           "URL-QRCode=sp-sem-versao\n"
                           "URL-QRCode_1.00=sp-1\n"
                           "[NFCe_PR_P]\n"
                           "URL-QRCode=pr-sem-versao\n"
                           "URL-QRCode_1.00=pr-1\n"
                           "URL-QRCode_2.00=pr-2\n"
                           "[NFCe_MG_P]\n"
                           "URL-QRCode_2.00=mg-2\n"
                           "[NFCe_SC_H]\n"
                           "Usar=NFCe_SVRS_H\n"
                           "[NFCe_AC_H]\n"
                           "Usar=NFCe_SVRS_H\n"
                           "URL-QRCode=ac-proprio\n"
                           "[NFCe_SVRS_H]\n"
                           "[NFe_RS_P]\n"
                           "NFeAutorizacao_4.00=rs-autorizacao\n"
                           "[NFe_AA_P]\n"
                           "Usar=NFe_BB_P\n"
                           "[NFe_BB_P]\n"
                           "Usar=NFe_AA_P\n"
                           "[NFe_XX_P]\n"
                           "Usar=NFe_NAOHA_P\n";

// Sections are named model, state and environment letter, such as NFCe_SP_P. Each row runs one
// look-up against the small table above, on a single component whose store is loaded once.
TEST(ServicosLookup, EdgeCases) {
    struct Caso {
        const char* nome;
        const char* modelo;
        const char* uf;
        TnfTipoAmbiente ambiente;
        const char* servico;
        // Requested version; 0 asks for the key without a version suffix.
        double versao;
        std::string esperado; // the address, or the error message
        // Compared only when the look-up succeeds, so the 0 in error rows carries no meaning.
        double versaoResultante;
    };
    // First row traced: SP has no "URL-QRCode_2.00", so the listed versions not above 2.0 are
    // scanned, 1.00 is taken, "sp-1" is returned and the version becomes 1.0. The unversioned
    // address is passed over. MG shows the reverse: a request for version 0 does not pick up a
    // versioned key. AA and BB point at each other, which must end in an error and not in an
    // endless loop.
    const Caso casos[] = {
        {"version 2 falls to the highest listed not above it", "NFCe", "SP", taProducao,
         "URL-QRCode", 2.0, "sp-1", 1.0},
        {"an exact version is read directly", "NFCe", "PR", taProducao, "URL-QRCode", 2.0, "pr-2",
         2.0},
        {"version 0 reads the unversioned key", "NFCe", "PR", taProducao, "URL-QRCode", 0,
         "pr-sem-versao", 0},
        {"a section letter case does not matter", "nfce", "pr", taProducao, "URL-QRCode", 1.0,
         "pr-1", 1.0},
        {"no unversioned key and no redirection", "NFCe", "MG", taProducao, "URL-QRCode", 0,
         "URL para o serviço \"URL-QRCode\" não encontrada na sessão \"NFCe_MG_P\" no arquivo "
         "\"IpeNFeServicos\"",
         0},
        {"a redirection to a section without the key", "NFCe", "SC", taHomologacao, "URL-QRCode",
         2.0,
         "URL para o serviço \"URL-QRCode\" não encontrada na sessão \"NFCe_SVRS_H\" no arquivo "
         "\"IpeNFeServicos\"",
         0},
        {"a section's own key wins over its redirection", "NFCe", "AC", taHomologacao, "URL-QRCode",
         0, "ac-proprio", 0},
        {"circular redirection", "NFe", "AA", taProducao, "NfeStatusServico", 4.0,
         "Redirecionamento circular detectado: Sessão \"NFe_AA_P\" no arquivo \"IpeNFeServicos\"",
         0},
        {"redirection to a missing section", "NFe", "XX", taProducao, "NfeStatusServico", 4.0,
         "Sessão \"NFe_NAOHA_P\", não encontrada no arquivo \"IpeNFeServicos\"", 0},
        {"a missing section", "NFCe", "ZZ", taProducao, "URL-QRCode", 0,
         "Sessão \"NFCe_ZZ_P\", não encontrada no arquivo \"IpeNFeServicos\"", 0},
        {"key letter case: read with its exact version", "NFe", "RS", taProducao, "NfeAutorizacao",
         4.0, "rs-autorizacao", 4.0},
        {"key letter case: ignored by the version scan", "NFe", "RS", taProducao, "NfeAutorizacao",
         4.5,
         "URL para o serviço \"NfeAutorizacao\" não encontrada na sessão \"NFe_RS_P\" no arquivo "
         "\"IpeNFeServicos\"",
         0},
        {"empty model", "", "SP", taProducao, "URL-QRCode", 0, "ModeloDFe não pode ser vazio", 0},
        {"empty state", "NFCe", "", taProducao, "URL-QRCode", 0, "UF não pode ser vazia", 0},
    };
    // The base component: its services have no schema files to look for.
    TIpeDFe nfe;
    // Error messages quote the resource name. The base component's default is "IpeServicos", so
    // the name the expected texts use is set here.
    nfe.Configuracoes().WebServices().ResourceName = "IpeNFeServicos";
    nfe.Configuracoes().WebServices().SetParams(Linhas(Tabela));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A fresh copy for each row, because the look-up overwrites it with the version it found.
        double versao = caso.versao;
        std::string url;
        const std::string resultado = Mensagem([&] {
            nfe.LerServicoDeParams(caso.modelo, caso.uf, caso.ambiente, caso.servico, versao, url);
        });
        if (resultado == "no error") {
            EXPECT_EQ(url, caso.esperado);
            EXPECT_DOUBLE_EQ(versao, caso.versaoResultante);
        } else {
            EXPECT_EQ(resultado, caso.esperado);
        }
    }
}

// Shows what the version means after a look-up: SP answers 2.0 with 1.0, the suffix of the key it
// found.
TEST(ServicosLookup, VersionOfTheFoundKey) {
    TIpeNFe nfe;
    nfe.Configuracoes().WebServices().SetParams(Linhas(Tabela));
    EXPECT_DOUBLE_EQ(nfe.LerVersaoDeParams("NFCe", "SP", taProducao, "URL-QRCode", 2.0), 1.0);
    // An unversioned key keeps the requested version.
    EXPECT_DOUBLE_EQ(nfe.LerVersaoDeParams("NFCe", "AC", taHomologacao, "URL-QRCode", 2.0), 2.0);
    double versao = 2.0;
    std::string url;
    // Here the section is named directly, without model, state or environment.
    nfe.LerServicoChaveDeParams("NFCe_MG_P", "URL-QRCode", versao, url);
    EXPECT_EQ(url, "mg-2");
    // At this level a missing section is no error: the address left from the previous call is
    // cleared and the version stays as given.
    versao = 2.0;
    nfe.LerServicoChaveDeParams("NaoExiste", "URL-QRCode", versao, url);
    EXPECT_EQ(url, "");
    EXPECT_DOUBLE_EQ(versao, 2.0);
}

// The first look-up loads the table and later ones reuse it, so lines changed afterwards have no
// effect until the services are loaded again.
TEST(ServicosLookup, TheStoreIsFilledOnceUntilReloaded) {
    TIpeNFe nfe;
    nfe.Configuracoes().WebServices().SetParams({"[NFCe_SP_P]", "URL-QRCode=primeira"});
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 0), "primeira");
    nfe.Configuracoes().WebServices().SetParams({"[NFCe_SP_P]", "URL-QRCode=segunda"});
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 0), "primeira");
    // Without this call the look-up below would still answer "primeira".
    nfe.CarregarParamsServicos(false);
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 0), "segunda");
}

// The file takes the place of the whole table and is not merged with it: PR, which the built-in
// table has, becomes a missing section. The file uses CRLF line ends, and the address must come
// back without a stray carriage return.
TEST(ServicosLookup, AFileNamedByIniServicosReplacesTheBuiltInTable) {
    TempDir pasta;
    const std::string arquivo =
        pasta.Escrever("servicos.ini", "[NFCe_SP_P]\r\nURL-QRCode_1.00=https://arquivo/qr\r\n");
    TIpeNFe nfe;
    nfe.Configuracoes().Arquivos().SetIniServicos(arquivo);
    // Version 2.0 is asked for and the file lists 1.00 only, so the version fallback works on
    // files as well.
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 2.0),
              "https://arquivo/qr");
    // Messages still name the resource.
    EXPECT_EQ(Mensagem([&] { nfe.LerURLDeParams("NFCe", "PR", taProducao, "URL-QRCode", 2.0); }),
              "Sessão \"NFCe_PR_P\", não encontrada no arquivo \"IpeNFeServicos\"");
}

// No path is set here: the default name, the resource name plus ".ini" in the host folder, is
// enough for the file to be used.
TEST(ServicosLookup, TheDefaultFileBesideTheHostReplacesTheTable) {
    TempDir pasta;
    pasta.Escrever("IpeNFeServicos.ini", "[NFCe_SP_P]\nURL-QRCode=ao-lado\n");
    // Has to come before the component is built, since its default ini path is taken from this
    // folder.
    SetExecutableFolder(pasta.Path());
    {
        TIpeNFe nfe;
        EXPECT_EQ(nfe.Configuracoes().Arquivos().IniServicos(),
                  pasta.Texto() + "IpeNFeServicos.ini");
        EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 0), "ao-lado");
    }
    // Put back after the component is gone, so later tests do not find this folder's file.
    SetExecutableFolder({});
}

// The built-in table: the sections and keys are those of the layout; the addresses are the
// published ones in the data file (a trailing "?" dropped, as the query is appended).
class TabelaEmbutida : public ::testing::Test {
protected:
    // A path that does not exist keeps a file beside the test program from replacing the built-in
    // table. The table is loaded here because the tests read IniParams directly, without a look-up
    // that would load it. A missing data file is a fatal failure, which keeps the test body from
    // running.
    void SetUp() override {
        nfe.Configuracoes().Arquivos().SetIniServicos("/nonexistent/IpeNFeServicos.ini");
        nfe.CarregarParamsServicos();
        std::ifstream in(std::string(NFE_SAMPLES_DIR) + "/../nfce-addresses.json");
        ASSERT_TRUE(in) << "data file missing";
        dados = nlohmann::json::parse(in);
    }
    // A set, so that comparisons ignore the order of keys in the section.
    std::set<std::string> Chaves(const std::string& secao) {
        const auto nomes = nfe.IniParams().ReadSection(secao);
        return {nomes.begin(), nomes.end()};
    }
    // Expected address for a state, environment letter and field. A version the data does not list
    // falls back to its "default" entry, so the data must hold that entry for the names passed in.
    std::string Endereco(const std::string& uf, const std::string& amb, const std::string& campo,
                         const std::string& versao) {
        const auto& valores = dados["states"][uf][amb][campo];
        std::string valor = valores.contains(versao) ? valores[versao].get<std::string>()
                                                     : valores["default"].get<std::string>();
        if (!valor.empty() && valor.back() == '?') {
            valor.pop_back();
        }
        return valor;
    }

    TIpeNFe nfe;
    nlohmann::json dados;
};

// Compares complete key sets, so an extra key fails as well as a missing one. Production and
// homologation sections must have the same keys.
TEST_F(TabelaEmbutida, KeysOfTheNFCeSections) {
    using Set = std::set<std::string>;
    // The smallest set of a state with its own pages. The QR code has no versioned key here, so a
    // request for 2.00 ends at the unversioned address, while the consultation page has a 2.00 key
    // of its own.
    const Set base = {"URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00"};
    struct Caso {
        const char* uf;
        Set chaves;
    };
    const Caso casos[] = {
        {"SP",
         {"URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00", "URL-QRCode_1.00",
          "URL-ConsultaNFCe_1.00", "URL-QRCode_2.00"}},
        {"PR",
         {"URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00", "URL-QRCode_1.00",
          "URL-ConsultaNFCe_1.00", "URL-QRCode_2.00"}},
        {"BA",
         {"Usar", "URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00", "URL-QRCode_1.00",
          "URL-ConsultaNFCe_1.00", "URL-QRCode_2.00"}},
        {"GO",
         {"URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00", "URL-ConsultaNFCe_1.00"}},
        {"MG", {"URL-QRCode_2.00", "URL-ConsultaNFCe_2.00"}},
        {"SC", {"Usar", "URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00"}},
        {"AC", {"Usar", "URL-QRCode", "URL-ConsultaNFCe", "URL-ConsultaNFCe_2.00"}},
        {"AM", base},
        {"RS", base},
    };
    for (const char* amb : {"P", "H"}) {
        for (const Caso& caso : casos) {
            EXPECT_EQ(Chaves(std::string("NFCe_") + caso.uf + "_" + amb), caso.chaves)
                << caso.uf << " " << amb;
        }
        // The shared section offers no addresses, which is why states that redirect to it carry
        // their own.
        EXPECT_TRUE(Chaves(std::string("NFCe_SVRS_") + amb).empty());
    }
}

// The two models redirect differently: BA, MA, PA and PE use the shared NFCe section but not the
// shared NFe one, and MA and PA send NFe to SVAN. A state in none of the lists must have no "Usar"
// at all.
TEST_F(TabelaEmbutida, EveryStateHasBothModelsAndTheRedirections) {
    const std::set<std::string> nfeSvrs = {"AC", "AL", "AP", "DF", "ES", "PB", "PI",
                                           "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    const std::set<std::string> nfeSvan = {"MA", "PA"};
    const std::set<std::string> nfceSvrs = {"AC", "AL", "AP", "BA", "DF", "ES", "MA", "PA", "PB",
                                            "PE", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};
    const TMemIniFile& ini = nfe.IniParams();
    int estados = 0;
    for (const auto& [uf, _] : dados["states"].items()) {
        ++estados;
        for (const std::string amb : {"P", "H"}) {
            SCOPED_TRACE(uf + " " + amb);
            const std::string secaoNFe = "NFe_" + uf + "_" + amb;
            const std::string secaoNFCe = "NFCe_" + uf + "_" + amb;
            ASSERT_TRUE(ini.SectionExists(secaoNFe));
            ASSERT_TRUE(ini.SectionExists(secaoNFCe));
            EXPECT_EQ(ini.ReadString(secaoNFe, "Usar", ""), nfeSvrs.count(uf)   ? "NFe_SVRS_" + amb
                                                            : nfeSvan.count(uf) ? "NFe_SVAN_" + amb
                                                                                : "");
            EXPECT_EQ(ini.ReadString(secaoNFCe, "Usar", ""),
                      nfceSvrs.count(uf) ? "NFCe_SVRS_" + amb : "");
        }
    }
    // The 26 states and the Federal District. The count also keeps an empty or shortened data file
    // from letting the loop pass unnoticed.
    EXPECT_EQ(estados, 27);
    for (const char* secao : {"NFe_SVRS_P", "NFe_SVAN_H", "NFe_AN_P", "NFe_SVC-AN_P",
                              "NFe_SVC-RS_H", "WSDL_V4", "SOAP_V4", "WSDL_V4_SP", "SOAP_V4_SP"}) {
        EXPECT_TRUE(ini.SectionExists(secao)) << secao;
    }
}

// Runs real look-ups on the built-in table for the states with unusual sections: MG, with
// versioned keys alone, and SC and AC, with a redirection beside their own keys.
TEST_F(TabelaEmbutida, TheStatesTheLookUpCasesName) {
    EXPECT_EQ(Mensagem([&] { nfe.LerURLDeParams("NFCe", "MG", taHomologacao, "URL-QRCode", 0); }),
              "URL para o serviço \"URL-QRCode\" não encontrada na sessão \"NFCe_MG_H\" no "
              "arquivo \"IpeNFeServicos\"");
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "MG", taProducao, "URL-QRCode", 2.0),
              Endereco("MG", "P", "qrcode", "2.00"));
    // SC's own pages answer; its redirection to the shared section, which has none, is not
    // followed.
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SC", taProducao, "URL-QRCode", 2.0),
              Endereco("SC", "P", "qrcode", "default"));
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "AC", taHomologacao, "URL-QRCode", 0),
              Endereco("AC", "H", "qrcode", "default"));
}

// Starts from the keys in the table, not from the data, so it proves that the addresses present
// are right; a missing key is the concern of the key set test.
TEST_F(TabelaEmbutida, AddressesAreThePublishedOnes) {
    const TMemIniFile& ini = nfe.IniParams();
    for (const auto& [uf, _] : dados["states"].items()) {
        for (const std::string amb : {"P", "H"}) {
            const std::string secao = "NFCe_" + uf + "_" + amb;
            for (const std::string& chave : ini.ReadSection(secao)) {
                // The value of "Usar" is a section name, not an address, so it has no entry in the
                // data.
                if (chave == "Usar") {
                    continue;
                }
                const std::string campo = chave.starts_with("URL-QRCode") ? "qrcode" : "consulta";
                // The version is what follows the first underscore: "URL-ConsultaNFCe_2.00" gives
                // "2.00", and "URL-QRCode", having none, gives "default". This relies on key names
                // that use hyphens before the suffix.
                const size_t sep = chave.find('_');
                const std::string versao =
                    sep == std::string::npos ? "default" : chave.substr(sep + 1);
                EXPECT_EQ(ini.ReadString(secao, chave, ""), Endereco(uf, amb, campo, versao))
                    << secao << " " << chave;
            }
        }
    }
}

// Schema files, saving, errors ---------------------------------------------------------------

TEST(IpeDFeComponente, AboutAndOwnerlessConfiguration) {
    TIpeDFe dfe;
    EXPECT_EQ(dfe.About(), "IpeDFe Ver: 0.1.0a");
    // The setter accepts a value and ignores it, so the text stays the component's own.
    dfe.SetAbout("outro");
    EXPECT_EQ(dfe.About(), "IpeDFe Ver: 0.1.0a");
    EXPECT_EQ(dfe.Configuracoes().Name(), "Configuracoes");
    EXPECT_EQ(dfe.Configuracoes().Componente(), &dfe);
    // The base component has no ini section of its own.
    EXPECT_EQ(dfe.Configuracoes().SessaoIni(), "");
}

// Schema files are chosen like service versions: the exact one, else the highest not above the
// request. The version argument returns the one taken.
TEST(IpeDFeComponente, SchemaFileByVersion) {
    TempDir pasta;
    for (const char* nome : {"nfe_v3.10.xsd", "nfe_v4.00.xsd", "nfe.xsd", "outro_v4.00.xsd"}) {
        pasta.Escrever(nome, "<xs:schema/>");
    }
    TIpeDFe dfe;
    dfe.Configuracoes().Arquivos().SetPathSchemas(pasta.Texto());
    struct Caso {
        double versao;
        std::string arquivo;
        double versaoResultante;
    };
    const Caso casos[] = {
        {4.0, "nfe_v4.00.xsd", 4.0},
        {3.5, "nfe_v3.10.xsd", 3.1},
        {3.0, "", 0},
        {0, "nfe.xsd", 0},
    };
    for (const Caso& caso : casos) {
        double versao = caso.versao;
        EXPECT_EQ(dfe.LocalizarArquivoSchema("nfe", versao),
                  caso.arquivo.empty() ? "" : pasta.Texto() + caso.arquivo)
            << caso.versao;
        EXPECT_DOUBLE_EQ(versao, caso.versaoResultante);
    }
    // A name without a version part gives an empty text and no error.
    EXPECT_EQ(dfe.RecortarNomeSchema("nfe_v4.00.xsd"), "4.00");
    EXPECT_EQ(dfe.RecortarNomeSchema("nfe.xsd"), "");
    // File names carry two decimals, so 3.1 has to be written "3.10" to match; reading accepts a
    // comma as the decimal sign too.
    EXPECT_EQ(dfe.VersaoSchemaParaTexto(3.1), "3.10");
    EXPECT_DOUBLE_EQ(dfe.VersaoSchemaParaNumero("3,10"), 3.1);

    TempDir outra;
    outra.Escrever("nfe_v3.10.xsd", "");
    // A changed schema folder counts from the next call, with no reload as the services table
    // needs.
    dfe.Configuracoes().Arquivos().SetPathSchemas(outra.Texto());
    double versao = 4.0;
    EXPECT_EQ(dfe.LocalizarArquivoSchema("nfe", versao), outra.Texto() + "nfe_v3.10.xsd");

    // A folder with no schema at all is an error, unlike one whose files are merely too new, which
    // gives an empty name.
    TempDir vazia;
    dfe.Configuracoes().Arquivos().SetPathSchemas(vazia.Texto());
    EXPECT_EQ(Mensagem([&] {
                  double v = 4.0;
                  dfe.LocalizarArquivoSchema("nfe", v);
              }),
              "Nenhum arquivo de Schema encontrado na pasta: \n" + vazia.Texto());
}

// Covers the default folder, an explicit one that does not exist yet, and both ways of reporting a
// failure.
TEST(IpeDFeComponente, GravarWritesIntoPathSalvarWithTheDeclaration) {
    TempDir pasta;
    SetExecutableFolder(pasta.Path());
    {
        TIpeDFe dfe;
        // The folder Docs is created by the call, the "<-><->" run is removed from the content and
        // a declaration is put in front.
        EXPECT_TRUE(dfe.Gravar("doc.xml", "<a>x<-><->y</a>"));
        const fs::path arquivo = pasta.Path() / "Docs" / "doc.xml";
        std::ifstream in(arquivo, std::ios::binary);
        std::stringstream conteudo;
        conteudo << in.rdbuf();
        EXPECT_EQ(conteudo.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>xy</a>");

        // Content that already declares UTF-8 keeps its declaration as written, lower case
        // included.
        EXPECT_TRUE(dfe.Gravar("b.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><b/>",
                               pasta.Texto() + "sub"));
        EXPECT_EQ(pasta.Ler("sub/b.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?><b/>");

        EXPECT_EQ(Mensagem([&] { dfe.Gravar("", "<a/>"); }),
                  "Erro ao salvar.\nNome de arquivo não informado");
        std::vector<std::string> log;
        // Setting tratado marks the error as handled: Gravar then returns false where it threw
        // before, and the log line is the same message with "ERRO: " in front.
        dfe.OnGerarLog = [&](const std::string& msg, bool& tratado) {
            log.push_back(msg);
            tratado = true;
        };
        EXPECT_FALSE(dfe.Gravar("", "<a/>"));
        EXPECT_EQ(log, (std::vector<std::string>{
                           "ERRO: Erro ao salvar.\nNome de arquivo não informado"}));
    }
    SetExecutableFolder({});
}

// The file gets exactly one declaration, and it names UTF-8.
TEST(IpeDFeComponente, GravarLeavesOneUTF8Declaration) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Caso {
        const char* nome;
        std::string conteudo;
        std::string esperado;
    };
    // A UTF-8 declaration is kept byte for byte, whatever its quotes or letter case; one with
    // another encoding or none is replaced. Only the declaration changes: the line break after it
    // stays, and the "ç" is not converted, since the text is taken to be UTF-8 already.
    const Caso casos[] = {
        {"none", "<a>ç</a>", utf8 + "<a>ç</a>"},
        {"UTF-8 in double quotes", utf8 + "<a/>", utf8 + "<a/>"},
        {"UTF-8 in apostrophes", "<?xml version='1.0' encoding='utf-8'?><a/>",
         "<?xml version='1.0' encoding='utf-8'?><a/>"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>ç</a>",
         utf8 + "\n<a>ç</a>"},
        {"no encoding named", "<?xml version=\"1.0\"?><a/>", utf8 + "<a/>"},
    };
    TempDir pasta;
    TIpeDFe dfe;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each row overwrites the same file, so after a failed write the comparison would read the
        // previous row's text; ASSERT stops before that.
        ASSERT_TRUE(dfe.Gravar("doc.xml", caso.conteudo, pasta.Texto()));
        EXPECT_EQ(pasta.Ler("doc.xml"), caso.esperado);
    }
}

// With no mail component attached, the call fails with a clear message.
TEST(IpeDFeComponente, MailNeedsAMailComponent) {
    TIpeDFe dfe;
    EXPECT_EQ(Mensagem([&] { dfe.EnviarEmail("a@b.c", "assunto"); }),
              "Componente IpeMail não associado");
}

} // namespace
