#pragma once

// The services tables built into the library, by resource name.

#include <string>

// The INI text of the built-in table named `resourceName` ("IpeNFeServicos", letter case
// ignored); empty text for a name the library does not carry.
std::string LerRecursoServicos(const std::string& resourceName);
