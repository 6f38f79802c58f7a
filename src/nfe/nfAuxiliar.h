#pragma once

// State codes, the 44-digit access key, small text helpers, XML character references and the
// UTC offset of a Brazilian state.

#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// State codes -----------------------------------------------------------------------------

// The UF of one of the 27 IBGE state codes, else empty.
std::string CodigoUFParaSigla(int codigo);
// As CodigoUFParaSigla, and 90 and 91 give "DF".
std::string CodigoParaUF(int codigo);
bool ValidarCodigoUF(int codigo);

// Access key ------------------------------------------------------------------------------

// Check digit of the first 43 digits of `chave`; true only when it has exactly 43 digits.
bool GerarDigitoChaveAcesso(int& digito, const std::string& chave);
bool ValidarChaveAcesso(const std::string& chave);
bool ValidarAAMM(const std::string& aamm);
bool ValidarCNPJ(const std::string& cnpj);
std::string ExtrairModeloChaveAcesso(const std::string& chave);
int ExtrairTipoEmissaoChaveAcesso(const std::string& chave);

// Texts -----------------------------------------------------------------------------------

// The last `largura` digits of the value, zero-filled on the left.
std::string InteiroComZeros(int64_t valor, int largura);
// yyyy-mm-ddThh:nn:ss, no fraction and no zone.
std::string DataHoraParaISO(TDateTime valor);
template <typename T> T EscolherPorCondicao(bool condicao, const T& seVerdade, const T& seFalso) {
    return condicao ? seVerdade : seFalso;
}
bool EhNumerico(const std::string& texto);
int64_t HexaParaInteiro(const std::string& hexa); // EConvertError
std::string HexaParaTexto(const std::string& hexa);
// Decodes the character references of one text value, once: the five named ones, &#39; and
// hexadecimal ones (&#x20AC; is one code point, written as UTF-8); other decimal references
// stay as written. The result is trimmed. A hexadecimal reference that is not a number
// raises EConvertError.
std::string DecodificarEntidadesXML(std::string_view texto);
// 1-based position of `procurado` in `texto` at or after `inicio`, 0 when absent.
int PosicaoDesde(const std::string& procurado, const std::string& texto, int inicio);

// Time zone -------------------------------------------------------------------------------

enum TTimeZoneModoDeteccao : uint8_t { tzSistema, tzNF, tzManual };

class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao() const { return FModoDeteccao; }
    void SetModoDeteccao(TTimeZoneModoDeteccao valor);
    const std::string& TimeZoneStr() const { return FTimeZoneStr; }
    // Checks a manual offset ("-03:00") and raises Exception with the reason when it is not one.
    void SetTimeZoneStr(const std::string& valor);
    void Assign(const TTimeZoneConf& source);

private:
    TTimeZoneModoDeteccao FModoDeteccao = tzSistema;
    std::string FTimeZoneStr;
};

// The process-wide configuration that FusoHorarioPorUF follows.
TTimeZoneConf& ConfiguracaoFusoHorario();

// "-03:00": sign, hours, ":", minutes.
std::string FusoHorarioPorUF(const std::string& UF, TDateTime dataHora);
std::string FusoHorarioDoSistema();
// Brazil kept summer time up to the season that ended in February 2019.
bool EhHorarioDeVerao(const std::string& UF, TDateTime dataHora);
TDateTime InicioHorarioDeVerao(int ano);
TDateTime FimHorarioDeVerao(int ano);
TDateTime TerceiroDomingoDoMes(int ano, int mes);
TDateTime DataDoCarnaval(int ano);
TDateTime DataDaPascoa(int ano);
