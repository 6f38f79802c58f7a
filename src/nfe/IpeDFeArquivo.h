#pragma once

// Writing a document file without ever leaving it half written.

#include <string>

// Writes the bytes into a file of a unique name beside the target, flushes it to the disk,
// renames it over the target and flushes the folder: until the rename the earlier file stays
// whole, after it the new one is complete. EInOutError when a step fails (the unique file is
// removed then).
void GravarArquivoSemPerda(const std::string& arquivo, const std::string& bytes);

// Called with the name of each step of GravarArquivoSemPerda ("criado", "gravando" after each
// block of bytes, "sincronizado", "renomeado"), so that a test can stop the process there.
using TPassoGravacao = void (*)(const char* passo);
void SetPassoGravacao(TPassoGravacao passo); // nullptr: no calls
