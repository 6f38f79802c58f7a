/*
 * Declares a text-file driver that inherits everything except its constructor.
 */
#pragma once

#include "IpeTEFDClass.h"

class TIpeTEFDGpu : public TIpeTEFDClassTXT {
public:
    explicit TIpeTEFDGpu(TIpeTEFD* AOwner);
};
