#pragma once

// The exception family of the document stack, and the signature test of an XML text.

#include "platform/Exceptions.h"

#include <string>

class EIpeDFeException : public Exception {
public:
    using Exception::Exception;
    static EIpeDFeException Create(const std::string& message) { return EIpeDFeException(message); }
    static EIpeDFeException CreateDef(const std::string& message) {
        return EIpeDFeException(message);
    }
    std::string ClassName() const override { return "EIpeDFeException"; }
};

class EIpeDFeExceptionNoPrivateKey : public EIpeDFeException {
public:
    using EIpeDFeException::EIpeDFeException;
    std::string ClassName() const override { return "EIpeDFeExceptionNoPrivateKey"; }
};

class EIpeNFeException : public EIpeDFeException {
public:
    using EIpeDFeException::EIpeDFeException;
    std::string ClassName() const override { return "EIpeNFeException"; }
};

// True when the lower-cased text holds "<signature" anywhere ("<ds:Signature" does not count).
bool XMLEstaAssinado(const std::string& AXML);
