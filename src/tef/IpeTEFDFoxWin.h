/*
 * Declares a TIpeTEFDClassTXT driver with its own constructor only.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDFoxWin : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDFoxWin(TIpeTEFD* AOwner);
};
