/*
 * A validator holds the document text, its stripped form and the last message, and owns the
 * calculator that works out check digits. Callers set the kind and the options, give the text and
 * call Validar; ValidarDocumento wraps these steps for a single check.
 */
#pragma once

// Brazilian document-number validator (the CNPJ rule is the one this system uses) and its
// weighted-sum check-digit calculator.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The values index a table of names in the implementation, so order and count must match it.
enum TIpeValTipoDocto : uint8_t {
    docCPF,
    docCNPJ,
    docUF,
    docInscEst,
    docNumCheque,
    docPIS,
    docCEP,
    docCartaoCredito,
    docSuframa,
    docGTIN,
    docRenavam,
    docEmail,
    docCNH,
    docPrefixoGTIN
};

enum TIpeCalcDigFormula : uint8_t { frModulo11, frModulo10PIS, frModulo10 };

using TIpeValidadorMsg = std::function<void(const std::string& Mensagem)>;

class TIpeCalcDigito {
public:
    int MultiplicadorInicial = 2;
    int MultiplicadorFinal = 9;
    // Weight for the last character; a value outside the range, such as 0, means
    // MultiplicadorInicial.
    int MultiplicadorAtual = 0;
    TIpeCalcDigFormula FormulaDigito = frModulo11;
    std::string Documento;
    int DigitoFinal = 0;
    int SomaDigitos = 0;
    int ModuloFinal = 0;

    void CalculoPadrao();
    void Calcular();
};

class TIpeValidador {
public:
    TIpeValidador();

    std::string IgnorarChar = "./-";
    std::string Complemento;
    bool RaiseExcept = false;
    TIpeValidadorMsg OnMsgErro;
    TIpeValTipoDocto TipoDocto = docCPF;
    bool PermiteVazio = false;
    // Pads a short CNPJ with leading zeros to 14 digits before it is checked.
    bool AjustarTamanho = false;
    // Adds the calculated digits to the message when the check digits differ.
    bool ExibeDigitoCorreto = false;
    std::string DigitoCalculado;

    const std::string& Documento() const { return fsDocumento; }
    void SetDocumento(const std::string& value);
    const std::string& DoctoValidado() const { return fsDocto; }
    const std::string& MsgErro() const { return fsMsgErro; }
    TIpeCalcDigito& Modulo() { return *fsModulo; }

    bool Validar();

private:
    std::string LimparDocumento() const;
    void ValidarCNPJ();

    std::string fsDocumento;
    std::string fsDocto;
    std::string fsMsgErro;
    std::unique_ptr<TIpeCalcDigito> fsModulo;
};

// Empty text when `documento` is a valid document of `tipo`, else the validator's message.
std::string ValidarDocumento(TIpeValTipoDocto tipo, const std::string& documento,
                             const std::string& complemento = "");
