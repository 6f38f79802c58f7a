/*
 * Drives the CliSiTef provider against a fake library whose script lists the commands it gives
 * back, one for each call to continue, and whose register records what the provider sent. A
 * payment starts a function, then loops: the provider carries out the command, through a menu,
 * field or message callback where needed, and hands the answer to the next call until the script
 * ends with a result. Data fields met on the way fill the response and its backup file. Later
 * tests rebuild the component to play a restart, where Inicializar settles the backup by printer
 * state, by the library's own answer or by the fate of the sale.
 */
#include "TefTestSupport.h"

#include "IpeTEFDCliSiTef.h"
#include "platform/DateTime.h"
#include "platform/DynLib.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// A final line break adds no empty line, and an empty text gives an empty list.
std::vector<std::string> Linhas(const std::string& Texto) {
    std::vector<std::string> linhas;
    std::istringstream entrada(Texto);
    std::string linha;
    while (std::getline(entrada, linha)) {
        linhas.push_back(linha);
    }
    return linhas;
}

class CliSiTefTeste : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        fClienteAtivo = false;
        fBiblioteca = std::make_unique<TDynLib>(TEF_FAKE_CLISITEF);
        ASSERT_TRUE(fBiblioteca->Loaded()) << fBiblioteca->Error();
        fRoteiro = fBiblioteca->Function<void(const char*)>("FakeCliSiTef_Roteiro");
        fRegistro = fBiblioteca->Function<const char*()>("FakeCliSiTef_Registro");
        Roteiro("");
        // The provider passes the command number as text, and only command 23 is interrupted here.
        // The handler is installed in SetUp and not in Configurar, so a test that rebuilds the
        // component has to set its own.
        fTef->OnAguardaResp = [this](const std::string& Arquivo, int, bool& Interromper) {
            if (Arquivo == "23") {
                Interromper = fInterromper;
            }
        };
        Configurar();
    }
    // Has to run again after CriarComponente, since fProvedor and its callbacks belong to the
    // former component.
    void Configurar() {
        fProvedor = dynamic_cast<TIpeTEFDCliSiTef*>(fTef->TEFCliSiTef());
        ASSERT_NE(fProvedor, nullptr);
        const fs::path biblioteca(TEF_FAKE_CLISITEF);
        // Folder and file name are set apart, so a test can switch to another library in the same
        // folder by changing NomeDLL alone.
        fProvedor->PathDLL = biblioteca.parent_path().string();
        fProvedor->NomeDLL = biblioteca.filename().string();
        fProvedor->EnderecoIP = "127.0.0.1";
        fProvedor->CodigoLoja = "00000000";
        fProvedor->NumeroTerminal = "SE000001";
        // Keeps the title and the options as one text, such as "|1:Crédito;2:Débito" for an empty
        // title, and answers with the value fItemMenu has at the time of the call.
        fProvedor->OnExibeMenu = [this](const std::string& Titulo,
                                        const std::vector<std::string>& Opcoes, int& Item, bool&) {
            fMenus.push_back(Titulo + "|" + JoinStrings(Opcoes, ";"));
            Item = fItemMenu;
        };
        fProvedor->OnObtemCampo = [this](const std::string& Titulo, int, int, int,
                                         TIpeTEFDCliSiTefOperacaoCampo, std::string& Resposta,
                                         bool& Digitado, bool&) {
            if (fCampoLancaErro) {
                throw EIpeTEFDErro("teclado desligado");
            }
            // Recorded before Resposta is overwritten, so the text after the bar is what the
            // provider offered as the starting value.
            fCampos.push_back(Titulo + "|" + Resposta);
            Resposta = fDigitar;
            // An empty fDigitar stands for an operator who typed nothing.
            Digitado = !fDigitar.empty();
        };
    }
    void Roteiro(const std::string& Texto) { fRoteiro(Texto.c_str()); }
    std::vector<std::string> Registro(const std::string& Prefixo) const {
        std::vector<std::string> achados;
        for (const auto& linha : Linhas(fRegistro())) {
            // Matches only at the start of a line, so Finaliza does not pick up lines that merely
            // mention it further on.
            if (linha.rfind(Prefixo, 0) == 0) {
                achados.push_back(linha);
            }
        }
        return achados;
    }
    static std::string JoinStrings(const std::vector<std::string>& V, const std::string& Sep) {
        std::string r;
        for (size_t i = 0; i < V.size(); ++i) {
            r += (i > 0 ? Sep : "") + V[i];
        }
        return r;
    }

    std::unique_ptr<TDynLib> fBiblioteca;
    // Both pointers lead into the library held by fBiblioteca and are usable only while it stays
    // loaded.
    void (*fRoteiro)(const char*) = nullptr;
    const char* (*fRegistro)() = nullptr;
    TIpeTEFDCliSiTef* fProvedor = nullptr;
    std::vector<std::string> fMenus, fCampos;
    // An index counted from 0; -1 lies outside each menu and so picks nothing.
    int fItemMenu = -1;
    std::string fDigitar;
    bool fInterromper = false;
    bool fCampoLancaErro = false;
};

// After cmd come the command, the field it concerns, two more numbers and the text. Command 21 is
// a menu, 30 a typed field, 0 hands over data, 1 shows a message, 20 asks yes or no and 77 is
// unknown to the provider. Field 156 fills Rede, 134 the NSU and 121 the first receipt copy. The
// line fim gives the result, and 0 means approved.
const char* const RoteiroVenda = "cmd 21 0 0 0 1:Cr\\xE9dito;2:D\\xE9bito\n"
                                 "cmd 30 500 4 8 Senha do cart\\xE3o\n"
                                 "cmd 0 156 0 0 REDE X\n"
                                 "cmd 0 134 0 0 123456\n"
                                 "cmd 0 133 0 0 AUT01\n"
                                 "cmd 0 121 0 0 LINHA 1\\nLINHA 2\n"
                                 "cmd 1 0 0 0 APROVADA@RETIRE O CARTAO\n"
                                 "cmd 77 0 0 0 comando desconhecido\n"
                                 "cmd 20 0 0 0\n"
                                 "fim 0\n";

TEST_F(CliSiTefTeste, TheLibraryIsBoundByNameAndAMissingFunctionIsALoadingError) {
    TIpeTEFD tef;
    auto* padrao = dynamic_cast<TIpeTEFDCliSiTef*>(tef.TEFCliSiTef());
    ASSERT_NE(padrao, nullptr);
    EXPECT_EQ(padrao->NomeDLL, "CliSiTef32I.dll");
    EXPECT_EQ(padrao->Name(), "CliSiTef");
    EXPECT_EQ(padrao->OperacaoADM, 110);

    // Without a menu handler the interactive loop could not be answered, so Inicializar has to
    // refuse before the library is configured; the empty register below proves that order. The
    // handler is kept aside to be put back for the later steps.
    const auto semMenu = fProvedor->OnExibeMenu;
    fProvedor->OnExibeMenu = nullptr;
    try {
        fTef->Inicializar(gpCliSiTef);
        ADD_FAILURE();
    } catch (const EIpeTEFDErro& e) {
        EXPECT_EQ(e.Message(), "Evento \"OnExibeMenu\" não programado");
    }
    EXPECT_TRUE(Registro("Configura").empty());
    fProvedor->OnExibeMenu = semMenu;

    // Only the file name changes, so this library has to lie in the folder set by Configurar. The
    // error names the function that could not be bound.
    const fs::path incompleta(TEF_FAKE_CLISITEF_INCOMPLETA);
    fProvedor->NomeDLL = incompleta.filename().string();
    try {
        fTef->Inicializar(gpCliSiTef);
        ADD_FAILURE();
    } catch (const EIpeTEFDErro& e) {
        EXPECT_EQ(e.Message(),
                  "Erro ao carregar a função:VerificaPresencaPinPad de: " + fProvedor->NomeDLL);
    }
    EXPECT_FALSE(fProvedor->Inicializado());

    // The same provider is used again, so neither failed start may leave it in a state that blocks
    // a later one.
    fProvedor->NomeDLL = fs::path(TEF_FAKE_CLISITEF).filename().string();
    fTef->Inicializar(gpCliSiTef);
    EXPECT_TRUE(fProvedor->Inicializado());
    EXPECT_TRUE(fProvedor->VerificaPresencaPinPad());
    // The date reaches the library as year, month and day without separators: 27 December 2026
    // becomes 20261227.
    EXPECT_EQ(fProvedor->ObtemQuantidadeTransacoesPendentes(EncodeDate(2026, 12, 27), "77"), 2);
    EXPECT_EQ(Registro("Pendentes"), std::vector<std::string>{"Pendentes data=20261227 cupom=77"});
    std::string rx;
    std::int16_t codigo = -1;
    EXPECT_EQ(fProvedor->EnviaRecebeSiTefDireto(1, 2, 3, "DADOS", rx, codigo, 30, "9", true), 10);
    EXPECT_EQ(rx, "RESPOSTA");
    fTef->DesInicializar(gpCliSiTef);
    // Once the provider is shut down, a direct call has to end in an error instead of reaching the
    // library.
    EXPECT_THROW(fProvedor->VerificaPresencaPinPad(), EIpeTEFDErro);
}

TEST_F(CliSiTefTeste, ConfigurationParametersAndResults) {
    fProvedor->PortaPinPad = 3;
    // The property wins over an additional parameter of the same name: 3 replaces 1, and the name
    // appears only once in the text.
    fProvedor->SetParametrosAdicionais({"PortaPinPad=1"});
    EXPECT_EQ(fProvedor->TextoParametrosAdicionais(), "[PortaPinPad=3]");
    fProvedor->SetParametrosAdicionais({});
    fTef->Identificacao().SetSoftwareHouse("ABC");
    fTef->OnComandaECFSubtotaliza = [](double, int& Retorno) { Retorno = 1; };
    // The software house is filled with blanks to eight characters before the 10 that follows, so
    // ABC is followed by five blanks.
    EXPECT_EQ(fProvedor->TextoParametrosAdicionais(),
              "[PortaPinPad=3;VersaoAutomacaoCielo=ABC     10]");

    struct Caso {
        int Resultado;
        const char* Erro;
    };
    // Results 9 and 14 count as a successful start although they are not zero; 2 and 8 raise an
    // error with their own text and leave the provider uninitialised.
    const Caso casos[] = {{9, ""},
                          {14, ""},
                          {2, "Código da loja inválido"},
                          {8, "Não encontrou a CliSiTef ou ela está com problemas"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Resultado);
        // Each pass has to start uninitialised, so that Inicializar configures the library again
        // and meets the new result.
        fTef->DesInicializar(gpCliSiTef);
        Roteiro("config " + std::to_string(caso.Resultado));
        if (std::string(caso.Erro).empty()) {
            EXPECT_NO_THROW(fTef->Inicializar(gpCliSiTef));
            EXPECT_TRUE(fProvedor->Inicializado());
        } else {
            try {
                fTef->Inicializar(gpCliSiTef);
                ADD_FAILURE();
            } catch (const EIpeTEFDErro& e) {
                EXPECT_EQ(e.Message(), caso.Erro);
            }
            EXPECT_FALSE(fProvedor->Inicializado());
        }
    }
}

TEST_F(CliSiTefTeste, ACardPaymentRunsTheInteractiveLoopAndIsConfirmedOnce) {
    const fs::path log = fPasta->Raiz() / "tef.log";
    fTef->SetArqLOG(log.string());
    fTef->Inicializar(gpCliSiTef);
    // With the detailed log on, the end of the test can prove that even then the typed field is
    // not written to it.
    fProvedor->LogDebug = true;
    Roteiro(RoteiroVenda);
    // Index 1 is the second option, "2:Débito". The library gets the text before the colon, so the
    // buffer holds 2 and not the index.
    fItemMenu = 1;
    fDigitar = "987654";
    // Answers the "CONFIRMA ?" question of command 20; Yes goes back to the library as 0.
    fDono.Respostas.push_back(mrYes);
    ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));

    const auto inicia = Registro("Inicia");
    ASSERT_EQ(inicia.size(), 1u);
    EXPECT_NE(inicia[0].find("funcao=0 valor=12,34 documento=555"), std::string::npos);
    EXPECT_NE(inicia[0].find("restricoes=[10]"), std::string::npos);
    const auto continua = Registro("Continua");
    // The first call brings command 21, and each later call carries the answer to the command
    // before it. Nine commands and the final result make ten calls, so the unknown command 77 did
    // not stop the loop.
    ASSERT_EQ(continua.size(), 10u);
    EXPECT_EQ(continua[1], "Continua continua=0 buffer=2 tamanho=1");      // menu item 1
    EXPECT_EQ(continua[2], "Continua continua=0 buffer=987654 tamanho=6"); // the typed field
    EXPECT_EQ(continua[9], "Continua continua=0 buffer=0 tamanho=1");      // Yes to "CONFIRMA ?"
    // The script's byte E9 is é in the library's single-byte text and has to reach the callbacks
    // as é in the program's own encoding.
    EXPECT_EQ(fMenus, std::vector<std::string>{"|1:Crédito;2:Débito"});
    EXPECT_EQ(fCampos, std::vector<std::string>{"Senha do cartão|"});
    // An @ in a message of the library is a line break for the operator.
    EXPECT_TRUE(fDono.MensagemContem("APROVADA\r\nRETIRE O CARTAO"));
    EXPECT_TRUE(fDono.MensagemContem("CONFIRMA ?"));
    EXPECT_FALSE(fProvedor->AguardandoResposta());
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());

    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    EXPECT_NE(dynamic_cast<TIpeTEFDRespCliSiTef*>(&resp), nullptr);
    EXPECT_EQ(resp.NSU(), "123456");
    EXPECT_EQ(resp.Rede(), "REDE X");
    EXPECT_EQ(resp.DocumentoVinculado(), "555");
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 12.34);
    EXPECT_EQ(resp.ImagemComprovante1aVia(), (std::vector<std::string>{"LINHA 1", "LINHA 2"}));
    // The backup has to be on disk while the payment is pending, and is gone again once the
    // confirmation has been made.
    EXPECT_EQ(ArquivosBackup(), std::vector<std::string>{"Ipe_CliSiTef_001.tef"});

    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_EQ(Registro("Finaliza").size(), 1u);
    EXPECT_EQ(Registro("Finaliza")[0].rfind("Finaliza confirma=1 documento=555", 0), 0u);
    EXPECT_TRUE(ArquivosBackup().empty());
    // The provider remembers which document it finished, so a repeated confirmation makes no
    // second call. The comparison is by the whole number: 55 is not 555.
    fProvedor->CNF("", "", "", "555"); // the same document again
    EXPECT_EQ(Registro("Finaliza").size(), 1u);
    fProvedor->CNF("", "", "", "55"); // another document, though part of the first
    EXPECT_EQ(Registro("Finaliza").size(), 2u);

    const std::string texto = LerArquivo(log);
    EXPECT_NE(texto.find("IniciaFuncaoSiTefInterativo"), std::string::npos);
    // The field was typed in answer to a password prompt, so its value must not appear in the log.
    EXPECT_EQ(texto.find("987654"), std::string::npos);
}

TEST_F(CliSiTefTeste, AnAbandonedMenuEndsTheFunctionWithTheLibrarysResult) {
    fTef->Inicializar(gpCliSiTef);
    fProvedor->ExibirErroRetorno = true;
    // A result other than 0 makes CRT return false instead of throwing, and -2 is shown as
    // cancelled by the operator because ExibirErroRetorno is set.
    Roteiro("cmd 21 0 0 0 1:Credito;2:Debito\nfim -2\n");
    // The menu has two options, so index 5 picks none of them and counts as giving up: the next
    // call carries -1 and an empty buffer.
    fItemMenu = 5;
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    EXPECT_EQ(Registro("Continua")[1], "Continua continua=-1 buffer= tamanho=0");
    EXPECT_TRUE(fDono.MensagemContem("Operação cancelada pelo operador"));
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(CliSiTefTeste, EachCommandOfTheLoop) {
    struct Caso {
        const char* Comando;
        const char* Digitar;
        const char* Mensagem; // what the operator or customer is shown, or null
        const char* Resposta; // the buffer of the next call
    };
    // Messages go to the operator or the customer depending on the command, and /n in the text
    // becomes a line break. Command 34 takes an amount and always sends two decimals: 12,5 becomes
    // 12,50, and a text that is no number becomes 0,00. Commands that only show or remove
    // something are answered with an empty buffer.
    const Caso casos[] = {
        {"cmd 2 0 0 0 INSIRA/nO CARTAO", "", "Msg:opmExibirMsgCliente:INSIRA\r\nO CARTAO", ""},
        {"cmd 3 0 0 0 AGUARDE", "", "Msg:opmExibirMsgCliente:AGUARDE", ""},
        {"cmd 11 0 0 0", "", "Msg:opmRemoverMsgOperador:", ""},
        {"cmd 12 0 0 0", "", "Msg:opmRemoverMsgCliente:", ""},
        {"cmd 22 0 0 0", "", "Msg:opmOK:PRESSIONE <ENTER>", ""},
        {"cmd 31 0 0 30 CMC7", "12345", nullptr, "12345"},
        {"cmd 34 0 0 12 Valor", "12,5", nullptr, "12,50"},
        {"cmd 34 0 0 12 Valor", "doze", nullptr, "0,00"},
        {"cmd 35 0 0 48 Codigo de barras", "8364", nullptr, "8364"},
        {"cmd 4 0 0 0 TITULO\ncmd 14 0 0 0", "", nullptr, ""},
    };
    fTef->Inicializar(gpCliSiTef);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Comando);
        // Messages of earlier cases would otherwise satisfy the search below.
        fDono.Eventos.clear();
        // The result -5 ends each function without an approval, so no case leaves a pending
        // response or a backup to the next.
        Roteiro(std::string(caso.Comando) + "\nfim -5\n");
        fDigitar = caso.Digitar;
        EXPECT_FALSE(fTef->CRT(10, "01", "1"));
        if (caso.Mensagem != nullptr) {
            EXPECT_NE(std::find(fDono.Eventos.begin(), fDono.Eventos.end(), caso.Mensagem),
                      fDono.Eventos.end());
        }
        const auto continua = Registro("Continua");
        // The last call answers the last command of the script, so its buffer shows what the
        // provider made of that command.
        EXPECT_EQ(continua.back(), "Continua continua=0 buffer=" + std::string(caso.Resposta) +
                                       " tamanho=" + std::to_string(std::strlen(caso.Resposta)));
    }
}

TEST_F(CliSiTefTeste, AnInterruptionWhileWaitingAbandonsTheFunction) {
    fTef->Inicializar(gpCliSiTef);
    Roteiro("cmd 23 0 0 0 Aguardando cartao\nfim -2\n");
    // Read by the handler from SetUp when command 23 arrives; the next call then carries -1, as
    // with an abandoned menu.
    fInterromper = true;
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    EXPECT_EQ(Registro("Continua")[1], "Continua continua=-1 buffer= tamanho=0");
}

TEST_F(CliSiTefTeste, AnErrorInsideTheLoopStillUnblocksAndDecodes) {
    fTef->Inicializar(gpCliSiTef);
    // The NSU and field 133 arrive before the prompt that fails, so a response and a backup
    // already exist when the exception leaves the loop.
    Roteiro("cmd 0 134 0 0 999\ncmd 0 133 0 0 AUT\ncmd 30 500 0 8 Senha\nfim 0\n");
    fCampoLancaErro = true;
    EXPECT_THROW(fTef->CRT(10, "01", "1"), EIpeTEFDErro);
    // The exception must not leave the keyboard blocked or the provider waiting, or the next
    // operation could not start.
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
    EXPECT_FALSE(fProvedor->AguardandoResposta());
    // Fields received before the error are still turned into properties, although the response
    // never joins the pending ones.
    EXPECT_EQ(fProvedor->Resp().NSU(), "999");
    EXPECT_TRUE(ArquivosBackup().empty()); // the backup of field 133 is removed
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
}

TEST_F(CliSiTefTeste, BadAnswersOfTheLibrary) {
    fTef->Inicializar(gpCliSiTef);
    // A text filling the whole buffer, an answer longer than the buffer, accented text both
    // ways, a command the provider does not know.
    Roteiro("cheio 30 500\ncmd 99 0 0 0 ?\ncmd 30 501 0 9 Informe a a\\xE7\\xE3o\nfim -5\n");
    // Longer than the buffer on purpose: the answer is cut to 20000 bytes, and the length passed
    // along has to match the cut text.
    fDigitar = std::string(30000, '7');
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    ASSERT_EQ(fCampos.size(), 2u);
    // The title fills the whole buffer, and the 1 added is the bar that the callback puts behind
    // it; the offered value is empty.
    EXPECT_EQ(fCampos[0].size(), static_cast<size_t>(TIpeTEFDCliSiTef::TamanhoBuffer) + 1);
    EXPECT_EQ(fCampos[1], "Informe a ação|");
    const auto continua = Registro("Continua");
    // Three commands and the final result make four calls, so the unknown command 99 was passed
    // over.
    ASSERT_EQ(continua.size(), 4u);
    EXPECT_NE(continua[1].find("tamanho=20000"), std::string::npos);

    fCampos.clear();
    fDigitar = "ação";
    Roteiro("cmd 30 501 0 9 Texto\nfim -5\n");
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    // The text ação takes 6 bytes in UTF-8 but goes out as 4 single-byte characters, and the
    // length counts the converted bytes.
    EXPECT_EQ(Registro("Continua")[1], "Continua continua=0 buffer=a\xE7\xE3o tamanho=4");
}

TEST_F(CliSiTefTeste, AFunctionThatNeverEndsIsOfferedToBeAbandonedAndThenStopped) {
    fTef->Inicializar(gpCliSiTef);
    fTef->EsperaResposta = 5;
    // A copy of the handler already installed, so that the one below can pass the message on to
    // it; recording and scripted answers keep working.
    auto exibir = fTef->OnExibeMsg;
    fTef->OnExibeMsg = [this, exibir](TIpeTEFDOperacaoMensagem Op, const std::string& Msg,
                                      TModalResult& R) {
        // The test clock moves only with the messages shown, so the wait runs out after a few of
        // them without real time passing.
        fRelogio->Avancar(1000);
        exibir(Op, Msg, R);
    };
    // The fake repeats this command for ever, even after it is told to stop. Giving up with -1 is
    // therefore not enough, and the provider has to leave the loop with an exception.
    Roteiro("sempre 1 0 Aguarde\n");
    EXPECT_THROW(fTef->CRT(10, "01", "1"), EIpeTEFDGPNaoResponde);
    EXPECT_TRUE(fDono.MensagemContem("Deseja continuar aguardando ?"));
    // The abandoning call may come at any point among the many recorded, so all of them are
    // searched.
    bool abandonou = false;
    for (const auto& c : Registro("Continua")) {
        abandonou = abandonou || c.find("continua=-1") != std::string::npos;
    }
    EXPECT_TRUE(abandonou);
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
    EXPECT_FALSE(fProvedor->AguardandoResposta());
}

TEST_F(CliSiTefTeste, ALeftoverPaymentIsSettledAtTheNextStart) {
    struct Caso {
        const char* Estado;
        const char* Finaliza;
        const char* Mensagem;
    };
    // With state P the leftover is undone and the operator is told to keep the coupon; with L it
    // is confirmed and the message gives the NSU.
    const Caso casos[] = {{"P", "Finaliza confirma=0 documento=555",
                           "Transação não efetuada.\r\nFavor reter o Cupom"},
                          {"L", "Finaliza confirma=1 documento=555", "NSU: 123456"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Estado);
        CriarComponente();
        // The handler from SetUp went with the former component, and Configurar does not install
        // one.
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        fDono.Estado = "P";
        fTef->Inicializar(gpCliSiTef);
        Roteiro(RoteiroVenda);
        fItemMenu = 1;
        fDigitar = "1";
        fDono.Respostas.push_back(mrYes);
        ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
        ASSERT_EQ(ArquivosBackup().size(), 1u);

        CriarComponente(); // the program stopped before the receipt
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        fDono.Estado = caso.Estado;
        // Messages of the payment itself must not satisfy the check made after the restart.
        fDono.Mensagens.clear();
        // Starts a new register, so the single Finaliza call found below can come only from the
        // restart.
        Roteiro("");
        fTef->Inicializar(gpCliSiTef);
        const auto finaliza = Registro("Finaliza");
        ASSERT_EQ(finaliza.size(), 1u);
        EXPECT_EQ(finaliza[0].rfind(caso.Finaliza, 0), 0u) << finaliza[0];
        EXPECT_TRUE(fDono.MensagemContem(caso.Mensagem));
        EXPECT_TRUE(ArquivosBackup().empty());
        fTef->DesInicializar(gpCliSiTef);
    }
}

// The sale was settled and the program stopped after the backup said "confirmation under
// way": the next start asks the library whether the document still waits. Still waiting, it
// is confirmed once; taken before the crash, it is not confirmed again. Never undone, whatever
// the ECF state.
TEST_F(CliSiTefTeste, AConfirmationCutByACrashIsSettledOnceAtTheNextStart) {
    struct Caso {
        const char* Estado;
        const char* Pendentes;
        size_t Confirmacoes;
    };
    const Caso casos[] = {{"P", "pendentes 1", 1},
                          {"L", "pendentes 1", 1},
                          {"P", "pendentes 0", 0},
                          {"L", "pendentes 0", 0}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.Estado) + " " + caso.Pendentes);
        CriarComponente();
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        fDono.Estado = "P";
        fTef->Inicializar(gpCliSiTef);
        Roteiro(RoteiroVenda);
        fItemMenu = 1;
        fDigitar = "1";
        fDono.Respostas.push_back(mrYes);
        ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
        // The next three calls leave on disk what a crash during the confirmation would: a settled
        // sale with a CNF under way. GravarBackup has to come last, because the restart knows only
        // what the file holds.
        TIpeTEFDResp& pendente = fTef->RespostasPendentes()[0];
        pendente.SetConfirmacaoFinal(true);
        pendente.SetLiquidacaoEmCurso("CNF", false);
        pendente.GravarBackup();

        CriarComponente();
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        fDono.Estado = caso.Estado;
        // Sets how many transactions the fake reports as waiting: 1 means the confirmation never
        // arrived, 0 that it was already taken.
        Roteiro(caso.Pendentes);
        fTef->Inicializar(gpCliSiTef);
        const auto pendentes = Registro("Pendentes");
        ASSERT_EQ(pendentes.size(), 1u);
        // The question has to name the document from the backup, or the answer would be about
        // another sale.
        EXPECT_NE(pendentes[0].find(" cupom=555"), std::string::npos) << pendentes[0];
        const auto finaliza = Registro("Finaliza");
        ASSERT_EQ(finaliza.size(), caso.Confirmacoes);
        for (const auto& linha : finaliza) {
            EXPECT_EQ(linha.rfind("Finaliza confirma=1 documento=555", 0), 0u) << linha;
        }
        EXPECT_TRUE(Registro("Inicia").empty()); // nothing cancelled
        EXPECT_FALSE(fDono.MensagemContem("Transação não efetuada"));
        EXPECT_TRUE(ArquivosBackup().empty());
        fTef->DesInicializar(gpCliSiTef);
    }
}

// The library's answer carries no amount of its own, so the response holds the amount asked
// for; the payment step still undoes a response of another amount, like every provider's.
TEST_F(CliSiTefTeste, AResponseOfAnotherAmountIsUndoneAndNeverConfirmed) {
    fTef->Inicializar(gpCliSiTef);
    TIpeTEFDResp& resp = fProvedor->Resp();
    // Raw fields come first and ConteudoToProperty after them, since the properties are derived
    // from the fields. Field 103 holds cents: 1000 is 10.00, which differs from the 12.34 passed
    // below.
    resp.Conteudo().GravaInformacao(899, 100, "CRT");
    resp.Conteudo().GravaInformacao(899, 102, "555");
    resp.Conteudo().GravaInformacao(899, 103, "1000");
    resp.ConteudoToProperty();
    // The mismatch makes the method return false after undoing the payment with confirma=0, so
    // nothing is left pending and no backup remains.
    EXPECT_FALSE(fProvedor->ProcessarRespostaPagamento("01", 12.34));
    EXPECT_TRUE(fDono.MensagemContem("Valor aprovado pelo TEF (R$ 10,00) diferente do valor "
                                     "solicitado (R$ 12,34)."));
    const auto finaliza = Registro("Finaliza");
    ASSERT_EQ(finaliza.size(), 1u);
    EXPECT_EQ(finaliza[0].rfind("Finaliza confirma=0 documento=555", 0), 0u) << finaliza[0];
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(CliSiTefTeste, PreparedAnswers) {
    // The values 1, 123 and 4567-8 appear in this order, filled with zeros in front and without
    // the dash, and the empty ones become zeros. The result is a list of field=answer pairs, as
    // needed to answer the library without asking the operator.
    fProvedor->PrepararRespostasCheque("", ' ', "", 0, "", "1", "123", "", "4567-8", "", "", "");
    EXPECT_EQ(fProvedor->Respostas(),
              (std::vector<std::string>{"501=0", "517=0:00000101230000004567800000000"}));

    fTef->Inicializar(gpCliSiTef);
    // Command 14 for field 146 asks for the amount, so the 10 given to CNC goes out as 10,00; the
    // same command without a field was answered empty in the loop test.
    Roteiro("cmd 14 146 0 0\nfim 0\n");
    EXPECT_TRUE(fTef->CNC("REDE", "42", EncodeDate(2026, 12, 1), 10));
    EXPECT_EQ(Registro("Continua")[1], "Continua continua=0 buffer=10,00 tamanho=5");
}

TEST(CliSiTefResposta, FieldsBecomeProperties) {
    TIpeTEFDRespCliSiTef resp;
    // The total is in cents, 10000 being 100.00. Split in three it gives 33.33, 33.33 and 33.34:
    // the last instalment takes the cent left by rounding, so the sum stays exact.
    resp.Conteudo().GravaInformacao(899, 103, "10000");
    resp.GravaInformacao(100, "0202");
    resp.GravaInformacao(105, "20261227100000");
    resp.GravaInformacao(505, "3");
    // The two receipt copies have 5 and 7 lines, and the line count is that of the longer one, not
    // their sum of 12.
    resp.GravaInformacao(121, "1\n2\n3\n4\n5");
    resp.GravaInformacao(122, "1\n2\n3\n4\n5\n6\n7");
    // The same field twice has to be kept as two entries; overwriting the first would lose a
    // payment.
    resp.GravaInformacao(607, "1");
    resp.GravaInformacao(607, "2");
    resp.ConteudoToProperty();
    EXPECT_TRUE(resp.Credito());
    EXPECT_FALSE(resp.Debito());
    EXPECT_EQ(resp.ParceladoPor(), parcLoja);
    EXPECT_EQ(resp.TipoOperacao(), opParcelado);
    EXPECT_EQ(resp.QtdLinhasComprovante(), 7);
    ASSERT_EQ(resp.Parcelas().Count(), 3);
    EXPECT_DOUBLE_EQ(resp.Parcelas()[0].Valor, 33.33);
    EXPECT_DOUBLE_EQ(resp.Parcelas()[1].Valor, 33.33);
    EXPECT_DOUBLE_EQ(resp.Parcelas()[2].Valor, 33.34);
    // Due dates lie 30 days apart from the transaction date, so the third falls 90 days after it.
    EXPECT_DOUBLE_EQ(resp.Parcelas()[2].Vencimento, EncodeDateTime(2026, 12, 27, 10, 0, 0, 0) + 90);
    EXPECT_EQ(resp.CorrespBancarios().Count(), 2);

    TIpeTEFDRespCliSiTef outra;
    // The total of 50.00 grows by the withdrawal of 20.00 in field 130 and shrinks by the discount
    // of 5.00 in field 4029, which gives 65.
    outra.Conteudo().GravaInformacao(899, 103, "5000");
    outra.GravaInformacao(100, "0100");
    outra.GravaInformacao(130, "2000");
    outra.GravaInformacao(4029, "500");
    outra.GravaInformacao(102, "linha\ncom quebra");
    outra.ConteudoToProperty();
    EXPECT_TRUE(outra.Debito());
    EXPECT_EQ(outra.TipoOperacao(), opAvista);
    EXPECT_DOUBLE_EQ(outra.ValorTotal(), 65);
    EXPECT_EQ(outra.ModalidadePagtoDescrita(), "linha\ncom quebra");
    // The stored text needs each field on one line, so the line break is escaped there and
    // restored when the property is read.
    EXPECT_NE(outra.Conteudo().Texto().find("linha\\x0Acom quebra"), std::string::npos);
}

} // namespace

namespace {

// The free printer ("L") of the point of sale says nothing about the sale: a leftover card
// goes the way of its sale's fate.
TEST_F(CliSiTefTeste, ALeftoverCardFollowsTheFateOfItsSaleWhateverThePrinterSays) {
    // Maps each fate to the start of the call expected; an empty text means that the library must
    // not be called to finish anything.
    const std::pair<TIpeTEFDDestino, const char*> finaliza[] = {
        {dtConfirmar, "Finaliza confirma=1 documento=555"},
        {dtDesfazer, "Finaliza confirma=0 documento=555"},
        {dtManter, ""}};
    for (const auto& caso : CasosDestino) {
        SCOPED_TRACE(caso.Nome);
        // The case that keeps its card leaves a backup, which the next case would otherwise settle
        // at its first start.
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
        CriarComponente();
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        fDono.Estado = "P";
        fTef->Inicializar(gpCliSiTef);
        Roteiro(RoteiroVenda);
        fItemMenu = 1;
        fDigitar = "1";
        fDono.Respostas.push_back(mrYes);
        // Has to be set before the payment: the key is written into the backup as 899-008 and is
        // what ties the card to its sale after a restart.
        fTef->ChaveVendaEmCurso = "V1";
        ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
        ASSERT_EQ(ArquivosBackup().size(), 1u);
        EXPECT_NE(
            LerArquivo(fPasta->Raiz() / "host" / "TEF" / ArquivosBackup()[0]).find("899-008 = V1"),
            std::string::npos)
            << "tied to its sale from the first write";

        CriarComponente(); // the program stopped before the sale ended
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar();
        DestinoFixo destino{caso.Destino, {}};
        // Connected before Inicializar, which asks for the fate while it settles the leftover.
        destino.Ligar(*fTef);
        fDono.Estado = "L";
        fDono.Mensagens.clear();
        Roteiro("");
        fTef->Inicializar(gpCliSiTef);
        const auto chamadas = Registro("Finaliza");
        const char* esperado = "";
        for (const auto& [d, texto] : finaliza) {
            // Keeps the text of the entry whose fate matches and leaves the others aside.
            esperado = d == caso.Destino ? texto : esperado;
        }
        if (*esperado == '\0') {
            EXPECT_TRUE(chamadas.empty());
        } else {
            ASSERT_EQ(chamadas.size(), 1u);
            EXPECT_EQ(chamadas[0].rfind(esperado, 0), 0u) << chamadas[0];
        }
        // One report comes for each fate, also for a kept card, and carries the sale's key so that
        // the outcome can be matched to it.
        ASSERT_EQ(destino.Liquidadas.size(), 1u);
        EXPECT_EQ(destino.Liquidadas[0].Desfecho, caso.Desfecho);
        EXPECT_EQ(destino.Liquidadas[0].ChaveVenda, "V1");
        EXPECT_EQ(ArquivosBackup().size(), caso.BackupFica ? 1u : 0u);
        EXPECT_FALSE(fDono.MensagemContem("reimprimir")) << "no coupon to reprint";
        fTef->DesInicializar(gpCliSiTef);
    }
}

} // namespace

namespace {

// A library call cannot be taken back once made: the backup says the confirmation was handed
// over before the call, so that a crash inside it has the next start ask the library.
TEST_F(CliSiTefTeste, AConfirmationIsMarkedHandedOverBeforeTheLibraryIsCalled) {
    fDono.Estado = "P";
    fTef->Inicializar(gpCliSiTef);
    Roteiro(RoteiroVenda);
    fItemMenu = 1;
    fDigitar = "1";
    fDono.Respostas.push_back(mrYes);
    ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
    ASSERT_EQ(ArquivosBackup().size(), 1u);
    const fs::path backup = fPasta->Raiz() / "host" / "TEF" / ArquivosBackup()[0];
    std::string naChamada;
    // Uses the log line about the confirmation as the moment to read the backup, since the file is
    // removed once the confirmation is done and could not be read afterwards.
    fTef->OnGravarLog = [&](TIpeTEFDTipo, const std::string& Linha, bool&) {
        if (Linha.find("FinalizaTransacaoSiTefInterativo. Confirma: SIM") != std::string::npos) {
            // If the backup is already gone, the text says so and both checks below fail with it
            // in their output.
            naChamada = fs::exists(backup) ? LerArquivo(backup) : "(no backup) " + Linha;
        }
    };
    fTef->ConfirmarTransacoesPendentes(true);
    // These are the marks a restart relies on to ask the library about the document instead of
    // confirming or undoing it blindly.
    EXPECT_NE(naChamada.find("899-004 = CNF"), std::string::npos) << naChamada;
    EXPECT_NE(naChamada.find("899-005 = E"), std::string::npos) << naChamada;
}

} // namespace
