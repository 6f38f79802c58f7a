/*
 * Checks a document number in two steps: the text is stripped of separators, then handed to the
 * rule for its kind, and CNPJ is the one kind that has a rule. Validar drives this and leaves its
 * outcome in the message text, where empty means accepted. The CNPJ rule runs the owned calculator
 * twice, the second pass including the digit found by the first. Kind and options must be set
 * before Validar, which strips the text again so that changes made after SetDocumento still count.
 */
#include "IpeValidador.h"

#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

#include <array>

namespace {

// Indexed by TIpeValTipoDocto, so the entries must keep the order of that enumeration.
constexpr std::array<const char*, 14> NomesTipoDocto = {"CPF",
                                                        "CNPJ",
                                                        "UF",
                                                        "Inscrição Estadual",
                                                        "Número de Cheque",
                                                        "PIS",
                                                        "CEP",
                                                        "Número de Cartão",
                                                        "SUFRAMA",
                                                        "GTIN",
                                                        "Renavam",
                                                        "E-Mail",
                                                        "Carteira Nacional de Habilitação",
                                                        "Prefixo do Código GTIN"};

// The name of a kind, for the messages; a value outside the enumeration is refused.
const char* NomeDoTipo(TIpeValTipoDocto tipo) {
    if (tipo >= NomesTipoDocto.size())
        throw Exception("Tipo de documento informado inválido!");
    return NomesTipoDocto[tipo];
}

// True for empty text as well, so the caller has to check the length itself.
bool SoDigitos(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// MultiplicadorAtual 0 lies outside the range 2 to 9, which makes Calcular start at
// MultiplicadorInicial.
void TIpeCalcDigito::CalculoPadrao() {
    MultiplicadorInicial = 2;
    MultiplicadorFinal = 9;
    MultiplicadorAtual = 0;
    FormulaDigito = frModulo11;
}

// Weights are applied from the last character back to the first. For 112223330001 with the default
// weights the sum is 102, 102 % 11 is 3 and the digit is 11 - 3 = 8.
void TIpeCalcDigito::Calcular() {
    SomaDigitos = 0;
    DigitoFinal = 0;
    ModuloFinal = 0;
    const bool crescente = MultiplicadorInicial <= MultiplicadorFinal;
    const int menor = crescente ? MultiplicadorInicial : MultiplicadorFinal;
    const int maior = crescente ? MultiplicadorFinal : MultiplicadorInicial;
    int multiplicador = (MultiplicadorAtual >= menor && MultiplicadorAtual <= maior)
                            ? MultiplicadorAtual
                            : MultiplicadorInicial;
    for (auto c = Documento.rbegin(); c != Documento.rend(); ++c) {
        // A character that is not a digit adds nothing but still uses up a weight, so the digits
        // before it keep their positions.
        const int digito = (*c >= '0' && *c <= '9') ? *c - '0' : 0;
        int produto = digito * multiplicador;
        // The two digits of a large product are added together: 14 counts as 1 + 4 = 5.
        if (FormulaDigito == frModulo10 && produto > 9)
            produto = produto / 10 + produto % 10;
        SomaDigitos += produto;
        // Past the last weight the cycle restarts at MultiplicadorInicial; a range of 2 to 9
        // counts up, one of 9 to 2 counts down.
        if (crescente) {
            ++multiplicador;
            if (multiplicador > MultiplicadorFinal)
                multiplicador = MultiplicadorInicial;
        } else {
            --multiplicador;
            if (multiplicador < MultiplicadorFinal)
                multiplicador = MultiplicadorInicial;
        }
    }
    switch (FormulaDigito) {
    case frModulo11:
        ModuloFinal = SomaDigitos % 11;
        // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become
        // 0.
        DigitoFinal = ModuloFinal >= 2 ? 11 - ModuloFinal : 0;
        break;
    case frModulo10PIS:
        ModuloFinal = SomaDigitos % 11;
        DigitoFinal = 11 - ModuloFinal;
        if (DigitoFinal >= 10)
            DigitoFinal = 0;
        break;
    case frModulo10:
        ModuloFinal = SomaDigitos % 10;
        DigitoFinal = 10 - ModuloFinal;
        if (DigitoFinal == 10)
            DigitoFinal = 0;
        break;
    }
}

TIpeValidador::TIpeValidador() : fsModulo(std::make_unique<TIpeCalcDigito>()) {}

std::string TIpeValidador::LimparDocumento() const {
    // An e-mail address keeps its dots, hyphens and letter case, which the path below would
    // change.
    if (TipoDocto == docEmail)
        return Trim(fsDocumento);
    std::string limpo;
    for (char c : fsDocumento)
        if (IgnorarChar.find(c) == std::string::npos)
            limpo += c;
    return Trim(UpperCase(limpo));
}

void TIpeValidador::SetDocumento(const std::string& value) {
    if (value == fsDocumento)
        return;
    fsDocumento = value;
    // A new text voids the earlier result: until Validar runs, MsgErro says that it was not
    // called.
    fsMsgErro = "Função Validar não foi chamada";
    DigitoCalculado.clear();
    fsDocto = LimparDocumento();
}

bool TIpeValidador::Validar() {
    fsMsgErro.clear();
    fsDocto = LimparDocumento();
    DigitoCalculado.clear();
    if (fsDocto.empty()) {
        if (PermiteVazio)
            return true;
        fsMsgErro = std::string(NomeDoTipo(TipoDocto)) + " não pode ser vazio.";
    }
    if (fsMsgErro.empty()) {
        switch (TipoDocto) {
        case docCNPJ:
            ValidarCNPJ();
            break;
        default:
            // Called for its check alone: a kind outside the enumeration throws here even when
            // RaiseExcept is false.
            NomeDoTipo(TipoDocto);
            // The system validates no other kind; they are accepted as given.
            break;
        }
    }
    if (fsMsgErro.empty())
        return true;
    // The callback runs before the exception is thrown, so it gets the message in either mode.
    if (OnMsgErro)
        OnMsgErro(fsMsgErro);
    if (RaiseExcept)
        throw Exception(fsMsgErro);
    return false;
}

void TIpeValidador::ValidarCNPJ() {
    if (AjustarTamanho)
        fsDocto = PadLeft(fsDocto, 14, '0');
    if (fsDocto.size() != 14 || !SoDigitos(fsDocto)) {
        fsMsgErro = "CNPJ deve ter 14 dígitos. (Apenas números)";
        return;
    }
    // Fourteen zeros have a weighted sum of 0 and so the check digits 00; the comparison below
    // would accept them.
    if (fsDocto == std::string(14, '0')) {
        fsMsgErro = "CNPJ inválido.";
        return;
    }
    TIpeCalcDigito& modulo = *fsModulo;
    modulo.CalculoPadrao();
    modulo.Documento = fsDocto.substr(0, 12);
    modulo.Calcular();
    const int primeiro = modulo.DigitoFinal;
    // The second digit also covers the first: 1122233300018 sums to 120, 120 % 11 is 10 and the
    // digit is 1, so the full number ends in 81.
    modulo.Documento = fsDocto.substr(0, 12) + std::to_string(primeiro);
    modulo.Calcular();
    const int segundo = modulo.DigitoFinal;
    DigitoCalculado = std::to_string(primeiro) + std::to_string(segundo);
    if (primeiro != fsDocto[12] - '0' || segundo != fsDocto[13] - '0') {
        fsMsgErro = "CNPJ inválido.";
        if (ExibeDigitoCorreto)
            fsMsgErro += ".. Digito calculado: " + DigitoCalculado;
    }
}

std::string ValidarDocumento(TIpeValTipoDocto tipo, const std::string& documento,
                             const std::string& complemento) {
    // A new validator for each call, so no message or option carries over from an earlier check.
    TIpeValidador validador;
    validador.RaiseExcept = false;
    validador.PermiteVazio = false;
    validador.TipoDocto = tipo;
    validador.SetDocumento(documento);
    validador.Complemento = complemento;
    return validador.Validar() ? std::string() : validador.MsgErro();
}
