// A document file is replaced whole or not at all: a process killed (SIGKILL) at each step of
// the write, inside the write too, leaves the earlier file or the new one, never a part.

#include "nfe/IpeDFeArquivo.h"
#include "TempDir.h"
#include "nfe/IpeNFe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* passoFatal = nullptr;
int vezesAntes = 0;

// Dies for real at the chosen step (its n-th call).
void MorrerNoPasso(const char* passo) {
    if (std::strcmp(passo, passoFatal) == 0 && vezesAntes-- == 0)
        ::kill(::getpid(), SIGKILL);
}

TEST(GravarArquivoSemPerda, AKillAtEachStepLeavesTheOldFileOrTheNewOneWhole) {
    const struct {
        const char* passo;
        int vez;
        bool novo; // the new text is there afterwards
    } casos[] = {
        {"criado", 0, false},       {"gravando", 0, false}, {"gravando", 2, false},
        {"sincronizado", 0, false}, {"renomeado", 0, true},
    };
    // Several blocks of bytes, so that a kill can fall between two of them.
    const std::string antigo = "<a>" + std::string(200'000, 'a') + "</a>";
    const std::string novo = "<b>" + std::string(300'000, 'b') + "</b>";
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.passo) + " " + std::to_string(caso.vez));
        TempDir pasta;
        const std::string arquivo = pasta.Escrever("nfe.xml", antigo);
        const pid_t filho = ::fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            passoFatal = caso.passo;
            vezesAntes = caso.vez;
            SetPassoGravacao(MorrerNoPasso);
            GravarArquivoSemPerda(arquivo, novo);
            ::_exit(0);
        }
        int estado = 0;
        ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
        ASSERT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL);
        EXPECT_EQ(pasta.Ler("nfe.xml"), caso.novo ? novo : antigo);

        // Started afresh, the write goes through.
        GravarArquivoSemPerda(arquivo, novo);
        EXPECT_EQ(pasta.Ler("nfe.xml"), novo);
    }
}

TEST(GravarArquivoSemPerda, AFailureLeavesNoFileBehind) {
    TempDir pasta;
    EXPECT_THROW(GravarArquivoSemPerda(pasta.Texto() + "falta/nfe.xml", "<a/>"), EInOutError);
    EXPECT_TRUE(std::filesystem::is_empty(pasta.Path()));

    GravarArquivoSemPerda(pasta.Texto() + "nfe.xml", "<a/>");
    GravarArquivoSemPerda(pasta.Texto() + "nfe.xml", "<b/>");
    EXPECT_EQ(pasta.Ler("nfe.xml"), "<b/>");
    int arquivos = 0;
    for ([[maybe_unused]] const auto& entrada : std::filesystem::directory_iterator(pasta.Path()))
        ++arquivos;
    EXPECT_EQ(arquivos, 1) << "no unique file is left";
}

// The component's save goes through it: the saved document replaces the earlier one whole.
TEST(GravarArquivoSemPerda, TheComponentSavesThroughIt) {
    TempDir pasta;
    TIpeNFe nfe;
    pasta.Escrever("doc.xml", std::string(100'000, 'x'));
    ASSERT_TRUE(nfe.Gravar("doc.xml", "<a/>", pasta.Texto()));
    EXPECT_EQ(pasta.Ler("doc.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>");
}

} // namespace
