/*
 * Declares a file-exchange driver with no members beyond its constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDPetroCard : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDPetroCard(TIpeTEFD* AOwner);
};
