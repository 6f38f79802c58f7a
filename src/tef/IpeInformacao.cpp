/*
 * Converts a field's text, fValor, to and from integers, amounts with implied decimals, dates and
 * times. Getters return 0 for text they cannot convert, and setters store an empty text for 0, so
 * empty and zero read alike. The date and time getters drop everything but digits and cut fixed
 * positions, matching the layouts their setters write.
 */
#include "IpeInformacao.h"

#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <cmath>

namespace {

double PotenciaDez(int Digitos) {
    return std::pow(10.0, Digitos);
}

// Inicio counts from 1. A part that is not a number becomes -1, which no date or time accepts, so
// the whole value is refused.
int ParteNumerica(const std::string& Digitos, int Inicio, int Tamanho) {
    return StrToIntDef(Copy(Digitos, Inicio, Tamanho), -1);
}

TDateTime DataOuZero(int Ano, int Mes, int Dia) {
    TDateTime resultado = 0;
    return TryEncodeDate(Ano, Mes, Dia, resultado) ? resultado : 0;
}

// Midnight and an invalid time both return 0; Valida tells them apart.
TDateTime HoraOuZero(int Hora, int Minuto, int Segundo, bool& Valida) {
    TDateTime resultado = 0;
    Valida = TryEncodeTime(Hora, Minuto, Segundo, 0, resultado);
    return Valida ? resultado : 0;
}

TDateTime DataHoraOuZero(int Ano, int Mes, int Dia, int Hora, int Minuto, int Segundo) {
    const TDateTime data = DataOuZero(Ano, Mes, Dia);
    bool horaValida = false;
    const TDateTime hora = HoraOuZero(Hora, Minuto, Segundo, horaValida);
    // One bad half discards both, so a bad time never passes as midnight of a good date.
    if (data == 0 || !horaValida) {
        return 0;
    }
    return data + hora;
}

} // namespace

int TIpeInformacao::AsInteger() const {
    return StrToIntDef(Trim(fValor), 0);
}

void TIpeInformacao::SetAsInteger(int Valor) {
    fValor = Valor == 0 ? "" : IntToStr(Valor);
}

double TIpeInformacao::AsFloat() const {
    // Separators are removed wherever they stand; only fFloatDecimalDigits sets the scale. With 2
    // digits, "1.234,56" gives 1234.56 and "12,5" gives 1.25.
    const std::string texto = StringReplaceAll(StringReplaceAll(Trim(fValor), ",", ""), ".", "");
    int64_t inteiro = 0;
    if (!TryStrToInt64(texto, inteiro)) {
        return 0;
    }
    return static_cast<double>(inteiro) / PotenciaDez(fFloatDecimalDigits);
}

void TIpeInformacao::SetAsFloat(double Valor) {
    // Rounded, not truncated: 0.29 * 100 falls just below 29 in binary.
    const auto inteiro =
        static_cast<int64_t>(std::llround(Valor * PotenciaDez(fFloatDecimalDigits)));
    if (inteiro == 0) {
        fValor.clear();
        return;
    }
    const std::string digitos = IntToStr(inteiro < 0 ? -inteiro : inteiro);
    // Leaves at least one digit before the implied decimals: with 2 digits, 0.05 becomes "005" and
    // -0.05 becomes "-005".
    const int largura = std::max<int>(fFloatDecimalDigits + 1, static_cast<int>(digitos.size()));
    fValor = (inteiro < 0 ? "-" : "") + PadLeft(digitos, largura, '0');
}

TDateTime TIpeInformacao::AsDate() const {
    // "25/12/2024" becomes "25122024": day, month, then year.
    const std::string d = OnlyDigits(fValor);
    return DataOuZero(ParteNumerica(d, 5, 4), ParteNumerica(d, 3, 2), ParteNumerica(d, 1, 2));
}

void TIpeInformacao::SetAsDate(TDateTime Valor) {
    fValor = Valor == 0 ? "" : FormatDateTime("ddmmyyyy", Valor);
}

TDateTime TIpeInformacao::AsTime() const {
    const std::string d = OnlyDigits(fValor);
    bool valida = false;
    return HoraOuZero(ParteNumerica(d, 1, 2), ParteNumerica(d, 3, 2), ParteNumerica(d, 5, 2),
                      valida);
}

void TIpeInformacao::SetAsTime(TDateTime Valor) {
    fValor = Valor == 0 ? "" : FormatDateTime("hhnnss", Valor);
}

TDateTime TIpeInformacao::AsTimeStamp() const {
    const std::string d = OnlyDigits(fValor);
    // The text carries no year, so the clock supplies the current one.
    return DataHoraOuZero(YearOf(Now()), ParteNumerica(d, 3, 2), ParteNumerica(d, 1, 2),
                          ParteNumerica(d, 5, 2), ParteNumerica(d, 7, 2), ParteNumerica(d, 9, 2));
}

void TIpeInformacao::SetAsTimeStamp(TDateTime Valor) {
    fValor = Valor == 0 ? "" : FormatDateTime("ddmmhhnnss", Valor);
}

TDateTime TIpeInformacao::AsTimeStampSQL() const {
    // Year first here: "2024-03-05 14:30:00" is read as "20240305143000".
    const std::string d = OnlyDigits(fValor);
    return DataHoraOuZero(ParteNumerica(d, 1, 4), ParteNumerica(d, 5, 2), ParteNumerica(d, 7, 2),
                          ParteNumerica(d, 9, 2), ParteNumerica(d, 11, 2), ParteNumerica(d, 13, 2));
}

void TIpeInformacao::SetAsTimeStampSQL(TDateTime Valor) {
    fValor = Valor == 0 ? "" : FormatDateTime("yyyymmddhhnnss", Valor);
}
