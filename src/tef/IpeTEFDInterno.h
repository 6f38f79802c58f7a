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

// Replaces a file whole: the bytes go to a new file of a unique name beside it, synced, which
// is then renamed over it, and the folder is synced, so that a crash leaves either the old
// content or the new one. Readable by the owner only. Throws EIpeTEFDArquivo.
void GravarBytesInteiro(const std::string& NomeArquivo, const std::string& Bytes);

// Called with the temporary file's name halfway through each whole write (tests that stop
// a process inside the write); nullptr for none.
using TGanchoGravacaoInteira = void (*)(const std::string& Temporario);
void DefinirGanchoGravacaoInteira(TGanchoGravacaoInteira Gancho);

} // namespace IpeTEFDInterno
