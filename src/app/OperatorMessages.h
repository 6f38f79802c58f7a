#pragma once

#include "platform/Exceptions.h"

#include <functional>
#include <string>

class QWidget;

// What the operator is told when an entry or a service fails: a Portuguese text saying what is
// wrong and what to do. The technical detail behind it goes to the error log only.

// A service that could not be reached; its message names the service and its address.
class EServiceUnreachable : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EServiceUnreachable"; }
};

// Refuses the entry of a box: logs the detail, shows the message in an error box and gives the
// box the focus with its text selected.
void RefuseEntry(QWidget& box, const std::string& message, const std::string& detailClass,
                 const std::string& detail);

// "Não foi possível conectar ao <service> em <address>. <consequence> Verifique ..." with what
// to check.
std::string UnreachableMessage(const std::string& service, const std::string& address,
                               const std::string& whatToCheck, const std::string& consequence = "");

// Runs a request to the job service. A failure to reach it is logged and raised again as
// EServiceUnreachable naming the service's address; other errors pass as they are.
std::string CallJobService(const std::function<std::string()>& request);

// The back-end client never raises: its error handler calls this for every failure.
void NoteBackendFailure(const std::string& className);

// Watches the back-end calls of one operator action for a failure to reach the back-end.
class TBackendCalls {
public:
    TBackendCalls();
    bool Unreachable() const;

private:
    int failuresBefore_;
};

// Shows that the back-end could not be reached, naming its address and what did not happen.
void ShowBackendUnreachable(const std::string& consequence);
