/*
 * Declares a file-exchange driver set up wholly by its constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDGoodCard : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDGoodCard(TIpeTEFD* AOwner);
};
