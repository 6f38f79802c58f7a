// The job service's answers and configuration: the answer of the document jobs and the
// configuration models, read from any text.

#include "models/ClassesDFe.h"
#include "models/Jobs.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <class T> void Ler(const std::string& texto) {
    try {
        const auto modelo = JsonToObject<T>(texto);
        (void)modelo->ToJsonString();
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    Ler<TDFeBasicResponse>(texto);
    Ler<TJobs>(texto);
    Ler<TDFe>(texto);
    Ler<TTEF>(texto);
    return 0;
}
