// The report engine's template reader: any text gives a template or raises the report error.

#include "platform/Exceptions.h"
#include "report/ReportError.h"
#include "report/ReportTemplate.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    try {
        (void)TReportTemplate::Parse(texto, QStringLiteral("/nonexistent"));
    } catch (const Exception&) {
    }
    return 0;
}
