#pragma once

// A small XML writer: groups, fields with length checks, raw text, and a list of alerts.

#include <string>
#include <vector>

enum TpcnTipoCampo : unsigned char { tcGerStr, tcGerInt };

class TGerador {
public:
    std::string ArquivoFormatoXML;
    std::vector<std::string> ListaDeAlertas;
    // An empty field is written as <TAG/> instead of <TAG></TAG>.
    bool TagVaziaNoFormatoResumido = true;
    // Group lines written without a line break before them.
    std::vector<std::string> IgnorarTagIdentacao;

    // <TAG>, </TAG> when TAG begins with "/", an empty element when it ends with "/".
    void wGrupo(const std::string& TAG, const std::string& ID = "", bool Identar = true);
    // <TAG>valor</TAG>, with an alert when the value's length lies outside [min, max].
    void wCampo(TpcnTipoCampo Tipo, const std::string& ID, const std::string& TAG, int min, int max,
                int ocorrencias, const std::string& valor, const std::string& Descricao = "");
    void wTexto(const std::string& Texto);
    void wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                 const std::string& Alerta);
};
