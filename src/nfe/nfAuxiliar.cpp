/*
 * Checks and takes apart 44-digit access keys, converts dates, hexadecimal text and XML
 * references, and chooses the UTC offset for a state at a given moment. A key passes only when its
 * check digit, state code, year-month and CNPJ all hold, and the functions that read a field from
 * a key run that check first. The offset depends on one process-wide configuration: system and
 * manual mode answer at once, otherwise the state and summer time decide. Summer time runs between
 * third Sundays, its end moving a week when it would meet Carnival.
 */
#include "nfAuxiliar.h"

#include "IpeValidador.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "platform/Utf8.h"
#include "platform/Win1252.h"

#include <array>
#include <cstdlib>

namespace {

// Pairs the numeric state code, as found in the first two digits of an access key, with the
// state's abbreviation.
struct TEstado {
    int Codigo;
    const char* Sigla;
};

constexpr std::array<TEstado, 27> Estados = {
    {{12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
     {32, "ES"}, {52, "GO"}, {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"},
     {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"}, {33, "RJ"}, {24, "RN"}, {43, "RS"},
     {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"}}};

// Brazil abolished summer time in 2019: the last season began in 2018.
constexpr int UltimoAnoComInicioDeVerao = 2018;

bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}

// Value of one hexadecimal digit in either letter case, or -1, which callers must test before
// using it.
int HexaDigito(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The dots on both sides make the match cover a whole entry, so "A" is not found inside ".AM.".
bool NaLista(const std::string& lista, const std::string& UF) {
    return lista.find("." + UF + ".") != std::string::npos;
}

struct TReferencia {
    std::string_view Texto;
    const char* Valor;
};

// No entry is a prefix of another, so their order does not affect which one matches.
constexpr std::array<TReferencia, 6> ReferenciasNomeadas = {{{"&amp;", "&"},
                                                             {"&lt;", "<"},
                                                             {"&gt;", ">"},
                                                             {"&quot;", "\""},
                                                             {"&apos;", "'"},
                                                             {"&#39;", "'"}}};

} // namespace

// Empty text means an unknown code; ValidarCodigoUF relies on this.
std::string CodigoUFParaSigla(int codigo) {
    for (const TEstado& estado : Estados)
        if (estado.Codigo == codigo)
            return estado.Sigla;
    return "";
}

bool ValidarCodigoUF(int codigo) {
    return codigo == 90 || codigo == 91 || !CodigoUFParaSigla(codigo).empty();
}

// Codes 90 and 91 are valid but belong to no entry in the table, so they are mapped to "DF" before
// the lookup.
std::string CodigoParaUF(int codigo) {
    if (!ValidarCodigoUF(codigo))
        return "";
    if (codigo == 90 || codigo == 91)
        return "DF";
    return CodigoUFParaSigla(codigo);
}

// Modulo 11 over the first 43 digits, with the weights 2 to 9 repeating from the right. A
// remainder of 3 gives 11 - 3 = 8; remainders 0 and 1 give 0. With fewer than 43 digits the result
// is false and digito is 0; with more, digito is still calculated from the first 43 but the result
// is false.
bool GerarDigitoChaveAcesso(int& digito, const std::string& chave) {
    static constexpr const char* Pesos = "4329876543298765432987654329876543298765432";
    const std::string digitos = OnlyDigits(chave);
    digito = 0;
    if (digitos.size() < 43)
        return false;
    int soma = 0;
    for (int i = 0; i < 43; ++i)
        soma += (digitos[i] - '0') * (Pesos[i] - '0');
    const int resto = soma % 11;
    digito = resto <= 1 ? 0 : 11 - resto;
    return digitos.size() == 43;
}

// Two digits of year, then two of month; just the month has a range to keep, so "2512" passes and
// "2513" does not.
bool ValidarAAMM(const std::string& aamm) {
    if (aamm.size() != 4)
        return false;
    for (char c : aamm)
        if (!EhDigito(c))
            return false;
    const int mes = (aamm[2] - '0') * 10 + (aamm[3] - '0');
    return mes >= 1 && mes <= 12;
}

bool ValidarCNPJ(const std::string& cnpj) {
    return ValidarDocumento(docCNPJ, cnpj).empty();
}

// Counting from 0, the key has the state code at 0, year and month at 2, the CNPJ at 6 and the
// check digit at 43. The length test comes first because the fixed positions below depend on it.
bool ValidarChaveAcesso(const std::string& chave) {
    try {
        const std::string digitos = OnlyDigits(chave);
        if (digitos.size() != 44)
            return false;
        int digito = 0;
        if (!GerarDigitoChaveAcesso(digito, digitos.substr(0, 43)) || digito != digitos[43] - '0')
            return false;
        if (!ValidarCodigoUF(std::stoi(digitos.substr(0, 2))))
            return false;
        if (!ValidarAAMM(digitos.substr(2, 4)))
            return false;
        return ValidarCNPJ(digitos.substr(6, 14));
    } catch (...) {
        // An exception counts as an invalid key, so callers have only true or false to handle.
        return false;
    }
}

// Gives the two digits at position 20, or empty text when the key does not validate.
std::string ExtrairModeloChaveAcesso(const std::string& chave) {
    const std::string digitos = OnlyDigits(chave);
    if (!ValidarChaveAcesso(digitos))
        return "";
    return digitos.substr(20, 2);
}

int ExtrairTipoEmissaoChaveAcesso(const std::string& chave) {
    const std::string modelo = ExtrairModeloChaveAcesso(chave);
    // The digit is read for models 55 and 65 alone; 0 stands for another model or an invalid key.
    if (modelo.empty() || std::string("55,65").find(modelo) == std::string::npos)
        return 0;
    const std::string digitos = OnlyDigits(chave);
    return digitos[34] - '0';
}

// Puts largura zeros in front and keeps the rightmost largura characters: 7 in width 3 goes
// through "0007" to "007". A number wider than that loses its leading digits, so 12345 becomes
// "345".
std::string InteiroComZeros(int64_t valor, int largura) {
    const std::string texto = std::string(std::max(largura, 0), '0') + std::to_string(valor);
    return RightStr(texto, largura);
}

// Gives text such as 2024-03-05T09:07:00; milliseconds are dropped and no UTC offset is added.
std::string DataHoraParaISO(TDateTime valor) {
    int ano, mes, dia, hora, minuto, segundo, ms;
    DecodeDateTime(valor, ano, mes, dia, hora, minuto, segundo, ms);
    return InteiroComZeros(ano, 4) + "-" + InteiroComZeros(mes, 2) + "-" + InteiroComZeros(dia, 2) +
           "T" + InteiroComZeros(hora, 2) + ":" + InteiroComZeros(minuto, 2) + ":" +
           InteiroComZeros(segundo, 2);
}

// Empty text is not numeric, and neither is a number with a sign or a decimal separator.
bool EhNumerico(const std::string& texto) {
    if (texto.empty())
        return false;
    for (char c : texto)
        if (!EhDigito(c))
            return false;
    return true;
}

int64_t HexaParaInteiro(const std::string& hexa) {
    // Fifteen digits take up 60 bits, so the sum below cannot overflow int64_t.
    if (hexa.empty() || hexa.size() > 15)
        throw EConvertError("'" + hexa + "' is not a valid integer value");
    int64_t valor = 0;
    for (char c : hexa) {
        const int digito = HexaDigito(c);
        if (digito < 0)
            throw EConvertError("'" + hexa + "' is not a valid integer value");
        valor = valor * 16 + digito;
    }
    return valor;
}

// Each pair of digits is one Windows-1252 byte: "4E46" becomes "NF" and "E7" becomes "ç" in UTF-8.
// With an odd count the last digit forms a byte by itself.
std::string HexaParaTexto(const std::string& hexa) {
    std::string bytes;
    for (size_t i = 0; i < hexa.size(); i += 2)
        bytes += static_cast<char>(HexaParaInteiro(hexa.substr(i, 2)) & 0xFF);
    return Win1252ToUtf8(bytes);
}

namespace {

// The character a hexadecimal reference names; U+FFFD when it names none (beyond U+10FFFF, a
// surrogate, more digits than a code point has). Digits that are not hexadecimal fail.
uint32_t CaractereDaReferencia(const std::string& hexa) {
    constexpr uint32_t Substituto = 0xFFFD;
    if (hexa.size() > 6) {
        for (char c : hexa)
            if (HexaDigito(c) < 0)
                throw EConvertError("'" + hexa + "' is not a valid integer value");
        return Substituto;
    }
    // At most six digits arrive here, well within what HexaParaInteiro takes, so for text that is
    // not empty a failure means a digit that is not hexadecimal.
    const int64_t codigo = HexaParaInteiro(hexa);
    if (codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF))
        return Substituto;
    return static_cast<uint32_t>(codigo);
}

} // namespace

// Decodes in one pass from left to right and never rereads what it has written, so "&amp;lt;"
// becomes "&lt;" and not "<". The result is trimmed after decoding, which also removes spaces that
// were written as references at either end.
std::string DecodificarEntidadesXML(std::string_view texto) {
    if (texto.find('&') == std::string_view::npos)
        return Trim(std::string(texto));
    std::string result;
    result.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        const size_t amp = texto.find('&', i);
        if (amp == std::string_view::npos) {
            result.append(texto.substr(i));
            break;
        }
        result.append(texto.substr(i, amp - i));
        const std::string_view resto = texto.substr(amp);
        bool decodificada = false;
        for (const TReferencia& ref : ReferenciasNomeadas) {
            if (resto.starts_with(ref.Texto)) {
                result += ref.Valor;
                i = amp + ref.Texto.size();
                decodificada = true;
                break;
            }
        }
        if (decodificada)
            continue;
        if (resto.starts_with("&#x")) {
            const size_t fim = resto.find(';');
            // Without a closing semicolon, all the remaining text is taken as the digits and the
            // loop ends after it.
            const std::string hexa(
                resto.substr(3, fim == std::string_view::npos ? resto.npos : fim - 3));
            // "&#x;" names no character and is dropped.
            if (!hexa.empty())
                AppendUtf8(result, CaractereDaReferencia(hexa));
            i = fim == std::string_view::npos ? texto.size() : amp + fim + 1;
            continue;
        }
        // An ampersand that starts no known reference is kept as it is, and reading goes on with
        // the next character.
        result += '&';
        i = amp + 1;
    }
    return Trim(result);
}

// Positions count from 1 and 0 means not found: "b" in "abcb" searched from 3 gives 4. An empty
// search text or a start outside the text also gives 0.
int PosicaoDesde(const std::string& procurado, const std::string& texto, int inicio) {
    if (procurado.empty() || inicio < 1 || static_cast<size_t>(inicio) > texto.size())
        return 0;
    const size_t found = texto.find(procurado, static_cast<size_t>(inicio - 1));
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

// Time zone -------------------------------------------------------------------------------

std::string FusoHorarioDoSistema() {
    const int minutos = LocalUtcOffsetMinutes();
    // The sign is written separately because whole hours alone can lose it: -30 minutes has hour 0
    // but must give "-00:30".
    const int absoluto = std::abs(minutos);
    return std::string(minutos < 0 ? "-" : "+") + InteiroComZeros(absoluto / 60, 2) + ":" +
           InteiroComZeros(absoluto % 60, 2);
}

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao valor) {
    if (valor != FModoDeteccao)
        FModoDeteccao = valor;
    // The offset text is held in manual mode only; entering that mode with no text takes the
    // system's current offset.
    if (FModoDeteccao != tzManual)
        FTimeZoneStr.clear();
    else if (FTimeZoneStr.empty())
        FTimeZoneStr = FusoHorarioDoSistema();
}

void TTimeZoneConf::SetTimeZoneStr(const std::string& valor) {
    if (valor == FTimeZoneStr)
        return;
    // Outside manual mode the value is dropped without an error, so the mode must be set before
    // the text.
    if (FModoDeteccao != tzManual) {
        FTimeZoneStr.clear();
        return;
    }
    if (Trim(valor).empty()) {
        FTimeZoneStr = FusoHorarioDoSistema();
        return;
    }
    if (valor.size() != 6)
        throw Exception("Tamanho de TimeZone deve ser 6. Ex: -03:00");
    if (valor[0] != '+' && valor[0] != '-')
        throw Exception("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
    if (valor[3] != ':')
        throw Exception("Quarto caractere deve ser \":\". Ex: -03:00");
    // The sign is parsed with the hours. Text that is not a number becomes -99, which fails the
    // range test, so one message covers both cases.
    const int horas = StrToIntDef(valor.substr(0, 3), -99);
    if (horas < -11 || horas > 14)
        throw Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
    const int minutos = StrToIntDef(valor.substr(4, 2), -99);
    if (minutos < 0 || minutos > 59)
        throw Exception("Minuto deve estar entre 0 a 59. Ex: -03:00");
    // Reached after every check has passed, so a refused value leaves the previous offset in
    // place.
    FTimeZoneStr = valor;
}

// Copies the fields directly, since the setters would clear or replace the text depending on the
// current mode.
void TTimeZoneConf::Assign(const TTimeZoneConf& source) {
    FModoDeteccao = source.FModoDeteccao;
    FTimeZoneStr = source.FTimeZoneStr;
}

TTimeZoneConf& ConfiguracaoFusoHorario() {
    // Created on the first call and shared by all callers, so a change here affects every later
    // FusoHorarioPorUF.
    static TTimeZoneConf configuracao;
    return configuracao;
}

std::string FusoHorarioPorUF(const std::string& UF, TDateTime dataHora) {
    const TTimeZoneConf& conf = ConfiguracaoFusoHorario();
    if (conf.ModoDeteccao() == tzSistema)
        return FusoHorarioDoSistema();
    if (conf.ModoDeteccao() == tzManual)
        return conf.TimeZoneStr();
    // From here on state and date decide: for SP, 15 January 2019 gives "-02:00" and 15 January
    // 2020 gives "-03:00".
    const std::string uf = (UF == "90" || UF == "91" || UF.empty()) ? "DF" : UF;
    const bool verao = EhHorarioDeVerao(uf, dataHora);
    if (NaLista(".AM.RR.RO.MT.MS.", uf))
        return verao ? "-03:00" : "-04:00";
    if (NaLista(".AP.PA.MA.PI.TO.GO.CE.RN.PB.PE.AL.SE.BA.MG.ES.RJ.SP.PR.SC.RS.DF.", uf))
        return verao ? "-02:00" : "-03:00";
    if (NaLista(".AC.", uf))
        return "-05:00";
    return "-03:00";
}

bool EhHorarioDeVerao(const std::string& UF, TDateTime dataHora) {
    int ano, mes, dia;
    DecodeDate(dataHora, ano, mes, dia);
    // A season spans two calendar years, so the months before October belong to the one that began
    // the year before: January 2019 is tested against the 2018 season.
    const int anoInicio = mes >= 10 ? ano : ano - 1;
    if (anoInicio > UltimoAnoComInicioDeVerao)
        return false;
    if (UF.empty() ||
        std::string(".MT.MS.GO.MG.ES.RJ.SP.PR.SC.RS.DF.").find(UF) == std::string::npos)
        return false;
    // Both limits are midnights and both are included, so the last day counts as summer time just
    // at its very first instant.
    return InicioHorarioDeVerao(anoInicio) <= dataHora &&
           FimHorarioDeVerao(anoInicio + 1) >= dataHora;
}

TDateTime InicioHorarioDeVerao(int ano) {
    return TerceiroDomingoDoMes(ano, 10);
}

// The first seven days of a month hold exactly one Sunday, which DayOfWeek numbers 1; 14 days
// later is the third. October 2017 began on a Sunday, so the result is the 15th.
TDateTime TerceiroDomingoDoMes(int ano, int mes) {
    for (int dia = 1; dia <= 7; ++dia) {
        const TDateTime data = EncodeDate(ano, mes, dia);
        if (DayOfWeek(data) == 1)
            return data + 14;
    }
    return 0;
}

TDateTime FimHorarioDeVerao(int ano) {
    TDateTime fim = TerceiroDomingoDoMes(ano, 2);
    // Carnival is a Tuesday, so two days earlier is its Sunday. In 2015 that was 15 February, also
    // the third Sunday, and the end moves to the 22nd.
    if (DataDoCarnaval(ano) - 2 == fim)
        fim += 7;
    return fim;
}

TDateTime DataDoCarnaval(int ano) {
    // Easter is a Sunday, and 47 days before it is the Tuesday of Carnival.
    return DataDaPascoa(ano) - 47;
}

// Counts d + e days on from 22 March. For 2015, a = 1, b = 3 and c = 6 give d = 13 and e = 1; the
// sum 14 is above 9, so the date is 14 - 9 = 5 April.
TDateTime DataDaPascoa(int ano) {
    const int a = ano % 19;
    const int b = ano % 4;
    const int c = ano % 7;
    const int d = (19 * a + 24) % 30;
    const int e = (2 * b + 4 * c + 6 * d + 5) % 7;
    // 22 + 9 is 31, the last day of March; a larger sum falls in April, where 22 - 31 leaves the
    // -9.
    if (d + e <= 9)
        return EncodeDate(ano, 3, 22 + d + e);
    return EncodeDate(ano, 4, d + e - 9);
}
