#pragma once

#include <stdexcept>
#include <string>

// Base of every error the system raises: carries one message shown to the operator as is.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
    virtual std::string ClassName() const { return "Exception"; }
};

// A text that does not convert to the number, date or value asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EConvertError"; }
};

// A file that cannot be opened, read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInOutError"; }
};
