#pragma once

// Helpers of the scripted client libraries of the tests (each built as a shared library of
// its own, so these stay inline).
#include <cstdlib>
#include <string>

namespace RoteiroBiblioteca {

// A script text with its escapes resolved: "\n" becomes QuebraDeLinha, "\xHH" that byte.
inline std::string Desescapar(const std::string& Texto, const std::string& QuebraDeLinha) {
    std::string r;
    for (size_t i = 0; i < Texto.size(); ++i) {
        if (Texto[i] == '\\' && i + 1 < Texto.size() && Texto[i + 1] == 'n') {
            r += QuebraDeLinha;
            ++i;
        } else if (Texto[i] == '\\' && i + 3 < Texto.size() && Texto[i + 1] == 'x') {
            r += static_cast<char>(std::strtol(Texto.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            r += Texto[i];
        }
    }
    return r;
}

// An argument as recorded: "<null>" for a null pointer.
inline std::string T(const char* Texto) {
    return Texto == nullptr ? "<null>" : Texto;
}

} // namespace RoteiroBiblioteca
