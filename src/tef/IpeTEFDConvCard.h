/*
 * Declares a text-file driver that adds only its constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDConvCard : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDConvCard(TIpeTEFD* AOwner);
};
