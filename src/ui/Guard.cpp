/*
 * Runs a handler and shows what it throws as an error box, so the exception stops here.
 */
#include "ui/Guard.h"

#include "platform/Exceptions.h"
#include "ui/Dialogs.h"

#include <exception>

std::string ExceptionMessage(std::exception_ptr error) {
    // Rethrowing gives the stored exception its type back, so the catch clauses can sort it; the
    // pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Erro desconhecido";
    }
}

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        const std::string message = ExceptionMessage(std::current_exception());
        try {
            Dialogs().ShowError(message);
        } catch (...) {
            // The error box itself failed; nothing may reach Qt's event loop.
        }
    }
}
