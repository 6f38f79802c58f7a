/*
 * Checks the text files exchanged with the TEF program from the smallest piece upwards: a typed
 * value, a "key = value" line, an ordered file of lines, then requests and responses built on such
 * files. Requests are tested by setting properties and reading the resulting lines, responses by
 * feeding lines and reading the properties derived from them. The last tests cover list
 * membership, amount formatting and the masking of card numbers. Some tests replace the clock, the
 * drive folder or the format settings for their duration.
 */
#include "TefTestSupport.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"

#include <fstream>
#include <sstream>

namespace {

TEST(IpeInformacao, WritesTheTypedViewsInTheFileForms) {
    struct Caso {
        const char* Nome;
        std::function<void(TIpeInformacao&)> Escrever;
        const char* Texto;
    };
    const TDateTime data = EncodeDate(2026, 3, 9);
    const TDateTime hora = EncodeTime(7, 5, 4, 0);
    // Amounts are written in cents without a separator and with at least three digits: 0.05
    // becomes "005" and 1234.5 becomes "123450". Zero numbers and dates become empty text. The
    // short time stamp is day, month, hour, minute and second without a year, while the SQL form
    // starts with the four-digit year.
    const Caso casos[] = {
        {"integer", [](TIpeInformacao& i) { i.SetAsInteger(42); }, "42"},
        {"integer zero", [](TIpeInformacao& i) { i.SetAsInteger(0); }, ""},
        {"float 0.05", [](TIpeInformacao& i) { i.SetAsFloat(0.05); }, "005"},
        {"float 12.34", [](TIpeInformacao& i) { i.SetAsFloat(12.34); }, "1234"},
        {"float 1234.5", [](TIpeInformacao& i) { i.SetAsFloat(1234.5); }, "123450"},
        {"float zero", [](TIpeInformacao& i) { i.SetAsFloat(0); }, ""},
        {"date", [&](TIpeInformacao& i) { i.SetAsDate(data + hora); }, "09032026"},
        {"date zero", [](TIpeInformacao& i) { i.SetAsDate(0); }, ""},
        {"time", [&](TIpeInformacao& i) { i.SetAsTime(data + hora); }, "070504"},
        {"time stamp", [&](TIpeInformacao& i) { i.SetAsTimeStamp(data + hora); }, "0903070504"},
        {"sql time stamp", [&](TIpeInformacao& i) { i.SetAsTimeStampSQL(data + hora); },
         "20260309070504"},
    };
    for (const auto& caso : casos) {
        TIpeInformacao info;
        // Starts from a non-empty value, so an expected empty text proves that the setter cleared
        // it and did not merely leave it alone.
        info.SetAsString("x");
        // Date and time are added into one value, so the date and time setters also have to pick
        // out their own part.
        caso.Escrever(info);
        EXPECT_EQ(info.AsString(), caso.Texto) << caso.Nome;
    }
}

TEST(IpeInformacao, ReadsTheTypedViewsBack) {
    RelogioFalso relogio; // time stamps take the current year
    struct Caso {
        const char* Texto;
        int Inteiro;
        double Real;
        TDateTime Data;
        TDateTime Hora;
    };
    // The same text is read through each view. As an amount the separators drop out and the last
    // two digits are cents, so "1.234" is 12.34 and " 42 " is 0.42. As an integer "12,34" gives 0.
    // "31022026" is a good integer but names no real day, so its date is 0.
    const Caso casos[] = {
        {"", 0, 0, 0, 0},
        {" 42 ", 42, 0.42, 0, 0},
        {"12,34", 0, 12.34, 0, 0},
        {"1.234", 0, 12.34, 0, 0},
        {"abc", 0, 0, 0, 0},
        {"09032026", 9032026, 90320.26, EncodeDate(2026, 3, 9), 0},
        {"31022026", 31022026, 310220.26, 0, 0},
        {"235959", 235959, 2359.59, 0, EncodeTime(23, 59, 59, 0)},
    };
    for (const auto& caso : casos) {
        TIpeInformacao info;
        info.SetAsString(caso.Texto);
        EXPECT_EQ(info.AsInteger(), caso.Inteiro) << caso.Texto;
        EXPECT_DOUBLE_EQ(info.AsFloat(), caso.Real) << caso.Texto;
        EXPECT_DOUBLE_EQ(info.AsDate(), caso.Data) << caso.Texto;
        // The time view is compared just for rows that expect one; the other texts leave it
        // unchecked.
        if (caso.Hora != 0) {
            EXPECT_NEAR(info.AsTime(), caso.Hora, 1e-9) << caso.Texto;
        }
    }
    TIpeInformacao carimbo;
    carimbo.SetAsString("0903070504");
    // The text holds 9 March, 07:05:04, and no year, so 2026 has to come from the replaced clock.
    // The tolerance of 1e-9 days is less than a tenth of a millisecond.
    EXPECT_NEAR(carimbo.AsTimeStamp(), EncodeDateTime(2026, 3, 9, 7, 5, 4, 0), 1e-9);
}

TEST(IpeTEFDLinha, SplitsKeyAndValue) {
    struct Caso {
        const char* Linha;
        int Identificacao;
        int Sequencia;
        const char* Chave;
        const char* Valor;
    };
    // The first equals sign splits the line, so a value may contain further ones and keeps its
    // quotes. Blanks around the key and value are dropped, an empty value still leaves a valid
    // key, and a line without a separator yields zeros and empty texts.
    const Caso casos[] = {
        {"001-000 = 123", 1, 0, "001-000", "123"},
        {"999-999 = 0", 999, 999, "999-999", "0"},
        {"029-012 = \"LINHA = COM IGUAL\"", 29, 12, "029-012", "\"LINHA = COM IGUAL\""},
        {"010-000 =", 10, 0, "010-000", ""},
        {"010-000 = ", 10, 0, "010-000", ""},
        {"1000-001 = x", 1000, 1, "1000-001", "x"},
        {"sem separador", 0, 0, "", ""},
    };
    for (const auto& caso : casos) {
        TIpeTEFDLinha linha;
        linha.SetLinha(caso.Linha);
        EXPECT_EQ(linha.Identificacao(), caso.Identificacao) << caso.Linha;
        EXPECT_EQ(linha.Sequencia(), caso.Sequencia) << caso.Linha;
        EXPECT_EQ(linha.Chave(), caso.Chave) << caso.Linha;
        EXPECT_EQ(linha.Informacao().AsString(), caso.Valor) << caso.Linha;
    }
    // Both numbers are padded to three digits but not cut, so 1234 keeps its four.
    EXPECT_EQ(ChaveTEF(1, 0), "001-000");
    EXPECT_EQ(ChaveTEF(999, 999), "999-999");
    EXPECT_EQ(ChaveTEF(29, 12), "029-012");
    EXPECT_EQ(ChaveTEF(1234, 5), "1234-005");
}

TEST(IpeTEFDArquivo, KeepsKeyOrderWithTheTrailerLastAndOneLinePerKey) {
    TIpeTEFDArquivo arquivo;
    // The trailer is written first on purpose of the check: its position in the result must come
    // from its key, not from the order of the calls.
    arquivo.GravaInformacao(999, 999, "0");
    arquivo.GravaInformacao(0, 0, "CRT");
    arquivo.GravaInformacao(1, 0, "7");
    // Writing an existing key again replaces its value, so the file keeps one line for 001-000.
    arquivo.GravaInformacao(1, 0, "8");
    TIpeInformacao valor;
    valor.SetAsFloat(0.05);
    arquivo.GravaInformacao(3, 0, valor);
    EXPECT_EQ(arquivo.Conteudo(), (std::vector<std::string>{"000-000 = CRT", "001-000 = 8",
                                                            "003-000 = 005", "999-999 = 0"}));
    // Zero turns into empty text, and storing an empty value deletes the line. That is why a zero
    // amount cannot be told from an absent one when the file is read.
    valor.SetAsFloat(0);
    arquivo.GravaInformacao(3, 0, valor);
    EXPECT_EQ(arquivo.LocalizarLinha(3, 0), -1) << "a zero float removes its line";
    // The overload taking the key as text follows the same rule, which leaves the header and the
    // trailer.
    arquivo.GravaInformacao("001-000", "");
    EXPECT_EQ(arquivo.Count(), 2);
}

TEST(IpeTEFDArquivo, AnAbsentFieldReadsEmpty) {
    TIpeTEFDArquivo arquivo;
    arquivo.GravaInformacao(1, 0, "5");
    // Reading a missing key gives an empty value instead of an error, so callers can read optional
    // fields without looking them up first. The line returned for it still carries the key that
    // was asked for.
    TIpeInformacao& info = arquivo.LeInformacao(3, 0);
    EXPECT_EQ(info.AsString(), "");
    EXPECT_EQ(info.AsInteger(), 0);
    EXPECT_EQ(info.AsFloat(), 0);
    EXPECT_EQ(info.AsDate(), 0);
    EXPECT_EQ(arquivo.LeLinha(3, 0).Chave(), "003-000");
}

TEST(IpeTEFDArquivo, WritesWindows1252WithCrLfAndReadsItBack) {
    PastaTemporaria pasta;
    TIpeTEFDArquivo arquivo;
    arquivo.GravaInformacao(999, 999, "0");
    arquivo.GravaInformacao(29, 1, "\"CARTÃO Nº 1\"");
    arquivo.GravaInformacao(0, 0, "ADM");
    // The C: path is redirected into the temporary folder, where the bytes are then read directly.
    arquivo.GravarArquivo(R"(C:\saida.txt)", true);
    // In Windows-1252 the letters à and º take one byte each, C3 and BA, whereas this source holds
    // them in UTF-8. The lines also come out sorted by key although the trailer was written first.
    EXPECT_EQ(LerArquivo(pasta.DriveC() / "saida.txt"),
              "000-000 = ADM\r\n029-001 = \"CART\xC3O N\xBA 1\"\r\n999-999 = 0\r\n");

    TIpeTEFDArquivo lido;
    lido.LeArquivo(R"(C:\saida.txt)");
    // Reading has to convert the bytes back, so the contents compare equal in memory and not
    // merely in the file.
    EXPECT_EQ(lido.Conteudo(), arquivo.Conteudo());
    EXPECT_EQ(lido.LeInformacao(29, 1).AsString(), "\"CARTÃO Nº 1\"");
}

TEST(IpeTEFDArquivo, MissingFileNamesItOnItsOwnLine) {
    PastaTemporaria pasta;
    TIpeTEFDArquivo arquivo;
    try {
        arquivo.LeArquivo(R"(C:\nada\intpos.001)");
        FAIL() << "no error";
    } catch (const EIpeTEFDArquivo& e) {
        // The path stands alone between two CRLF breaks, and the comparison is exact, so a change
        // of wording or line breaks fails here.
        EXPECT_STREQ(e.what(), "Arquivo: \r\nC:\\nada\\intpos.001\r\nnão encontrado");
    }
}

TEST(IpeTEFDReq, EverySetterWritesItsField) {
    TIpeTEFDReq req;
    req.SetHeader("CHQ");
    req.SetID(12);
    // The prefix is dropped and the leading zeros stay, which means the number must be handled as
    // text.
    req.SetDocumentoVinculado("NF-00123");
    req.SetValorTotal(1234.56);
    // Currency 0 is a real value and must be written as "0", unlike a zero stored through the
    // integer view of a field, which would leave no line.
    req.SetMoeda(0);
    req.SetCMC7("<123>");
    req.SetTipoPessoa('F');
    req.SetDocumentoPessoa("12345678909");
    req.SetDataCheque(EncodeDate(2026, 1, 2));
    req.SetRede("REDE");
    req.SetNSU("  987 ");
    // One date and time fills two fields: the date goes to 022-000 and the time to 023-000.
    req.SetDataHoraTransacaoComprovante(EncodeDateTime(2026, 1, 2, 3, 4, 5, 0));
    req.SetFinalizacao("FIN");
    req.SetBanco("001");
    req.SetAgencia("1234");
    req.SetAgenciaDC("5");
    req.SetConta("9999");
    req.SetContaDC("0");
    req.SetCheque("000111");
    req.SetChequeDC("2");
    EXPECT_EQ(req.DocumentoVinculado(), "00123");
    EXPECT_EQ(req.NSU(), "987");
    // Compares the complete text, so a setter writing to a wrong key, or adding a line of its own,
    // also fails. Lines appear in key order, each ended by CRLF.
    EXPECT_EQ(req.Conteudo().Texto(), "000-000 = CHQ\r\n001-000 = 12\r\n002-000 = 00123\r\n"
                                      "003-000 = 123456\r\n004-000 = 0\r\n005-000 = <123>\r\n"
                                      "006-000 = F\r\n007-000 = 12345678909\r\n"
                                      "008-000 = 02012026\r\n010-000 = REDE\r\n"
                                      "012-000 = 987\r\n022-000 = 02012026\r\n"
                                      "023-000 = 030405\r\n027-000 = FIN\r\n033-000 = 001\r\n"
                                      "034-000 = 1234\r\n035-000 = 5\r\n036-000 = 9999\r\n"
                                      "037-000 = 0\r\n038-000 = 000111\r\n039-000 = 2\r\n");
    // Clear has to empty the lines and the properties alike, otherwise the next request would
    // carry values of the last one.
    req.Clear();
    EXPECT_EQ(req.Conteudo().Count(), 0);
    EXPECT_EQ(req.Header(), "");
    EXPECT_EQ(req.ID(), 0);
}

// Builds a response from raw lines in the order its parsing needs: options first, then the
// content, then the conversion into properties. Properties read before that conversion would not
// reflect the lines.
std::unique_ptr<TIpeTEFDRespTXT> Resposta(const std::vector<std::string>& Linhas,
                                          bool Reduzida = false) {
    auto resp = std::make_unique<TIpeTEFDRespTXT>();
    resp->SetViaClienteReduzida(Reduzida);
    TIpeTEFDResp fonte;
    for (const auto& l : Linhas) {
        fonte.Conteudo().AdicionarLinha(l);
    }
    resp->Assign(fonte);
    // The source was not given this option, so it is set again after Assign and before the lines
    // are interpreted.
    resp->SetViaClienteReduzida(Reduzida);
    resp->Conteudo().Assign(fonte.Conteudo());
    // Derives the properties from the lines copied just above.
    resp->ConteudoToProperty();
    return resp;
}

TEST(IpeTEFDRespTXT, ApprovalRule) {
    // Blanks and letter case do not matter. Texts worth zero, such as "00" and "-0", approve the
    // transaction, and so does "P1"; another number, "FF" or an empty status does not.
    const std::pair<const char*, bool> casos[] = {{"0", true},    {" 00 ", true}, {"P1", true},
                                                  {" p1 ", true}, {"FF", false},  {"1", false},
                                                  {"", false},    {"-0", true}};
    for (const auto& [status, aprovada] : casos) {
        auto resp = Resposta({std::string("009-000 = ") + status});
        EXPECT_EQ(resp->TransacaoAprovada(), aprovada) << "'" << status << "'";
    }
}

TEST(IpeTEFDRespTXT, ReceiptImages) {
    using V = std::vector<std::string>;
    struct Caso {
        const char* Nome;
        V Linhas;
        bool Reduzida;
        V Via1, Via2;
    };
    const Caso casos[] = {
        {"general receipt makes both copies",
         {"028-000 = 3", "029-001 = \"A\"", "029-002 = \"B \"\" C\"", "029-003 = D"},
         false,
         {"A", "B \"\" C", "D"},
         {"A", "B \"\" C", "D"}},
        {"numbered receipt splits the copies",
         {"028-001 = 2", "029-001 = L1", "029-002 = L2", "029-003 = L3", "029-004 = L4"},
         false,
         {"L1", "L2"},
         {"L3", "L4"}},
        {"customer copy over the general receipt",
         {"028-000 = 1", "029-001 = G1", "712-000 = 2", "713-001 = \"C1\"", "713-002 = C2"},
         false,
         {"C1", "C2"},
         {"G1"}},
        {"reduced customer copy when asked",
         {"710-000 = 1", "711-001 = R1", "712-000 = 1", "713-001 = C1", "714-000 = 1",
          "715-001 = E1"},
         true,
         {"R1"},
         {"E1"}},
        {"full customer copy when not asked",
         {"710-000 = 1", "711-001 = R1", "712-000 = 1", "713-001 = C1"},
         false,
         {"C1"},
         {}},
    };
    for (const auto& caso : casos) {
        auto resp = Resposta(caso.Linhas, caso.Reduzida);
        EXPECT_EQ(resp->ImagemComprovante1aVia(), caso.Via1) << caso.Nome;
        EXPECT_EQ(resp->ImagemComprovante2aVia(), caso.Via2) << caso.Nome;
    }
}

TEST(IpeTEFDRespTXT, EachFieldReachesItsProperty) {
    using R = const TIpeTEFDRespTXT&;
    struct Caso {
        const char* Linha;
        std::function<std::string(R)> Ler;
        std::string Esperado;
    };
    auto num = [](double v) { return FormatarValorTEF("0.00", v); };
    // Codes with leading zeros are compared as text because the zeros must survive, and amounts
    // arrive in cents, so "1050" reads as 10,50. The row for 010-003 is a negative case: that key
    // must reach neither the network name nor the BIN.
    const Caso casos[] = {
        {"002-000 = 00123", [](R r) { return r.DocumentoVinculado(); }, "00123"},
        {"004-000 = 1", [](R r) { return std::to_string(r.Moeda()); }, "1"},
        {"005-000 = <cmc7>", [](R r) { return r.CMC7(); }, "<cmc7>"},
        {"006-000 = J", [](R r) { return std::string(1, r.TipoPessoa()); }, "J"},
        {"007-000 = 123", [](R r) { return r.DocumentoPessoa(); }, "123"},
        {"008-000 = 02012026", [](R r) { return std::to_string(r.DataCheque()); },
         std::to_string(EncodeDate(2026, 1, 2))},
        {"011-000 = 21", [](R r) { return std::to_string(r.TipoTransacao()); }, "21"},
        {"013-000 = AUT9", [](R r) { return r.CodigoAutorizacaoTransacao(); }, "AUT9"},
        {"014-000 = 77", [](R r) { return std::to_string(r.NumeroLoteTransacao()); }, "77"},
        {"025-000 = 555", [](R r) { return r.NSUTransacaoCancelada(); }, "555"},
        {"027-000 = FIN", [](R r) { return r.Finalizacao(); }, "FIN"},
        {"030-000 = OPER", [](R r) { return r.TextoEspecialOperador(); }, "OPER"},
        {"031-000 = CLI", [](R r) { return r.TextoEspecialCliente(); }, "CLI"},
        {"032-000 = AUTENT", [](R r) { return r.Autenticacao(); }, "AUTENT"},
        {"033-000 = 001", [](R r) { return r.Banco(); }, "001"},
        {"034-000 = 1234", [](R r) { return r.Agencia(); }, "1234"},
        {"035-000 = 5", [](R r) { return r.AgenciaDC(); }, "5"},
        {"036-000 = 999", [](R r) { return r.Conta(); }, "999"},
        {"037-000 = 0", [](R r) { return r.ContaDC(); }, "0"},
        {"038-000 = 111", [](R r) { return r.Cheque(); }, "111"},
        {"039-000 = 2", [](R r) { return r.ChequeDC(); }, "2"},
        {"040-000 = ADMIN", [](R r) { return r.NomeAdministradora(); }, "ADMIN"},
        {"131-000 = INST", [](R r) { return r.Instituicao(); }, "INST"},
        {"132-000 = 00001", [](R r) { return r.CodigoBandeiraPadrao(); }, "00001"},
        {"136-000 = 555566", [](R r) { return r.BIN(); }, "555566"},
        {"300-001 = 1228", [](R r) { return r.NFCeSAT().DataExpiracao; }, "1228"},
        {"300-002 = FULANO", [](R r) { return r.NFCeSAT().DonoCartao; }, "FULANO"},
        {"600-000 = 01234567000189", [](R r) { return r.NFCeSAT().CNPJCredenciadora; },
         "01234567000189"},
        {"601-000 = VISA", [](R r) { return r.NFCeSAT().Bandeira; }, "VISA"},
        {"602-000 = A1", [](R r) { return r.NFCeSAT().Autorizacao; }, "A1"},
        {"603-000 = 004", [](R r) { return r.NFCeSAT().CodCredenciadora; }, "004"},
        {"707-000 = 1050", [&](R r) { return num(r.ValorOriginal()); }, "10,50"},
        {"708-000 = 200", [&](R r) { return num(r.Saque()); }, "2,00"},
        {"709-000 = 005", [&](R r) { return num(r.Desconto()); }, "0,05"},
        {"899-500 = 7", [](R r) { return std::to_string(r.IdPagamento()); }, "7"},
        {"899-501 = 8", [](R r) { return std::to_string(r.IdRespostaFiscal()); }, "8"},
        {"899-502 = SER", [](R r) { return r.SerialPOS(); }, "SER"},
        {"899-503 = LOJA", [](R r) { return r.Estabelecimento(); }, "LOJA"},
        {"010-003 = X", [](R r) { return r.Rede() + r.BIN(); }, ""},
        {"999-999 = 0", [](R r) { return r.Trailer(); }, "0"},
    };
    for (const auto& caso : casos) {
        // A fresh response holds a single line, so a value cannot come from a neighbouring field.
        // The temporary object lives until the comparison is finished.
        EXPECT_EQ(caso.Ler(*Resposta({caso.Linha})), caso.Esperado) << caso.Linha;
    }
}

TEST(IpeTEFDRespTXT, FieldsInstalmentsAndDerivedValues) {
    RelogioFalso relogio;
    auto resp = Resposta(
        {"000-000 = CRT",      "001-000 = 9",          "003-000 = 1.234",    "009-000 = 0",
         "010-000 = REDE",     "010-004 = 411111",     "010-005 = 1111",     "011-000 = 40",
         "012-000 = 123",      "015-000 = 2712101530", "017-000 = 0",        "018-000 = 3",
         "019-001 = 27012027", "019-002 = 27022027",   "019-003 = 27032027", "020-001 = 411",
         "020-002 = 411",      "020-003 = 412",        "021-003 = N3",       "022-000 = 27122026",
         "023-000 = 101530",   "899-001 = s",          "899-002 = 05",       "899-003 = 2",
         "899-103 = 100",      "999-999 = 0"});
    EXPECT_EQ(resp->Header(), "CRT");
    EXPECT_EQ(resp->ID(), 9);
    // "1.234" is 12.34, and 100 in 899-103 adds 1.00.
    EXPECT_DOUBLE_EQ(resp->ValorTotal(), 13.34) << "12,34 plus the 899-103 value";
    EXPECT_EQ(resp->Rede(), "REDE");
    EXPECT_EQ(resp->BIN(), "411111");
    EXPECT_EQ(resp->NFCeSAT().UltimosQuatroDigitos, "1111");
    // The host stamp 2712101530 has no year and takes 2026 from the replaced clock, while the
    // receipt's date in 022-000 brings its own.
    EXPECT_NEAR(resp->DataHoraTransacaoHost(), EncodeDateTime(2026, 12, 27, 10, 15, 30, 0), 1e-9);
    EXPECT_NEAR(resp->DataHoraTransacaoComprovante(), EncodeDateTime(2026, 12, 27, 10, 15, 30, 0),
                1e-9);
    ASSERT_EQ(resp->Parcelas().Count(), 3);
    // The list counts from zero, so entry 2 comes from the lines ending in 003. The amounts 411,
    // 411 and 412 cents add up to the 12.34 of field 003.
    EXPECT_DOUBLE_EQ(resp->Parcelas()[2].Valor, 4.12);
    EXPECT_EQ(resp->Parcelas()[2].NSUParcela, "N3");
    EXPECT_DOUBLE_EQ(resp->Parcelas()[0].Vencimento, EncodeDate(2027, 1, 27));
    // These follow from type 40 in 011-000 together with the three instalments, so the operation
    // is both debit and paid in parts.
    EXPECT_TRUE(resp->Debito());
    EXPECT_FALSE(resp->Credito());
    EXPECT_EQ(resp->TipoOperacao(), opParcelado);
    EXPECT_EQ(resp->ParceladoPor(), parcADM) << "type 40 overrides the 017 value";
    // The flag was stored as a lower-case "s", so its reading ignores case.
    EXPECT_TRUE(resp->CNFEnviado());
    EXPECT_EQ(resp->IndiceFPG_ECF(), "05");
    EXPECT_EQ(resp->OrdemPagamento(), 2);

    // The count in 018-000 is not enough by itself; the entries are built from the due-date lines.
    auto semLinhas = Resposta({"018-000 = 3"});
    EXPECT_EQ(semLinhas->Parcelas().Count(), 0) << "no 019 line, no instalments";
}

TEST(IpeTEFDResp, BookkeepingTravelsInTheContentAndClearKeepsTheKind) {
    TIpeTEFDRespTXT resp;
    resp.SetTipoGP(gpTefDial);
    // The setter writes a line of its own even for false, so "not sent" is recorded as N and
    // differs from a response without that field. The order 0 is kept as a line in the same way.
    resp.SetCNFEnviado(false);
    resp.SetIndiceFPG_ECF("03");
    resp.SetOrdemPagamento(0);
    // The kind set above adds no line, so it lives outside the content; that is how it can outlast
    // Clear.
    EXPECT_EQ(resp.Conteudo().Texto(), "899-001 = N\r\n899-002 = 03\r\n899-003 = 0\r\n");
    resp.Clear();
    EXPECT_EQ(resp.Conteudo().Count(), 0);
    EXPECT_EQ(resp.IndiceFPG_ECF(), "");
    // An unset person type is a blank, not a zero character.
    EXPECT_EQ(resp.TipoPessoa(), ' ');
    EXPECT_EQ(resp.TipoGP(), gpTefDial);
}

TEST(TextosTEF, ListMembershipMatchesWholeItems) {
    struct Caso {
        const char* Item;
        const char* Lista;
        char Separador;
        bool Dentro;
    };
    // A match has to cover a whole item, so "23" is not found within "123". The empty item does
    // not match the end of a list closed by a separator, and "C,A" must not match across the
    // border of two items.
    const Caso casos[] = {
        {"123", "123|45|", '|', true},  {"23", "123|45|", '|', false},
        {"45", "123|45|", '|', true},   {"", "123|45|", '|', false},
        {"CNC", "CNC,ADM", ',', true},  {"NC", "CNC,ADM", ',', false},
        {"C,A", "CNC,ADM", ',', false}, {"FF", "FF|101", '|', true},
        {"10", "FF|101", '|', false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(ItemNaLista(caso.Item, caso.Lista, caso.Separador), caso.Dentro)
            << caso.Item << " in " << caso.Lista;
    }
}

TEST(TextosTEF, AmountsIgnoreTheMachineLocaleAndCardNumbersAreMasked) {
    const TFormatSettings antes = FormatSettings();
    // The invariant settings use a decimal point, so a comma in the result proves that the
    // formatting does not follow the shared settings. They are restored right after, since
    // EXPECT_EQ does not leave the test on failure.
    FormatSettings() = TFormatSettings::Invariant();
    EXPECT_EQ(FormatarValorTEF("0.00", 1234.5), "1234,50");
    FormatSettings() = antes;

    EXPECT_EQ(MascararNumerosCartao("Cartao: 4111111111111111 ok"), "Cartao: ************1111 ok");
}

TEST(TextosTEF, CardNumbersAreMaskedInEveryUsualForm) {
    struct Caso {
        const char* Texto;
        const char* Mascarado;
    };
    // The last four digits and the separators stay in place. A number with a wrong check digit is
    // masked too, since a mistyped card number still reveals most of the real one. A group
    // following a complete 16-digit number is left alone, and so are short numbers such as a
    // six-digit NSU or a field line like "12 - 34".
    const Caso casos[] = {
        {"4111 1111 1111 1111", "**** **** **** 1111"},
        {"4111-1111-1111-1111", "****-****-****-1111"},
        {"cartao=4111111111111112;", "cartao=************1112;"}, // no valid check digit
        {"5500 0000 0000 0004 venc 12/29", "**** **** **** 0004 venc 12/29"},
        {"4111111111111111 1234", "************1111 1234"},
        {"1234567890123", "*********0123"},
        {"NSU 123456 valor 1234", "NSU 123456 valor 1234"},
        {"001-000 = 12 - 34", "001-000 = 12 - 34"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(MascararNumerosCartao(caso.Texto), caso.Mascarado) << caso.Texto;
    }
}

} // namespace
