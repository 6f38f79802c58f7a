/*
 * Declares a text-file driver that changes nothing but construction.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDDisc : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDDisc(TIpeTEFD* AOwner);
};
