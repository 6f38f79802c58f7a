/*
 * Declares a file-exchange driver whose constructor is its only addition.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDDial : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDDial(TIpeTEFD* AOwner);
};
