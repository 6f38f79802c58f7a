/*
 * Declares a TIpeTEFDClassTXT variant that differs only by its constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDCrediShop : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDCrediShop(TIpeTEFD* AOwner);
};
