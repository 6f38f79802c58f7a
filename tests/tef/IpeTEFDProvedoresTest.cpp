/*
 * Checks the defaults of the exchange-file providers, the way client-library responses turn
 * numbered lines into properties, and two behaviours of the Auttar provider. The table and
 * response tests build a TIpeTEFD or a response object directly, while the AuttarTEF tests go
 * through the TefTeste fixture, run payments on fTef and then read back the requests with
 * Recebidos and the operator messages from fDono. The program-folder test changes the environment
 * of the whole process, so its fixture saves the variables before the test and puts them back
 * afterwards.
 */
#include "TefTestSupport.h"

#include "IpeTEFDAuttar.h"
#include "IpeTEFDBanese.h"
#include "IpeTEFDCliDTEF.h"
#include "IpeTEFDCliSiTef.h"
#include "IpeTEFDUtil.h"
#include "platform/Paths.h"

#include <cstdlib>

namespace {

// Walks one table over a single TIpeTEFD and compares paths as exact text, so letter case and
// drive letter count.
TEST(ProvedoresTEF, TheTenExchangeFileProvidersAndTheirFiles) {
    struct Caso {
        TIpeTEFDTipo Tipo;
        const char* Nome;
        const char* Req;
        const char* Resp;
        const char* Sts;
        const char* Temp;
        // Null skips the comparison. Auttar's program path depends on environment variables and
        // has its own test, AuttarClientProgramFolder.
        const char* Exe;
    };
    // Two rows break the usual pattern: HiperTEF's temporary file has a lower-case "c:", and
    // ConvCard keeps its files under ger_convenio but its program under ger_convcard. Evening them
    // out would make the test fail.
    const Caso casos[] = {
        {gpTefDial, "TEF_DIAL", R"(C:\TEF_DIAL\req\intpos.001)", R"(C:\TEF_DIAL\resp\intpos.001)",
         R"(C:\TEF_DIAL\resp\intpos.sts)", R"(C:\TEF_DIAL\req\intpos.tmp)",
         R"(C:\TEF_DIAL\tef_dial.exe)"},
        {gpTefDisc, "TEF_Disc", R"(C:\TEF_Disc\req\intpos.001)", R"(C:\TEF_Disc\resp\intpos.001)",
         R"(C:\TEF_Disc\resp\intpos.sts)", R"(C:\TEF_Disc\req\intpos.tmp)",
         R"(C:\TEF_Disc\tef_Disc.exe)"},
        {gpHiperTef, "HiperTEF", R"(C:\HiperTEF\req\IntPos.001)", R"(C:\HiperTEF\resp\IntPos.001)",
         R"(C:\HiperTEF\resp\IntPos.sts)", R"(c:\HiperTEF\req\IntPos.tmp)",
         R"(C:\HiperTEF\HiperTEF.exe)"},
        {gpTefGpu, "TEF_GPU", R"(C:\TEF_GPU\req\intpos.001)", R"(C:\TEF_GPU\resp\intpos.001)",
         R"(C:\TEF_GPU\resp\intpos.sts)", R"(C:\TEF_GPU\req\intpos.tmp)", R"(C:\TEF_GPU\GPU.exe)"},
        {gpTefAuttar, "TEFAuttar", R"(C:\Auttar_TefIP\req\intpos.001)",
         R"(C:\Auttar_TefIP\resp\intpos.001)", R"(C:\Auttar_TefIP\resp\intpos.sts)",
         R"(C:\Auttar_TefIP\req\intpos.tmp)", nullptr},
        {gpGoodCard, "GoodCard", R"(C:\good\getreq.dat)", R"(C:\good\getresp.dat)",
         R"(C:\good\getstat.dat)", R"(C:\good\gettemp.dat)", R"(C:\good\GETGoodMed.exe)"},
        {gpFoxWin, "FwTEF", R"(C:\FwTEF\req\intpos.001)", R"(C:\FwTEF\rsp\intpos.001)",
         R"(C:\FwTEF\rsp\intpos.sts)", R"(C:\FwTEF\req\intpos.tmp)", R"(C:\FwTEF\bin\FwTEF.exe)"},
        {gpPetrocard, "PetroCard", R"(C:\CardTech\req\intpos.001)",
         R"(C:\CardTech\resp\intpos.001)", R"(C:\CardTech\resp\intpos.sts)",
         R"(C:\CardTech\req\intpos.tmp)", R"(C:\CardTech\sac.exe)"},
        {gpCrediShop, "CrediShop", R"(C:\tef_cshp\req\intpos.001)",
         R"(C:\tef_cshp\resp\intpos.001)", R"(C:\tef_cshp\resp\intpos.sts)",
         R"(C:\tef_cshp\req\intpos.tmp)", R"(C:\tef_cshp\vpos_tef.exe)"},
        {gpConvCard, "ConvCard", R"(C:\ger_convenio\tx\crtsol.001)",
         R"(C:\ger_convenio\rx\crtsol.001)", R"(C:\ger_convenio\rx\crtsol.ok)",
         R"(C:\ger_convenio\tx\crtsol.tmp)", R"(C:\ger_convcard\convcard.exe)"},
    };
    TIpeTEFD tef;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        TIpeTEFDClass* provedor = tef.Provedor(caso.Tipo);
        // Both checks are ASSERTs because the lines after them dereference the pointer; the cast
        // also requires the provider to be of the exchange-file kind.
        ASSERT_NE(provedor, nullptr);
        ASSERT_NE(dynamic_cast<TIpeTEFDClassTXT*>(provedor), nullptr);
        EXPECT_EQ(provedor->Name(), caso.Nome);
        EXPECT_EQ(provedor->ArqReq(), caso.Req);
        EXPECT_EQ(provedor->ArqResp(), caso.Resp);
        EXPECT_EQ(provedor->ArqSTS(), caso.Sts);
        EXPECT_EQ(provedor->ArqTemp(), caso.Temp);
        if (caso.Exe != nullptr) {
            EXPECT_EQ(provedor->GPExeName(), caso.Exe);
        }
        EXPECT_EQ(provedor->EsperaSTS, 7);
        EXPECT_EQ(provedor->NumVias(), 2);
        EXPECT_TRUE(provedor->AutoAtivarGP);
        EXPECT_FALSE(provedor->Habilitado);
        EXPECT_EQ(provedor->Resp().TipoGP(), caso.Tipo);
        // Once a provider is selected, the component's own ArqReq has to answer with that
        // provider's path, so each row also proves that the switch from the previous one took
        // effect.
        tef.SetGPAtual(caso.Tipo);
        EXPECT_EQ(tef.ArqReq(), caso.Req);
    }
    // The providers keep Windows text; NativePath turns the drive letter into the folder DriveRoot
    // gives and the backslashes into path levels.
    EXPECT_EQ(NativePath(R"(C:\TEF_DIAL\req\intpos.001)"),
              DriveRoot('C') / "TEF_DIAL" / "req" / "intpos.001");
    // The setter trims: two spaces on either side go in, and only the path between them comes out.
    tef.TEFDial()->SetArqReq("  C:\\x\\y.001  ");
    EXPECT_EQ(tef.TEFDial()->ArqReq(), "C:\\x\\y.001");
}

// Keeps the two program-folder variables as they were, since setenv and unsetenv act on the whole
// process and would otherwise leak into later tests.
class VariaveisProgramFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Guardar("ProgramFiles(x86)", fX86);
        Guardar("ProgramFiles", fPF);
    }
    void TearDown() override {
        Restaurar("ProgramFiles(x86)", fX86);
        Restaurar("ProgramFiles", fPF);
    }
    // The flag tells a variable that was unset from one that was set but empty; the text alone
    // would be "" for both, and Restaurar has to treat them differently.
    static void Guardar(const char* Nome, std::pair<bool, std::string>& Valor) {
        const char* v = std::getenv(Nome);
        // The text is copied into a std::string because the pointer from getenv may stop being
        // valid after a later setenv. The null test comes first, as a std::string cannot be built
        // from a null pointer.
        Valor = {v != nullptr, v != nullptr ? v : ""};
    }
    static void Restaurar(const char* Nome, const std::pair<bool, std::string>& Valor) {
        if (Valor.first) {
            setenv(Nome, Valor.second.c_str(), 1);
        } else {
            unsetenv(Nome);
        }
    }
    std::pair<bool, std::string> fX86, fPF;
};

// The client-library providers read the same lines alike, except where each has a rule of its
// own: whether the authorisation and the NSU keep their escaped form, and whether line
// 899-104 names the network.
TEST(RespostasDosClientes, SharedFieldsReadAlikeAndEachKeepsItsOwnRules) {
    // Generic, so the same lines and the same shared expectations run against three response
    // types; what differs between them is checked after each call.
    const auto ler = [](auto& Resp) {
        Resp.GravaInformacao(101, "Crédito à vista");
        Resp.GravaInformacao(133, "AUT ç");
        Resp.GravaInformacao(134, "NSU ç");
        Resp.GravaInformacao(505, "3");
        // Thirty digits go in as the CMC7. No other line supplies the cheque number, so the
        // expected "123456" is a six-digit piece of this text.
        Resp.GravaInformacao(613, "123456789012345678901234567890");
        Resp.GravaInformacao(626, "001");
        Resp.Conteudo().GravaInformacao(899, 102, "555");
        Resp.Conteudo().GravaInformacao(899, 104, "REDE");
        // The properties are filled from the stored lines here, so this comes after the last line
        // is written and before the first property is read.
        Resp.ConteudoToProperty();
        EXPECT_EQ(Resp.ModalidadePagtoExtenso(), "Crédito à vista");
        EXPECT_EQ(Resp.QtdParcelas(), 3);
        EXPECT_EQ(Resp.CMC7(), "123456789012345678901234567890");
        EXPECT_EQ(Resp.Cheque(), "123456");
        EXPECT_EQ(Resp.Banco(), "001");
        EXPECT_EQ(Resp.DocumentoVinculado(), "555");
    };
    TIpeTEFDRespBanese banese;
    ler(banese);
    EXPECT_EQ(banese.CodigoAutorizacaoTransacao(), "AUT ç");
    EXPECT_EQ(banese.NSU(), "NSU ç");
    EXPECT_EQ(banese.Rede(), "REDE");

    TIpeTEFDRespCliDTEF dtef;
    ler(dtef);
    // The expected value comes from EscaparTEF itself, so the check is that the escaped form is
    // kept, whatever that form looks like for "ç".
    EXPECT_EQ(dtef.CodigoAutorizacaoTransacao(), EscaparTEF("AUT ç"));
    EXPECT_EQ(dtef.NSU(), EscaparTEF("NSU ç"));
    EXPECT_EQ(dtef.Rede(), "REDE");

    TIpeTEFDRespCliSiTef sitef;
    ler(sitef);
    EXPECT_EQ(sitef.CodigoAutorizacaoTransacao(), EscaparTEF("AUT ç"));
    EXPECT_EQ(sitef.NSU(), "NSU ç");
    EXPECT_EQ(sitef.Rede(), "");
}

TEST_F(VariaveisProgramFiles, AuttarClientProgramFolder) {
    struct Caso {
        const char* X86;
        const char* PF;
        const char* Exe;
    };
    // In order: the x86 folder wins and loses its surrounding blanks; with it unset, ProgramFiles
    // is used; empty or blank values count as unset, so "" and "  " lead to the fixed C:\Program
    // Files (x86) folder, just as two unset variables do.
    const Caso casos[] = {
        {R"( D:\Prog86 )", R"(D:\Prog)", R"(D:\Prog86\Auttar\IntegradorTEF-IP.exe)"},
        {nullptr, R"(D:\Prog)", R"(D:\Prog\Auttar\IntegradorTEF-IP.exe)"},
        {"", "  ", R"(C:\Program Files (x86)\Auttar\IntegradorTEF-IP.exe)"},
        {nullptr, nullptr, R"(C:\Program Files (x86)\Auttar\IntegradorTEF-IP.exe)"},
    };
    for (const auto& caso : casos) {
        caso.X86 ? setenv("ProgramFiles(x86)", caso.X86, 1) : unsetenv("ProgramFiles(x86)");
        caso.PF ? setenv("ProgramFiles", caso.PF, 1) : unsetenv("ProgramFiles");
        // A new component for each row, created after the variables are set, so no row can see a
        // path worked out from an earlier one.
        TIpeTEFD tef;
        EXPECT_EQ(tef.TEFAuttar()->GPExeName(), caso.Exe);
    }
}

// Replaces Auttar's default C:\Auttar_TefIP paths. The base SetUp runs first because fTef is used
// right after it.
class AuttarTEF : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        // Auttar pointed at the folders the in-process client watches.
        TIpeTEFDClass& auttar = *fTef->TEFAuttar();
        auttar.SetArqReq(R"(C:\TEF_DIAL\req\intpos.001)");
        auttar.SetArqResp(R"(C:\TEF_DIAL\resp\intpos.001)");
        auttar.SetArqSTS(R"(C:\TEF_DIAL\resp\intpos.sts)");
        auttar.SetArqTemp(R"(C:\TEF_DIAL\req\intpos.tmp)");
    }
};

// With several cards allowed, field 099-000 = 1 is expected on requests sent while an earlier card
// is still unsettled: the 60 request and the CNF of the 40 card carry it, the 40 request does not.
TEST_F(AuttarTEF, MarksCardRequestsWhileAnotherCardIsPending) {
    fTef->SetMultiplosCartoes(true);
    fTef->Inicializar(gpTefAuttar);
    ASSERT_TRUE(fTef->CRT(40, "01", "1"));
    ASSERT_TRUE(fTef->CRT(60, "01", "1"));
    const auto crt = Recebidos("CRT");
    ASSERT_EQ(crt.size(), 2u);
    EXPECT_EQ(crt[0].find(";099-000 = 1"), std::string::npos) << "the first card of the sale";
    EXPECT_NE(crt[1].find(";099-000 = 1"), std::string::npos);
    const auto cnf = Recebidos("CNF");
    ASSERT_EQ(cnf.size(), 1u) << "the second card confirms the first";
    EXPECT_NE(cnf[0].find(";099-000 = 1"), std::string::npos);
    // Searched without a value, so the activation request may not carry the field at all.
    EXPECT_EQ(Recebidos("ATV").front().find("099-000"), std::string::npos);
}

// Approves a card, replaces the component before settlement and initialises again: recovery has to
// send exactly one NCN, show the retain-coupon text rather than the cancelled-transaction one, and
// leave no backup file.
TEST_F(AuttarTEF, UndoShowsNoMessageButRecoveryAsksToKeepTheCoupon) {
    fTef->Inicializar(gpTefAuttar);
    ASSERT_TRUE(fTef->CRT(40, "01", "1"));
    CriarComponente(); // as after a crash: the backup file stays behind
    TIpeTEFDClass& auttar = *fTef->TEFAuttar();
    // The paths set in SetUp belonged to the replaced component, so the new one has to be pointed
    // at the client's folders before it is initialised.
    auttar.SetArqReq(R"(C:\TEF_DIAL\req\intpos.001)");
    auttar.SetArqResp(R"(C:\TEF_DIAL\resp\intpos.001)");
    auttar.SetArqSTS(R"(C:\TEF_DIAL\resp\intpos.sts)");
    auttar.SetArqTemp(R"(C:\TEF_DIAL\req\intpos.tmp)");
    // Drops the messages of the sale, so the checks below see only what recovery shows.
    fDono.Mensagens.clear();
    fTef->Inicializar(gpTefAuttar);
    EXPECT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_FALSE(fDono.MensagemContem("Última Transação TEF foi cancelada"));
    EXPECT_TRUE(fDono.MensagemContem("Transação TEF não Efetuada Reter o Cupom Fiscal!"));
    EXPECT_TRUE(ArquivosBackup().empty());
}

} // namespace
