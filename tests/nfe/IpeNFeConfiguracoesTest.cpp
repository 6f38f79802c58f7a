/*
 * Checks the NFe configuration: its defaults, how setters normalize security codes, how document
 * folders are composed, and the event code tables. Folder getters also create directories, so that
 * test first points the executable folder at a temporary one and resets it afterwards.
 */
#include "nfe/IpeNFeConfiguracoes.h"
#include "nfe/IpeNFe.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ConfiguracoesNFe, Defaults) {
    TIpeNFe nfe;
    TConfiguracoesNFe& c = nfe.Configuracoes();
    EXPECT_EQ(c.Geral().ModeloDF(), moNFe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
    EXPECT_EQ(c.Geral().VersaoDF(), ve310);
    EXPECT_EQ(c.Geral().VersaoQRCode(), veqr000);
    EXPECT_TRUE(c.Geral().CamposFatObrigatorios());
    EXPECT_EQ(c.Geral().CSC(), "");
    EXPECT_EQ(c.SessaoIni(), "NFe");
    EXPECT_EQ(c.WebServices().ResourceName, "IpeNFeServicos");
    EXPECT_EQ(c.WebServices().Ambiente(), taHomologacao);
    EXPECT_EQ(c.WebServices().UF(), "SP");
    EXPECT_FALSE(c.Arquivos().EmissaoPathNFe());
    EXPECT_EQ(c.Geral().ClassName(), "TGeralConfNFe");
    EXPECT_EQ(c.Arquivos().ClassName(), "TArquivosConfNFe");
    // The numeric code follows the model, so changing only the model turns 55 into 65.
    c.Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 65);
}

TEST(ConfiguracoesNFe, SecurityCodeIdAndCode) {
    TConfiguracoesNFe c(nullptr);
    struct Caso {
        const char* dado;
        const char* lido;
    };
    // The Id is kept at six digits: 7 is zero-filled to 000007, text without digits gives 000000,
    // and 1234567 keeps its first six.
    for (const Caso& caso : {Caso{"7", "000007"}, Caso{"abc", "000000"}, Caso{"1234567", "123456"},
                             Caso{"000123", "000123"}}) {
        c.Geral().SetIdCSC(caso.dado);
        EXPECT_EQ(c.Geral().IdCSC(), caso.lido) << caso.dado;
    }
    c.Geral().SetCSC("  A1B2C3  ");
    EXPECT_EQ(c.Geral().CSC(), "A1B2C3");
}

TEST(ConfiguracoesNFe, DocumentFolders) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    const fs::path host = fs::temp_directory_path() / ("nfe-confnfe-" + std::to_string(::getpid()));
    SetExecutableFolder(host);
    {
        TIpeNFe nfe;
        TArquivosConfNFe& a = nfe.Configuracoes().Arquivos();
        const std::string pasta = a.GetPathNFe(0, "", 65);
        EXPECT_EQ(pasta, a.PathSalvar());
        EXPECT_TRUE(fs::is_directory(pasta));

        // The literal adds the kind of document as a folder, here Inu. The CNPJ passed in does not
        // show in the path, as separation by CNPJ has not been switched on.
        a.SetAdicionarLiteral(true);
        EXPECT_EQ(a.GetPathInu("11.222.333/0001-81"), host.string() + "/Docs/Inu");
        EXPECT_EQ(a.GetPathEvento(teCancelamento), host.string() + "/Docs/Evento/Cancelamento");
        EXPECT_TRUE(fs::is_directory(host / "Docs" / "Evento" / "Cancelamento"));

        // The name is reduced to fit a folder: "Loja & Cia." loses its blanks, ampersand and
        // period and becomes LojaCia.
        a.DownloadNFe().SepararPorNome = true;
        EXPECT_EQ(a.GetPathDownload("Loja & Cia."), host.string() + "/Docs/LojaCia/Down");
    }
    SetExecutableFolder({});
    // With an error code, remove_all reports a failed cleanup there instead of throwing and
    // failing the test.
    std::error_code ec;
    fs::remove_all(host, ec);
}

TEST(ConfiguracoesNFe, EventTypes) {
    EXPECT_EQ(TpEventoParaCodigo(teCCe), "110110");
    EXPECT_EQ(TpEventoParaCodigo(teCancelamento), "110111");
    EXPECT_EQ(TpEventoParaDescricao(teCCe), "Carta de Correção");
}

} // namespace
