/*
 * Produces the version attribute text and the fuel description, sets a new document's starting
 * values, and loads a TNFe from XML text by running a TNFeR over it.
 */
#include "nfNFe.h"

#include "nfNFeR.h"

#include "platform/FormatSettings.h"
#include "platform/Win1252.h"

#include <array>

std::string TInfNFe::VersaoStr() const {
    // Invariant settings keep the decimal separator independent of the locale; a version never set
    // gives 2.00 through Versao().
    return "versao=\"" + FormatFloat("#0.00", Versao(), TFormatSettings::Invariant()) + "\"";
}

std::string TveicProd::CombDescricao() const {
    static constexpr std::array<const char*, 18> Descricoes = {
        "01 - ALCOOL",
        "02 - GASOLINA",
        "03 - DIESEL",
        "04 - GASOGENIO",
        "05 - GAS METANO",
        "06 - ELETRICO/FONTE INTERNA",
        "07 - ELETRICO/FONTE EXTERNA",
        "08 - GASOL/GAS NATURAL COMBUSTIVEL",
        "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
        "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
        "11 - VIDE/CAMPO/OBSERVACAO",
        "12 - ALCOOL/GAS NATURAL VEICULAR",
        "13 - GASOLINA/GAS NATURAL VEICULAR",
        "14 - DIESEL/GAS NATURAL VEICULAR",
        "15 - GAS NATURAL VEICULAR",
        "16 - ALCOOL/GASOLINA",
        "17 - GASOLINA/ALCOOL/GAS NATURAL",
        "18 - GASOLINA/ELETRICO"};
    const int codigo = StrToIntDef(tpComb, 0);
    // The position is the code minus 1: "02" gives index 1, while non-numeric text becomes 0 and
    // fails this test.
    if (codigo >= 1 && codigo <= 18)
        return Descricoes[static_cast<size_t>(codigo - 1)];
    return tpComb;
}

TNFe::TNFe() {
    infNFe.SetVersao(0);
    Emit.EnderEmit.xPais = "BRASIL";
    Dest.EnderDest.xPais = "BRASIL";
    Emit.EnderEmit.cPais = 1058;
    Dest.EnderDest.cPais = 1058;
}

void TNFe::SetXMLString(const std::string& AValue) {
    TNFeR leitor(*this);
    // The text must be set before LerXml runs, and the reader gets UTF-8 either way.
    leitor.Leitor().SetArquivo(IsValidUtf8(AValue) ? AValue : Win1252ToUtf8(AValue));
    leitor.LerXml();
}
