// The INI reader: any text is read into sections and keys, every value reads as each type,
// and the text written back reads the same.

#include "platform/Exceptions.h"
#include "platform/IniFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini;
    ini.SetText(texto);
    for (const std::string& secao : ini.ReadSections()) {
        for (const std::string& chave : ini.ReadSection(secao)) {
            (void)ini.ReadString(secao, chave, "");
            (void)ini.ReadInteger(secao, chave, 0);
            (void)ini.ReadBool(secao, chave, false);
            (void)ini.ReadFloat(secao, chave, 0);
        }
    }
    TMemIniFile copia;
    copia.SetText(ini.GetText());
    if (copia.GetText() != ini.GetText())
        std::abort(); // the written text does not read back as itself
    return 0;
}
