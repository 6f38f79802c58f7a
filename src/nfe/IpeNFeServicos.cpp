#include "nfe/IpeNFeServicos.h"

#include "platform/StrUtils.h"

// Written at build time from the published NFC-e addresses (GerarServicos.cmake).
extern const char* const IpeNFeServicosIni;

std::string LerRecursoServicos(const std::string& resourceName) {
    if (SameText(resourceName, "IpeNFeServicos")) {
        return IpeNFeServicosIni;
    }
    return {};
}
