// The document loading road: any text handed to the document list either loads or raises one
// of the system's errors.

#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    // One component for every input, its list emptied first, as the printing road uses it.
    static TIpeNFe componente;
    TNotasFiscais& notas = componente.NotasFiscais();
    notas.Clear();
    try {
        notas.LoadFromString(texto);
        for (int i = 0; i < notas.Count(); ++i) {
            const NotaFiscal& nota = notas.Items(i);
            (void)nota.NumID();
            (void)nota.cStat();
            (void)nota.XMLOriginal().size();
        }
    } catch (const Exception&) {
    }
    // Nothing of this input outlives it, so the leak check does not run for every input.
    notas.Clear();
    return 0;
}
