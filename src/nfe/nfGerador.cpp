/*
 * Builds an XML text by appending to one string in call order, with no tree behind it, so opening
 * and closing a group are two separate calls that the caller must balance. A field of the wrong
 * length adds an alert to a list and is written all the same.
 */
#include "nfGerador.h"

#include "platform/StrUtils.h"

namespace {

// Escapes the characters that cannot stand in XML text.
std::string EscaparXML(const std::string& texto) {
    std::string result;
    result.reserve(texto.size());
    // One pass over the source, so the ampersands that the replacements bring in are not escaped
    // again.
    for (char c : texto) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace

void TGerador::wGrupo(const std::string& TAG, const std::string& /*ID*/, bool /*Identar*/) {
    ArquivoFormatoXML += "<" + TAG + ">";
}

void TGerador::wCampo(TpcnTipoCampo /*Tipo*/, const std::string& ID, const std::string& TAG,
                      int min, int max, int ocorrencias, const std::string& valor,
                      const std::string& Descricao) {
    const int tamanho = Utf8Length(valor);
    // Comes before the length check, so an optional field left empty raises no alert even when min
    // is above 0.
    if (valor.empty() && ocorrencias == 0)
        return;
    if (tamanho < min || tamanho > max)
        wAlerta(ID, TAG, Descricao,
                tamanho < min ? "Tamanho menor que o mínimo permitido"
                              : "Tamanho maior que o máximo permitido");
    if (valor.empty() && TagVaziaNoFormatoResumido)
        ArquivoFormatoXML += "<" + TAG + "/>";
    else
        ArquivoFormatoXML += "<" + TAG + ">" + EscaparXML(valor) + "</" + TAG + ">";
}

void TGerador::wTexto(const std::string& Texto) {
    ArquivoFormatoXML += Texto;
}

void TGerador::wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                       const std::string& Alerta) {
    ListaDeAlertas.push_back(ID + "-" + TAG + "-" + Descricao + ": " + Alerta);
}
