/*
 * Detects a signature by case-insensitive text search, without parsing the XML.
 */
#include "nfe/IpeDFeException.h"

#include "platform/StrUtils.h"

bool XMLEstaAssinado(const std::string& AXML) {
    return LowerCase(AXML).find("<signature") != std::string::npos;
}
