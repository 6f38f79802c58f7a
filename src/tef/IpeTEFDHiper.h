/*
 * Declares a TIpeTEFDClassTXT descendant that adds just a constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDHiper : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDHiper(TIpeTEFD* AOwner);
};
