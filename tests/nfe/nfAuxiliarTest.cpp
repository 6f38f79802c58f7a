/*
 * Checks helpers for Brazilian electronic invoices: state codes, 44-digit access keys, small text
 * functions, XML references and the UTC offset that applies to a state on a date. The tests before
 * the TimeZone fixture call free functions and share no state. The fixture's tests depend on two
 * shared settings, the local UTC offset and the object behind ConfiguracaoFusoHorario, which
 * together decide what FusoHorarioPorUF answers. A test there picks the detection mode before it
 * asks for offsets, and TearDown puts both settings back so that the order of tests does not
 * matter.
 */
#include "nfe/nfAuxiliar.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Splits as 35 1903 10203040000194 65 001 000000123 1 90000123 3: state, year and month, issuer
// CNPJ, model, series, number, emission type, numeric code and check digit. The keys in the tests
// below vary one or two of these parts.
const std::string ChaveValida = "35190310203040000194650010000001231900001233";

TEST(StateCodes, TableLookupsInBothDirections) {
    EXPECT_EQ(CodigoParaUF(35), "SP");
    EXPECT_EQ(CodigoParaUF(12), "AC");
    EXPECT_EQ(CodigoParaUF(17), "TO");
    // CodigoParaUF takes 90 and 91 as DF, while CodigoUFParaSigla gives an empty text for 90. Both
    // turn a number into an abbreviation, but one cannot replace the other.
    EXPECT_EQ(CodigoParaUF(90), "DF");
    EXPECT_EQ(CodigoParaUF(91), "DF");
    EXPECT_EQ(CodigoParaUF(99), "");
    EXPECT_EQ(CodigoUFParaSigla(43), "RS");
    EXPECT_EQ(CodigoUFParaSigla(90), "");
    EXPECT_TRUE(ValidarCodigoUF(91));
    EXPECT_TRUE(ValidarCodigoUF(53));
    EXPECT_FALSE(ValidarCodigoUF(10));
    EXPECT_FALSE(ValidarCodigoUF(0));
}

TEST(AccessKey, CheckDigitNeedsExactly43Digits) {
    int digito = -1;
    // The input is the key without its last digit, and the result, 3, is the digit that ends
    // ChaveValida. A full key of 44 digits is refused.
    EXPECT_TRUE(GerarDigitoChaveAcesso(digito, ChaveValida.substr(0, 43)));
    EXPECT_EQ(digito, 3);
    EXPECT_FALSE(GerarDigitoChaveAcesso(digito, ChaveValida));
    EXPECT_EQ(digito, 3) << "the first 43 digits are used";
    EXPECT_FALSE(GerarDigitoChaveAcesso(digito, "1234"));
}

TEST(AccessKey, Validation) {
    // Spaces and dots do not count, so the grouped forms still hold 44 digits and pass. The last
    // three rows have a matching check digit, so they are refused only if issuer, state and month
    // are each tested on their own.
    struct {
        std::string Chave;
        bool Valida;
    } casos[] = {
        {ChaveValida, true},
        {"3519 0310 2030 4000 0194 6500 1000 0001 2319 0000 1233", true},
        {"35.1903.10203040000194.65.001.000000123.1.90000123.3", true},
        {"35190310203040000194650010000001231900001234", false}, // wrong check digit
        {"35191310203040000194650010000001231900001236", false}, // month 13
        {"3519031020304000019465001000000123190000123", false},  // 43 digits
        {"", false},
        {"10190310203040000194650010000001231900001230", false}, // state 10
        // right check digits, a wrong part
        {"35190310203040000195650010000001231900001235", false}, // issuer CNPJ
        {"99190310203040000194650010000001231900001230", false}, // state 99
        {"35190010203040000194650010000001231900001232", false}, // month 00
    };
    for (const auto& c : casos)
        EXPECT_EQ(ValidarChaveAcesso(c.Chave), c.Valida) << c.Chave;
}

TEST(AccessKey, ModelAndEmissionTypeOfTheKey) {
    EXPECT_EQ(ExtrairModeloChaveAcesso(ChaveValida), "65");
    // The key ends in 4 where the check digit is 3. An invalid key yields an empty model even
    // though digits 21 and 22 read 65.
    EXPECT_EQ(ExtrairModeloChaveAcesso("35190310203040000194650010000001231900001234"), "");
    // The emission type is the 35th digit, 9 in this key.
    EXPECT_EQ(ExtrairTipoEmissaoChaveAcesso("35190310203040000194650010000001239000001232"), 9);
    EXPECT_EQ(ExtrairTipoEmissaoChaveAcesso(ChaveValida), 1);
    // Digit 35 is 9 here as well, but the model is 57 and the answer is 0, so the model decides
    // whether the digit is reported.
    EXPECT_EQ(ExtrairTipoEmissaoChaveAcesso("35190310203040000194570010000001239000001237"), 0);
    EXPECT_TRUE(ValidarAAMM("1912"));
    EXPECT_FALSE(ValidarAAMM("1900"));
    EXPECT_FALSE(ValidarAAMM("19a1"));
    EXPECT_FALSE(ValidarAAMM("191"));
}

TEST(TextFunctions, PaddingIsoDatesAndPositions) {
    EXPECT_EQ(InteiroComZeros(7, 4), "0007");
    // A number wider than the field loses its leading digits: 1234 in two places is "34".
    EXPECT_EQ(InteiroComZeros(1234, 2), "34");
    EXPECT_EQ(DataHoraParaISO(EncodeDateTime(2019, 3, 1, 10, 20, 30, 0)), "2019-03-01T10:20:30");
    // Positions count from 1 over the whole text, not from the starting point: the search from 3
    // passes the fives at 1 and 2 and finds the one at 5.
    EXPECT_EQ(PosicaoDesde("5", "55,65", 3), 5);
    EXPECT_EQ(PosicaoDesde("5", "55,65", 1), 1);
    EXPECT_EQ(PosicaoDesde("5", "55,65", 6), 0);
    EXPECT_EQ(PosicaoDesde("", "55,65", 1), 0);
    EXPECT_TRUE(EhNumerico("0123"));
    EXPECT_FALSE(EhNumerico(""));
    EXPECT_FALSE(EhNumerico("12a"));
    EXPECT_EQ(HexaParaInteiro("1F"), 31);
    EXPECT_THROW(HexaParaInteiro("G1"), EConvertError);
    EXPECT_EQ(HexaParaTexto("4142"), "AB");
    EXPECT_EQ(EscolherPorCondicao<std::string>(true, "a", "b"), "a");
}

TEST(XmlReferences, EachReferenceIsDecodedOnce) {
    // Blanks at the ends of the text are dropped, as the first row shows, while those inside it
    // stay.
    struct {
        std::string Texto;
        std::string Esperado;
    } casos[] = {
        {" &amp; ", "&"},
        {"A &amp; B", "A & B"},
        {"&lt;det&gt;", "<det>"},
        {"&quot;x&quot; &#39;y&apos;", "\"x\" 'y'"},
        {"&amp;lt;", "&lt;"}, // decoded once, not twice
        {"&#xE9;", "é"},
        {"&#x41;&#x42;", "AB"},
        {"&#x20AC;", "€"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#XE9;", "&#XE9;"}, // capital X is not a reference
        {"&#233;", "&#233;"}, // decimal references other than &#39; stay
        {"R&D", "R&D"},
        {"&#x41", "A"},
        {"a&#x;b", "ab"}, // a reference without digits names no character
        // References that name no character read as the replacement character.
        {"a&#x110000;b", "a\uFFFDb"},
        {"&#xD800;&#xDFFF;", "\uFFFD\uFFFD"},
        {"&#x0000041;", "\uFFFD"}, // more digits than a code point has
        {"&#xFFFFFFFFFFFFFFFFFFFF;", "\uFFFD"},
        {"&#x10FFFF;", "\U0010FFFF"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarEntidadesXML(c.Texto), c.Esperado) << c.Texto;
    EXPECT_THROW(DecodificarEntidadesXML("&#xZZ;"), EConvertError);
    // Digits are checked before length: seven characters with a Z raise an error, whereas the
    // seven valid digits of 0000041 give the replacement character.
    EXPECT_THROW(DecodificarEntidadesXML("&#x00000ZZ;"), EConvertError);
}

class TimeZone : public ::testing::Test {
protected:
    // Minus 180 minutes is -03:00. Fixing it keeps the results independent of the machine that
    // runs the tests.
    void SetUp() override { SetLocalUtcOffsetMinutes(-180); }
    void TearDown() override {
        // The mode lives in a shared object and would otherwise carry over into the next test,
        // whose SetUp sets only the offset.
        ConfiguracaoFusoHorario().SetModoDeteccao(tzSistema);
        ResetLocalUtcOffset();
    }
    static void Modo(TTimeZoneModoDeteccao modo) {
        ConfiguracaoFusoHorario().SetModoDeteccao(modo);
    }
};

TEST_F(TimeZone, SystemModeGivesTheOperatingSystemOffset) {
    EXPECT_EQ(FusoHorarioPorUF("SP", EncodeDate(2018, 1, 15)), "-03:00");
    // 330 minutes are 5 hours and 30 minutes. The state and date are the same as before, so the
    // changed answer can come only from the system offset.
    SetLocalUtcOffsetMinutes(330);
    EXPECT_EQ(FusoHorarioPorUF("SP", EncodeDate(2018, 1, 15)), "+05:30");
    EXPECT_EQ(FusoHorarioDoSistema(), "+05:30");
}

TEST_F(TimeZone, StateModeWithSummerTime) {
    Modo(tzNF);
    // The system offset is -03:00 here, so the rows expecting -02:00 for SP, the empty state and
    // "90" cannot pass by falling back to it.
    const TDateTime verao = EncodeDateTime(2018, 1, 15, 12, 0, 0, 0);
    const TDateTime inverno = EncodeDate(2018, 3, 1);
    struct {
        const char* UF;
        TDateTime Quando;
        const char* Fuso;
    } casos[] = {
        {"SP", verao, "-02:00"},
        {"SP", inverno, "-03:00"},
        {"AM", verao, "-04:00"},
        {"AM", inverno, "-04:00"},
        {"MT", verao, "-03:00"},
        {"MT", inverno, "-04:00"},
        {"AC", verao, "-05:00"},
        {"EX", verao, "-03:00"},
        {"", verao, "-02:00"},
        {"90", verao, "-02:00"},
        {"BA", verao, "-03:00"},
        // the last season, begun in October 2018, still counts
        {"SP", EncodeDate(2019, 1, 15), "-02:00"},
        // no summer time from October 2019 on
        {"SP", EncodeDate(2019, 11, 15), "-03:00"},
        {"SP", EncodeDate(2020, 1, 10), "-03:00"},
        {"MS", EncodeDate(2023, 12, 1), "-04:00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FusoHorarioPorUF(c.UF, c.Quando), c.Fuso) << c.UF << " " << c.Quando;
}

TEST_F(TimeZone, SummerTimeBoundaries) {
    // The season starts at midnight of its first day and still includes midnight of its last; one
    // second later it is over.
    EXPECT_TRUE(EhHorarioDeVerao("SP", EncodeDate(2017, 10, 15)));
    EXPECT_FALSE(EhHorarioDeVerao("SP", EncodeDateTime(2017, 10, 14, 23, 59, 59, 0)));
    EXPECT_TRUE(EhHorarioDeVerao("SP", EncodeDate(2018, 2, 18)));
    EXPECT_FALSE(EhHorarioDeVerao("SP", EncodeDateTime(2018, 2, 18, 0, 0, 1, 0)));
    EXPECT_FALSE(EhHorarioDeVerao("", EncodeDate(2018, 1, 1)));
    EXPECT_FALSE(EhHorarioDeVerao("BA", EncodeDate(2018, 1, 1)));
}

TEST_F(TimeZone, SeasonDates) {
    EXPECT_EQ(DataDaPascoa(2019), EncodeDate(2019, 4, 21));
    // Carnival falls 47 days before Easter: 21 April 2019 less 47 days is 5 March.
    EXPECT_EQ(DataDoCarnaval(2019), EncodeDate(2019, 3, 5));
    EXPECT_EQ(FimHorarioDeVerao(2019), EncodeDate(2019, 2, 17));
    // The third Sunday of February 2012 is the 19th, two days before Carnival on the 21st, so the
    // end moves a week to the 26th. In 2018 and 2019 the third Sunday stands.
    EXPECT_EQ(FimHorarioDeVerao(2012), EncodeDate(2012, 2, 26));
    EXPECT_EQ(FimHorarioDeVerao(2018), EncodeDate(2018, 2, 18));
    EXPECT_EQ(InicioHorarioDeVerao(2018), EncodeDate(2018, 10, 21));
    EXPECT_EQ(InicioHorarioDeVerao(2017), EncodeDate(2017, 10, 15));
    EXPECT_EQ(TerceiroDomingoDoMes(2012, 2), EncodeDate(2012, 2, 19));
}

TEST_F(TimeZone, ManualModeChecksTheOffsetText) {
    Modo(tzManual);
    TTimeZoneConf& conf = ConfiguracaoFusoHorario();
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00") << "an empty manual offset takes the system's";
    struct {
        const char* Texto;
        // A text with several errors reports the first one found, so each row breaks a single rule
        // and the message tells which check refused it.
        const char* Mensagem;
    } recusados[] = {
        {"-3:00", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
        {" 03:00", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
        {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-12:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-0x:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
    };
    for (const auto& r : recusados) {
        try {
            conf.SetTimeZoneStr(r.Texto);
            // ADD_FAILURE records the failure without throwing, so the catch below does not
            // swallow it.
            ADD_FAILURE() << r.Texto << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), r.Mensagem) << r.Texto;
        }
        EXPECT_EQ(conf.TimeZoneStr(), "-03:00") << "a refused text leaves the stored one";
    }
    conf.SetTimeZoneStr("+14:00");
    EXPECT_EQ(FusoHorarioPorUF("SP", EncodeDate(2018, 1, 15)), "+14:00");
    // A blank text clears the manual offset, and reading it gives the system's again.
    conf.SetTimeZoneStr("  ");
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00");
}

TEST_F(TimeZone, NonManualModesKeepNoOffsetText) {
    TTimeZoneConf conf;
    // A new object is not in manual mode, so the text is dropped. The mode has to be set before
    // the offset.
    conf.SetTimeZoneStr("-05:00");
    EXPECT_EQ(conf.TimeZoneStr(), "");
    conf.SetModoDeteccao(tzManual);
    conf.SetTimeZoneStr("-05:00");
    TTimeZoneConf copia;
    // copia starts in a mode that keeps no text, so the copy has to bring the mode along with the
    // offset.
    copia.Assign(conf);
    EXPECT_EQ(copia.ModoDeteccao(), tzManual);
    EXPECT_EQ(copia.TimeZoneStr(), "-05:00");
    conf.SetModoDeteccao(tzNF);
    EXPECT_EQ(conf.TimeZoneStr(), "");
}

} // namespace
