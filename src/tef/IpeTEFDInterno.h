#pragma once

// Exchange-file helpers shared by the sources of the TEF core; not part of its interface.

#include <string>

namespace IpeTEFDInterno {

// Control characters spelled out as their names ("[CR]", "[LF]") for the log.
std::string TraduzirNaoImprimiveis(const std::string& Texto);

// Writes bytes to a file in the exchange area, optionally synced to disk and readable by the
// owner only. Throws EIpeTEFDArquivo when the file cannot be written whole.
void GravarBytes(const std::string& NomeArquivo, const std::string& Bytes, bool Acrescentar,
                 bool DoFlushToDisk, bool SomenteDono);

} // namespace IpeTEFDInterno
