/*
 * Checks the TEF component through its public settings and events, mostly without a payment
 * running. The tests share the fixture's fTef, fDono, which answers the component's events, and
 * fAmbiente, which records what was asked of the system. A typical test changes a setting or an
 * event handler, calls the component and compares the state left behind or the exact text of the
 * exception. Tests that damage the event handlers call CriarComponente() first, so that one case
 * does not spoil the next. Pending responses are put straight into the component's list instead of
 * coming from a client.
 */
#include "TefTestSupport.h"

#include "platform/FormatSettings.h"
#include "platform/Paths.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Turns the outcome of an action into text, so that tables can hold errors and successes side by
// side: "" stands for an action that raised nothing. An exception not derived from std::exception
// passes through and fails the test.
std::string Mensagem(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class ComponenteTEF : public TefTeste {
protected:
    // Puts a response into the pending list without any exchange of files. The amount is written
    // into field 3 of a plain response, which is then assigned to the TXT one; index and order are
    // set afterwards on the object that is added. The list takes ownership through the move, so
    // resp must not be used after Add.
    void AdicionarPendente(double Valor = 10, const std::string& Indice = "01", int Ordem = 0) {
        auto resp = std::make_unique<TIpeTEFDRespTXT>();
        TIpeTEFDResp fonte;
        fonte.Conteudo().GravaInformacao(0, 0, "CRT");
        TIpeInformacao valor;
        valor.SetAsFloat(Valor);
        fonte.Conteudo().GravaInformacao(3, 0, valor);
        resp->Assign(fonte);
        resp->SetIndiceFPG_ECF(Indice);
        resp->SetOrdemPagamento(Ordem);
        fTef->RespostasPendentes().Add(std::move(resp));
    }
};

TEST_F(ComponenteTEF, EsperaSleepLimits) {
    struct Caso {
        int Valor;
        const char* Erro;
    };
    // Both limits are inclusive: 9 and 501 are refused, 10 and 500 pass. The repeated 500 sets the
    // value already in use, which must be accepted as well.
    const Caso casos[] = {{9, "Valor mínimo de EsperaSleep deve ser: 10"},
                          {501, "Valor máximo de EsperaSleep deve ser: 500"},
                          {10, ""},
                          {500, ""},
                          {500, ""}};
    for (const auto& caso : casos) {
        EXPECT_EQ(Mensagem([&] { fTef->SetEsperaSleep(caso.Valor); }), caso.Erro) << caso.Valor;
    }
    // The last accepted value of the table is what remains.
    EXPECT_EQ(fTef->EsperaSleep(), 500);
}

TEST_F(ComponenteTEF, SettingsGuardedByPendingResponses) {
    struct Caso {
        const char* Nome;
        std::function<bool()> Ler;
        std::function<void(bool)> Escrever;
    };
    // Nome is more than a label: it is built into the expected message, so it must match the
    // setting's name as the component writes it.
    const Caso casos[] = {
        {"MultiplosCartoes", [&] { return fTef->MultiplosCartoes(); },
         [&](bool v) { fTef->SetMultiplosCartoes(v); }},
        {"AutoEfetuarPagamento", [&] { return fTef->AutoEfetuarPagamento(); },
         [&](bool v) { fTef->SetAutoEfetuarPagamento(v); }},
        {"AutoFinalizarCupom", [&] { return fTef->AutoFinalizarCupom(); },
         [&](bool v) { fTef->SetAutoFinalizarCupom(v); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        // The current value is read first, so the case works whatever the default is.
        const bool atual = caso.Ler();
        AdicionarPendente();
        // With a response pending, a change must raise and must leave the old value in place.
        EXPECT_EQ(Mensagem([&] { caso.Escrever(!atual); }),
                  std::string("Existem Respostas Pendentes. Não é possível alterar \"") +
                      caso.Nome + "\"");
        EXPECT_EQ(caso.Ler(), atual);
        EXPECT_EQ(Mensagem([&] { caso.Escrever(atual); }), "") << "the same value is allowed";
        // Once the list is empty, the very change refused above goes through.
        fTef->RespostasPendentes().Clear();
        EXPECT_EQ(Mensagem([&] { caso.Escrever(!atual); }), "");
        EXPECT_EQ(caso.Ler(), !atual);
    }
}

TEST_F(ComponenteTEF, PlainSettings) {
    // A negative maximum is raised to 0 instead of being refused.
    fTef->SetNumeroMaximoCartoes(-3);
    EXPECT_EQ(fTef->NumeroMaximoCartoes(), 0);
    EXPECT_EQ(fTef->PathBackup(), (fPasta->Raiz() / "host" / "TEF").string());
    // Outer spaces and the closing backslash are dropped, so the path reads back as C:\Backup\TEF.
    fTef->SetPathBackup(R"(  C:\Backup\TEF\ )");
    EXPECT_EQ(fTef->PathBackup(), R"(C:\Backup\TEF)");
    // Initialising creates the backup folder and from then on locks its path, as the refused
    // change below shows.
    fTef->Inicializar(gpTefDial);
    EXPECT_TRUE(fs::is_directory(Nativo(R"(C:\Backup\TEF)")));
    EXPECT_EQ(Mensagem([&] { fTef->SetPathBackup(R"(C:\Outro)"); }),
              "PathBackup não pode ser modificado com o IpeTEFD Inicializado");
    EXPECT_EQ(fTef->About(), "IpeTEFD Ver: 4.3.9");
}

TEST_F(ComponenteTEF, SettingsPassedOnToProvidersStillOnTheOldValue) {
    // The Disc provider gets values of its own before the component's are changed. It has to keep
    // 30 and 1, while the Dial provider, left as it was, follows to 12 and 3.
    fTef->TEFDisc()->EsperaSTS = 30;
    fTef->TEFDisc()->SetNumVias(1);
    fTef->SetEsperaSTS(12);
    fTef->SetNumVias(3);
    fTef->SetArqLOG("tef.log");
    EXPECT_EQ(fTef->TEFDial()->EsperaSTS, 12);
    EXPECT_EQ(fTef->TEFDisc()->EsperaSTS, 30);
    EXPECT_EQ(fTef->TEFDial()->NumVias(), 3);
    EXPECT_EQ(fTef->TEFDisc()->NumVias(), 1);
    // The log file had no provider-specific value, so it reaches each provider in the list.
    for (const auto& provedor : fTef->TEFList()) {
        EXPECT_EQ(provedor->ArqLOG(), "tef.log") << provedor->Name();
    }
}

TEST_F(ComponenteTEF, InitialisationNeedsTheOwnersEvents) {
    struct Caso {
        const char* Evento;
        std::function<void(TIpeTEFD&)> Remover;
    };
    const Caso casos[] = {
        {"OnExibeMsg", [](TIpeTEFD& t) { t.OnExibeMsg = nullptr; }},
        {"OnComandaECF", [](TIpeTEFD& t) { t.OnComandaECF = nullptr; }},
        {"OnComandaECFAbreVinculado", [](TIpeTEFD& t) { t.OnComandaECFAbreVinculado = nullptr; }},
        {"OnComandaECFImprimeVia", [](TIpeTEFD& t) { t.OnComandaECFImprimeVia = nullptr; }},
        {"OnInfoECF", [](TIpeTEFD& t) { t.OnInfoECF = nullptr; }},
    };
    for (const auto& caso : casos) {
        // A new component for each case brings back the handler that the previous case removed;
        // otherwise the message could name the wrong event.
        CriarComponente();
        caso.Remover(*fTef);
        EXPECT_EQ(Mensagem([&] { fTef->Inicializar(gpTefDial); }),
                  std::string("Evento \"") + caso.Evento + "\" não programado");
    }
    CriarComponente();
    // This provider also needs OnAguardaResp, which gpTefDial does without. The refusal leaves the
    // component usable, since the same object is then initialised for gpTefDial.
    EXPECT_EQ(Mensagem([&] { fTef->Inicializar(gpCliSiTef); }),
              "Evento \"OnAguardaResp\" não programado");
    EXPECT_EQ(Mensagem([&] { fTef->Inicializar(gpTefDial); }), "");
}

TEST_F(ComponenteTEF, EcfAnswersBelowOneRaise) {
    struct Caso {
        int Retorno;
        std::function<void(TIpeTEFD&, int)> Programar;
        std::function<void(TIpeTEFD&)> Chamar;
        const char* Erro;
    };
    // A negative r makes the handler leave ret untouched, as an owner that ignores the event
    // would; 0 is written as an explicit failure. The two cases raise different texts, "não
    // tratado" against "Erro ao executar". The four handlers after this one follow the same
    // scheme.
    auto comanda = [](TIpeTEFD& t, int r) {
        t.OnComandaECF = [r](TIpeTEFDOperacaoECF, TIpeTEFDResp&, int& ret) {
            if (r >= 0) {
                ret = r;
            }
        };
    };
    auto pagamento = [](TIpeTEFD& t, int r) {
        t.OnComandaECFPagamento = [r](const std::string&, double, int& ret) {
            if (r >= 0) {
                ret = r;
            }
        };
    };
    auto vinculado = [](TIpeTEFD& t, int r) {
        t.OnComandaECFAbreVinculado = [r](const std::string&, const std::string&, double,
                                          int& ret) {
            if (r >= 0) {
                ret = r;
            }
        };
    };
    auto via = [](TIpeTEFD& t, int r) {
        t.OnComandaECFImprimeVia = [r](TIpeTEFDTipoRelatorio, int, const std::vector<std::string>&,
                                       int& ret) {
            if (r >= 0) {
                ret = r;
            }
        };
    };
    auto subtotal = [](TIpeTEFD& t, int r) {
        t.OnComandaECFSubtotaliza = [r](double, int& ret) {
            if (r >= 0) {
                ret = r;
            }
        };
    };
    const Caso casos[] = {
        {-1, comanda, [](TIpeTEFD& t) { t.ComandarECF(opeAbreGerencial); },
         "Operação [opeAbreGerencial] não tratada em \"OnComandaECF\""},
        {0, comanda, [](TIpeTEFD& t) { t.ComandarECF(opeAbreGerencial); },
         "Erro ao executar Operação: [opeAbreGerencial]"},
        {-1, pagamento, [](TIpeTEFD& t) { t.ECFPagamento("01", 1); },
         "\"OnComandaECFPagamento\" não tratada"},
        {0, pagamento, [](TIpeTEFD& t) { t.ECFPagamento("01", 1); },
         "Erro ao executar \"OnComandaECFPagamento\""},
        {-1, vinculado, [](TIpeTEFD& t) { t.ECFAbreVinculado("1", "01", 1); },
         "\"OnComandaECFAbreVinculado\" não tratado"},
        {0, vinculado, [](TIpeTEFD& t) { t.ECFAbreVinculado("1", "01", 1); },
         "Erro ao executar \"OnComandaECFAbreVinculado\""},
        {-1, via, [](TIpeTEFD& t) { t.ECFImprimeVia(trGerencial, 1, {"x"}); },
         "\"OnComandaECFImprimeVia\" não tratado"},
        {0, via, [](TIpeTEFD& t) { t.ECFImprimeVia(trGerencial, 1, {"x"}); },
         "Erro ao executar \"OnComandaECFImprimeVia\""},
        {-1, subtotal, [](TIpeTEFD& t) { t.ECFSubtotaliza(0); },
         "\"OnComandaECFSubtotaliza\" não tratada"},
        {0, subtotal, [](TIpeTEFD& t) { t.ECFSubtotaliza(0); },
         "Erro ao executar \"OnComandaECFSubtotaliza\""},
    };
    for (const auto& caso : casos) {
        CriarComponente();
        caso.Programar(*fTef, caso.Retorno);
        // Mensagem is not used here because the type matters too: an exception other than
        // EIpeTEFDECF escapes and fails the test.
        try {
            caso.Chamar(*fTef);
            ADD_FAILURE() << caso.Erro;
        } catch (const EIpeTEFDECF& e) {
            EXPECT_STREQ(e.what(), caso.Erro);
        }
    }
}

TEST_F(ComponenteTEF, EcfStateAndAmounts) {
    // The owner may answer in lower case; the state comes back as a capital.
    fDono.Estado = "l";
    EXPECT_EQ(fTef->EstadoECF(), 'L');
    fDono.Estado = "X";
    // rfind with position 0 compares just the beginning of the text, so the rest of the list of
    // states is not checked. Had nothing been raised, the empty text would give npos and the test
    // would fail.
    EXPECT_EQ(Mensagem([&] { fTef->EstadoECF(); })
                  .rfind("Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n\"L\" = "
                         "Livre\r\n",
                         0),
              0u);
    // Comma and point both count as the decimal separator, and a third decimal is reduced to
    // cents: 12,344 gives 12.34.
    for (const char* texto : {"12,34", "12.34", "12,344"}) {
        fDono.SubTotal = texto;
        EXPECT_DOUBLE_EQ(fTef->InfoECFAsDouble(ineSubTotal), 12.34) << texto;
    }
    fDono.SubTotal = "abc";
    EXPECT_EQ(Mensagem([&] { fTef->InfoECFAsDouble(ineSubTotal); }),
              "Erro na conversão do Valor Retornado de: OnInfoECF( ineSubTotal)");
    fDono.TotalAPagar = "abc";
    // With a default passed in, the unreadable text yields that default, where the call without
    // one raised.
    EXPECT_EQ(fTef->InfoECFAsDouble(ineTotalAPagar, 0), 0);
}

TEST_F(ComponenteTEF, AFailingEcfQueryAsksTheOperator) {
    int chamadas = 0;
    fTef->OnInfoECF = [&](TIpeTEFDInfoECF, std::string& Retorno) {
        // The first query raises and the next one answers. After the operator's Yes the component
        // asks again and gets "L".
        if (++chamadas == 1) {
            throw std::runtime_error("porta fechada");
        }
        Retorno = "L";
    };
    fDono.Respostas = {mrYes};
    EXPECT_EQ(fTef->EstadoECF(), 'L');
    EXPECT_TRUE(fDono.MensagemContem("Impressora não responde.\r\nDeseja continuar ?"));
    // The counter starts again, so the next query raises once more. The single Yes has been used
    // up and the operator now declines, which lets the original exception reach the caller.
    chamadas = 0;
    EXPECT_EQ(Mensagem([&] { fTef->EstadoECF(); }), "porta fechada");
}

TEST_F(ComponenteTEF, KeyboardIsFreedAroundQuestions) {
    std::vector<bool> durante;
    fTef->BloquearMouseTeclado(true);
    fTef->OnExibeMsg = [&](TIpeTEFDOperacaoMensagem, const std::string&, TModalResult& r) {
        durante.push_back(fTef->TecladoBloqueado());
        r = mrYes;
    };
    // The block is lifted while the question is open and put back afterwards; the plain message
    // that follows is shown with the block still on. Hence false, then true, in durante.
    EXPECT_EQ(fTef->DoExibeMsg(opmYesNo, "?"), mrYes);
    fTef->DoExibeMsg(opmExibirMsgOperador, "texto");
    EXPECT_EQ(durante, (std::vector<bool>{false, true}));
    EXPECT_TRUE(fTef->TecladoBloqueado());
    EXPECT_EQ(fAmbiente->Bloqueios, (std::vector<bool>{true, false, true}))
        << "the system's block is used when the owner does not handle it";
}

TEST_F(ComponenteTEF, LogIsPrivateHidesCardNumbersAndFormatsAmountsTheBrazilianWay) {
    const fs::path log = fPasta->Raiz() / "tef.log";
    fTef->SetArqLOG(log.string());
    const TFormatSettings antes = FormatSettings();
    // The global format is switched to one with a decimal point, to prove that the log writes
    // 1234,50 regardless of it. It is restored straight after the call because other code shares
    // it.
    FormatSettings() = TFormatSettings::Invariant();
    fTef->ECFPagamento("01", 1234.5);
    FormatSettings() = antes;
    fTef->TEFDial()->GravaLog("Cartao digitado: 5555555555554444");
    const std::string texto = LerArquivo(log);
    EXPECT_NE(texto.find("-- 27/12 10:00:00:000 - TEF_DIAL ECFPagamento: Indice: 01 Valor: "
                         "1234,50\r\n"),
              std::string::npos)
        << texto;
    EXPECT_EQ(texto.find("5555555555554444"), std::string::npos);
    // Of the 16 digits, the first 12 become asterisks and the last 4 stay readable.
    EXPECT_NE(texto.find("************4444"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    // The mask keeps the permission bits alone; 0600 lets the owner read and write and gives
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(ComponenteTEF, ProviderSelection) {
    EXPECT_EQ(fTef->GPAtual(), gpTefDial);
    EXPECT_EQ(&fTef->TEF(), fTef->TEFDial());
    fTef->SetGPAtual(gpTefGpu);
    EXPECT_EQ(&fTef->TEF(), fTef->TEFGPU());
    fTef->SetGPAtual(-1);
    EXPECT_EQ(fTef->GPAtual(), gpTefGpu) << "an unknown kind keeps the provider in use";
    // gpNenhum does not deselect anything either: the GPU provider stays in use.
    fTef->SetGPAtual(gpNenhum);
    EXPECT_EQ(&fTef->TEF(), fTef->TEFGPU());
    EXPECT_EQ(TipoPorIdentificador("GPTEFAUTTAR"), gpTefAuttar);
    EXPECT_EQ(TipoPorIdentificador(""), -1);
    // A provider needs an owning component, so a null owner is refused in the constructor.
    EXPECT_EQ(Mensagem([] { TIpeTEFDClassTXT semDono(nullptr); }),
              "TIpeTEFDClass deve ser criado por TIpeTEFD");
}

TEST_F(ComponenteTEF, GroupsAndBalancesOfPendingResponses) {
    // Two responses share index "01" and order 1, with one of index "02" and order 0 between them.
    // The groups come out by order, so "02" is first although it was added second, and 10 + 5 are
    // summed to 15.
    AdicionarPendente(10, "01", 1);
    AdicionarPendente(20, "02", 0);
    AdicionarPendente(5, "01", 1);
    TIpeTEFDArrayGrupoRespostasPendentes grupos;
    fTef->AgruparRespostasPendentes(grupos);
    ASSERT_EQ(grupos.size(), 2u);
    EXPECT_EQ(grupos[0].IndiceFPG_ECF, "02");
    EXPECT_EQ(grupos[1].IndiceFPG_ECF, "01");
    EXPECT_DOUBLE_EQ(grupos[1].Total, 15);
    fTef->RespostasPendentes().SaldoAPagar = 50;
    EXPECT_DOUBLE_EQ(fTef->RespostasPendentes().TotalPago(), 35);
    // TotalPago counts all three, 10 + 20 + 5 = 35. The balance subtracts just the response with
    // order 0: 50 - 20 = 30.
    EXPECT_DOUBLE_EQ(fTef->RespostasPendentes().SaldoRestante(), 30) << "only unregistered ones";
}

} // namespace
