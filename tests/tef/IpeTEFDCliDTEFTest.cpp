/*
 * Drives the CliDTEF provider against a fake library: a script sent to the fake decides its
 * answers, and its register lists the calls it received. The fixture and the provider open the
 * same library path, so both reach one loaded instance, which lives on when a test rebuilds the
 * component to play a restart. A payment is judged by three traces: the calls in the register, the
 * pending responses in fTef and the backup files on disk. Callbacks, folder and library name have
 * to be in place before Inicializar, which loads the library and also settles what an earlier run
 * left behind.
 */
#include "TefTestSupport.h"

#include "IpeTEFDCliDTEF.h"
#include "platform/DateTime.h"
#include "platform/DynLib.h"
#include "platform/Exceptions.h"

#include <sstream>

namespace {

// A last-transaction log with its fields at their positions.
std::string LogDPOS(const std::string& Tipo, const std::string& Plano,
                    const std::string& Saque = "000000000000") {
    // Each replace swaps exactly as many characters as its count, so an argument of another length
    // would shift the fields behind it: Tipo takes 3 characters, Plano 2 and Saque 12.
    std::string log(240, ' ');
    log.replace(0, 10, "0123456789");
    log.replace(10, 3, Tipo);
    // Day, month, year, then the time: 25122018 and 143015 are read back as 25 December 2018,
    // 14:30:15.
    log.replace(13, 8, "25122018");
    log.replace(21, 6, "143015");
    log.replace(111, 2, Plano);
    log.replace(214, 12, Saque);
    return log;
}

// Desconto takes 12 digits with two implied decimals, so 000000000500 is read as 5.00.
std::string LogEstendido(const std::string& Desconto) {
    std::string log(70, ' ');
    log.replace(50, 12, Desconto);
    return log;
}

class CliDTEFTeste : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        fClienteAtivo = false;
        fBiblioteca = std::make_unique<TDynLib>(TEF_FAKE_CLIDTEF);
        ASSERT_TRUE(fBiblioteca->Loaded()) << fBiblioteca->Error();
        fRoteiro = fBiblioteca->Function<void(const char*)>("FakeCliDTEF_Roteiro");
        fRegistro = fBiblioteca->Function<const char*()>("FakeCliDTEF_Registro");
        // The script names this folder to the fake and SetArqResp names it to the provider, so it
        // has to exist before either uses it.
        fs::create_directories(fPasta->Raiz() / "dpos");
        Roteiro("");
        Configurar();
    }
    // Has to run again after CriarComponente: fProvedor and the settings below belong to the
    // component that was current when it ran.
    void Configurar() {
        fProvedor = dynamic_cast<TIpeTEFDCliDTEF*>(fTef->TEFCliDTEF());
        ASSERT_NE(fProvedor, nullptr);
        fProvedor->NomeDLL = TEF_FAKE_CLIDTEF;
        fProvedor->SetArqResp((fPasta->Raiz() / "dpos").string() + "/");
        fProvedor->NumeroTerminal = "001";
        // Both callbacks read the members when they are called, so a test can change fTipoCartao
        // or fItemMenu after this without installing them again.
        fProvedor->OnObtemInformacao = [this](int& Item) { Item = fTipoCartao; };
        fProvedor->OnExibeMenu = [this](const std::string&, const std::vector<std::string>&,
                                        int& Item, bool&) { Item = fItemMenu; };
    }
    // Puts the folder and the terminal in front of the test's own text, so even an empty script
    // carries them. A new script also starts a new register, which is why tests can count calls
    // per script.
    void Roteiro(const std::string& Texto) {
        const std::string pasta = (fPasta->Raiz() / "dpos").string() + "/";
        fRoteiro(("pasta " + pasta + "\nterminal 001\n" + Texto).c_str());
    }
    std::vector<std::string> Registro(const std::string& Prefixo) const {
        std::vector<std::string> achados;
        std::istringstream entrada(fRegistro());
        std::string linha;
        while (std::getline(entrada, linha)) {
            // rfind from position 0 can match only at the start of the line. A prefix also matches
            // longer names, so it has to be long enough to tell FinalizaDPOS from
            // FinalizaTransacao.
            if (linha.rfind(Prefixo, 0) == 0) {
                achados.push_back(linha);
            }
        }
        return achados;
    }

    std::unique_ptr<TDynLib> fBiblioteca;
    // Both pointers lead into the library held by fBiblioteca and are usable only while it stays
    // loaded.
    void (*fRoteiro)(const char*) = nullptr;
    const char* (*fRegistro)() = nullptr;
    TIpeTEFDCliDTEF* fProvedor = nullptr;
    // The card type handed to the provider when it asks: 1 leads to the credit call, 2 is used for
    // debit, and 0 counts as no type given.
    int fTipoCartao = 1;
    int fItemMenu = -1;
};

TEST_F(CliDTEFTeste, TheLibraryIsBoundByNameAndAMissingFunctionIsALoadingError) {
    TIpeTEFD tef;
    auto* padrao = dynamic_cast<TIpeTEFDCliDTEF*>(tef.TEFCliDTEF());
    ASSERT_NE(padrao, nullptr);
    EXPECT_EQ(padrao->NomeDLL, "DPOSDRV.DLL");
    EXPECT_THROW(fTef->AtivarGP(gpCliDTEF), EIpeTEFDErro);

    // The error has to name the function that could not be bound and the library. The same
    // provider is then initialised with the full library, so a failed load must leave it ready for
    // another try.
    fProvedor->NomeDLL = TEF_FAKE_CLIDTEF_INCOMPLETA;
    try {
        fTef->Inicializar(gpCliDTEF);
        ADD_FAILURE();
    } catch (const EIpeTEFDErro& e) {
        EXPECT_EQ(e.Message(), std::string("Erro ao carregar a função:FinalizaDPOS de: ") +
                                   TEF_FAKE_CLIDTEF_INCOMPLETA);
    }
    EXPECT_FALSE(fProvedor->Inicializado());

    fProvedor->NomeDLL = TEF_FAKE_CLIDTEF;
    // The identification is sent to the library during Inicializar, so name and version have to be
    // set first.
    fTef->Identificacao().SetNomeAplicacao("PDV");
    fTef->Identificacao().SetVersaoAplicacao("1.0");
    fTef->Inicializar(gpCliDTEF);
    EXPECT_EQ(Registro("InicializaDPOS").size(), 1u);
    EXPECT_EQ(Registro("IdentificacaoAutomacaoComercial"),
              std::vector<std::string>{"IdentificacaoAutomacaoComercial PDV 1.0 10"});
    fTef->DesInicializar(gpCliDTEF);
    EXPECT_EQ(Registro("FinalizaDPOS").size(), 1u);
}

TEST_F(CliDTEFTeste, ACreditPaymentReadsTheReceiptAndTheLogAndIsConfirmed) {
    fTef->Inicializar(gpCliDTEF);
    fDono.SubTotal = "2000,00";
    // An escaped \n stays inside the receipt text, while a real line break ends the script line.
    // The byte C9 is É in the library's single-byte text and has to come back as É in the receipt.
    Roteiro("comprovante LINHA 1\\nLINHA \\xC9 2\\nLINHA 3\\n\nlog " + LogDPOS("CCR", "PC") +
            "\nlogestendido " + LogEstendido("000000000000"));
    // The amount goes out as 12 digits of cents, 1234.56 becoming 000000123456, and the document
    // is filled to six digits, 000123. The control number 100000 answered by the fake becomes the
    // NSU.
    ASSERT_TRUE(fTef->CRT(1234.56, "01", "123"));
    EXPECT_EQ(Registro("TransacaoCartaoCredito"),
              std::vector<std::string>{
                  "TransacaoCartaoCredito valor=000000123456 documento=000123 controle=100000"});
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    EXPECT_NE(dynamic_cast<TIpeTEFDRespCliDTEF*>(&resp), nullptr);
    // The mode comes from the log: CCR with plan PC gives 0203, while the debit test gets 0100
    // from CDB with AV.
    EXPECT_EQ(resp.ModalidadePagto(), "0203");
    EXPECT_EQ(resp.ModalidadePagtoExtenso(), "Cartão de Crédito");
    EXPECT_EQ(resp.NSU(), "100000");
    EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoComprovante(),
                     EncodeDateTime(2018, 12, 25, 14, 30, 15, 0));
    EXPECT_EQ(resp.ImagemComprovante1aVia(),
              (std::vector<std::string>{"LINHA 1", "LINHA É 2", "LINHA 3"}));
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 1234.56);
    // Field 121 keeps the receipt on one line with its line breaks escaped. LINHA 1 has 7
    // characters, so the first escaped break starts at offset 7.
    EXPECT_EQ(resp.Conteudo().ValorCampo(121, 0).find("\\x0D\\x0A"), 7u);
    EXPECT_TRUE(resp.Conteudo().ValorCampo(135, 0).empty());
    // The backup exists from the approval until the confirmation has gone through, so a stop in
    // between leaves something to settle at the next start.
    EXPECT_EQ(ArquivosBackup(), std::vector<std::string>{"Ipe_CliDTEF_001.tef"});

    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_EQ(Registro("ConfirmaCartaoCredito"),
              std::vector<std::string>{"ConfirmaCartaoCredito 100000"});
    EXPECT_EQ(Registro("FinalizaTransacao").size(), 1u);
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(CliDTEFTeste, WithdrawalAndDiscountOfADebit) {
    fTef->Inicializar(gpCliDTEF);
    fTipoCartao = 2;
    // The withdrawal 000000002000 is 20.00 and the discount 5.00, so the total of a payment of 50
    // is 50 + 20 - 5 = 65.
    Roteiro("comprovante DEBITO\\n\nlog " + LogDPOS("CDB", "AV", "000000002000") +
            "\nlogestendido " + LogEstendido("000000000500"));
    ASSERT_TRUE(fTef->CRT(50, "01", "9"));
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    EXPECT_EQ(resp.ModalidadePagto(), "0100");
    EXPECT_DOUBLE_EQ(resp.Saque(), 20);
    EXPECT_DOUBLE_EQ(resp.Desconto(), 5);
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 65);
}

TEST_F(CliDTEFTeste, BadAnswersOfTheLibrary) {
    fTef->Inicializar(gpCliDTEF);
    struct Caso {
        const char* Roteiro;
        int TipoCartao;
        const char* Erro;
    };
    // Twelve characters, so the log keeps its layout, but no number can be read from them. The
    // string has to outlive casos, which keeps only a pointer to its text.
    const std::string saqueRuim = "comprovante X\\n\nlog " + LogDPOS("CDB", "AV", "12,3,4.5,6AB");
    const Caso casos[] = {
        {"resultado TransacaoCartaoCredito 5\n", 1, "Retorno DTEF -> 5"},
        {"\n", 0, "Tipo de cartão não informado"},
        {"\n", 1, "não encontrado"}, // no receipt file
        {saqueRuim.c_str(), 2, "not a valid"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Erro);
        Roteiro(caso.Roteiro);
        fTipoCartao = caso.TipoCartao;
        try {
            fTef->CRT(10, "01", "1");
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(caso.Erro), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
        EXPECT_TRUE(ArquivosBackup().empty());
        EXPECT_FALSE(fProvedor->AguardandoResposta());
        // An approval whose record could not be made is undone.
        const bool aprovada =
            std::string(caso.Roteiro).find("resultado") == std::string::npos && caso.TipoCartao > 0;
        // The first case is refused by the library and the second has no card type, so neither
        // leaves an approval to undo. The last two were approved before the failure and need one
        // closing call each.
        EXPECT_EQ(Registro("FinalizaTransacao").size(), aprovada ? 1u : 0u);
    }

    // A log that fills its whole buffer is read within it.
    Roteiro("comprovante X\\n\nlogcheio\n");
    fTipoCartao = 1;
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    // The payment still succeeds, with mode 99 instead of one derived from a known type and plan.
    EXPECT_EQ(fTef->RespostasPendentes()[0].ModalidadePagto(), "99");
}

TEST_F(CliDTEFTeste, AdministrativeReceiptsArePrintedAtOnce) {
    fTef->Inicializar(gpCliDTEF);
    fDono.Estado = "L";
    fItemMenu = 2; // Reimpressão
    Roteiro("ultimo REIMPRESSO 1\\nREIMPRESSO 2\\n\n");
    EXPECT_TRUE(fTef->ADM(gpCliDTEF));
    EXPECT_EQ(Registro("TransacaoReimpressaoCupom").size(), 1u);
    ASSERT_EQ(fDono.Vias.size(), 1u);
    EXPECT_EQ(fDono.Vias[0], (std::vector<std::string>{"REIMPRESSO 1", "REIMPRESSO 2"}));
    // The reprint file has to be gone once it is printed, or it could be taken for the receipt of
    // a later operation.
    EXPECT_FALSE(fs::exists(fPasta->Raiz() / "dpos" / "ULTIMO.PRN"));
    EXPECT_EQ(Registro("ConfirmaCartaoCredito").size(), 1u);
    EXPECT_EQ(Registro("FinalizaTransacao").size(), 1u);
    EXPECT_TRUE(ArquivosBackup().empty());

    // An empty summary: no report, the question, and No ends it with the input given back.
    fItemMenu = 3;
    Roteiro("comprovante \n");
    fDono.Respostas.push_back(mrNo);
    EXPECT_TRUE(fTef->ADM(gpCliDTEF));
    // The one report counted here was opened by the reprint above, as the events are not cleared
    // in between; the empty summary adds none.
    EXPECT_EQ(fDono.EventosCom("ECF:opeAbreGerencial").size(), 1u);
    EXPECT_TRUE(fDono.MensagemContem("Impressora não responde\r\nDeseja imprimir novamente ?"));
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
}

TEST_F(CliDTEFTeste, ConfirmationWaitsForTheLastOfSeveralCards) {
    fTef->Inicializar(gpCliDTEF);
    fTef->SetMultiplosCartoes(true);
    Roteiro("comprovante X\\n\nlog " + LogDPOS("CCR", "AV"));
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    ASSERT_TRUE(fTef->CRT(10, "01", "2"));
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 2);
    // FinalizaTransacao ends the transaction for both cards and undoes what is not confirmed, so
    // it must not be called while the second card is still open.
    fProvedor->CNF("1", "100000", "", "1");
    EXPECT_EQ(Registro("ConfirmaCartaoCredito").size(), 1u);
    EXPECT_TRUE(Registro("FinalizaTransacao").empty());

    // Rede "0" only writes the log.
    EXPECT_TRUE(fProvedor->CNC("0", "1", 0, 0));
    EXPECT_EQ(Registro("ConfirmaCartaoCredito").size(), 1u);
}

TEST_F(CliDTEFTeste, ALeftoverPaymentIsSettledAtTheNextStart) {
    struct Caso {
        const char* Estado;
        const char* Chamada;
    };
    const Caso casos[] = {{"P", "FinalizaTransacao"}, {"L", "ConfirmaCartaoCredito 100000"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Estado);
        CriarComponente();
        Configurar();
        fDono.Estado = "P";
        fTef->Inicializar(gpCliDTEF);
        Roteiro("comprovante X\\n\nlog " + LogDPOS("CCR", "AV"));
        ASSERT_TRUE(fTef->CRT(10, "01", "7"));
        ASSERT_EQ(ArquivosBackup().size(), 1u);

        CriarComponente(); // the program stopped before the receipt
        Configurar();
        fDono.Estado = caso.Estado;
        // The new script drops the calls of the payment from the register, so the search below
        // sees only what the restart did.
        Roteiro("");
        fTef->Inicializar(gpCliDTEF);
        const std::string registro = fRegistro();
        EXPECT_NE(registro.find(caso.Chamada), std::string::npos) << registro;
        EXPECT_TRUE(ArquivosBackup().empty());
        fTef->DesInicializar(gpCliDTEF);
    }
}

TEST_F(CliDTEFTeste, ALeftoverDocumentIsConfirmedUnlessThatWholeNumberWasFinished) {
    fTef->Inicializar(gpCliDTEF);
    Roteiro("comprovante X\\n\nlog " + LogDPOS("CCR", "AV"));
    ASSERT_TRUE(fTef->CRT(10, "01", "12"));
    // Finishes document 123 while 12 is pending. A comparison by part of the text would find 12
    // inside 123 and wrongly skip the leftover.
    fProvedor->CNF("1", "999", "", "123");
    // Counted after the CNF above, so the one extra call can come only from the leftover.
    const size_t antes = Registro("ConfirmaCartaoCredito").size();
    fProvedor->ConfirmarEReimprimirTransacoesPendentesDPOS();
    EXPECT_EQ(Registro("ConfirmaCartaoCredito").size(), antes + 1);
    EXPECT_TRUE(fDono.MensagemContem("Favor Re-Imprimir Ultimo Cupom \r\nNSU: 100000"));
    EXPECT_TRUE(ArquivosBackup().empty());
}

} // namespace

namespace {

TEST_F(CliDTEFTeste, ALeftoverCardFollowsTheFateOfItsSaleWhateverThePrinterSays) {
    // Confirmed: the card's confirmation, then the end of the transaction; undone: only the
    // end (which undoes it); kept: nothing.
    for (const auto& caso : CasosDestino) {
        SCOPED_TRACE(caso.Nome);
        // A case that keeps its card leaves a backup behind, which the next case would otherwise
        // find and settle at its own start.
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
        CriarComponente();
        Configurar();
        fDono.Estado = "P";
        fTef->Inicializar(gpCliDTEF);
        Roteiro("comprovante X\\n\nlog " + LogDPOS("CCR", "AV"));
        // Set before the payment, so that the backup it writes is tied to this sale.
        fTef->ChaveVendaEmCurso = "V1";
        ASSERT_TRUE(fTef->CRT(10, "01", "7"));
        ASSERT_EQ(ArquivosBackup().size(), 1u);
        const std::string antes = fRegistro();

        CriarComponente(); // the program stopped before the sale ended
        Configurar();
        DestinoFixo destino{caso.Destino, {}};
        // The fate has to be connected before Inicializar, because leftovers are settled inside
        // it.
        destino.Ligar(*fTef);
        // With no fate connected, L leads to a confirmation, as the earlier leftover test shows;
        // here the undone and kept cases must go against it.
        fDono.Estado = "L";
        Roteiro("");
        fTef->Inicializar(gpCliDTEF);
        const std::string todo = fRegistro();
        // Only calls made after the stop count: the earlier part is cut off, and a text shorter
        // than before is taken as a new register and read whole.
        const std::string registro = todo.size() >= antes.size() ? todo.substr(antes.size()) : todo;
        const bool confirmou = registro.find("ConfirmaCartaoCredito 100000") != std::string::npos;
        const bool finalizou = registro.find("FinalizaTransacao") != std::string::npos;
        EXPECT_EQ(confirmou, caso.Destino == dtConfirmar) << registro;
        EXPECT_EQ(finalizou, caso.Destino != dtManter) << registro;
        // One report is expected for each fate, the kept card included.
        ASSERT_EQ(destino.Liquidadas.size(), 1u);
        EXPECT_EQ(destino.Liquidadas[0].Desfecho, caso.Desfecho);
        EXPECT_EQ(ArquivosBackup().size(), caso.BackupFica ? 1u : 0u);
        fTef->DesInicializar(gpCliDTEF);
    }
}

} // namespace
