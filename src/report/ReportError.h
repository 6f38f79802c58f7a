#pragma once

#include "platform/Exceptions.h"

// A template that does not parse, a printer that does not exist, an output that fails.
class EReportError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EReportError"; }
};
