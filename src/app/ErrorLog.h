#pragma once

#include <exception>
#include <filesystem>
#include <string>

class QWidget;

// "VestaError.log" in the host's folder.
std::filesystem::path ErrorLogFileName();

// Appends one record to the error log. Raises EInOutError when the file cannot be opened;
// a failure while writing the lines is swallowed.
void SaveLogError(const std::string& ADescription, const std::string& ATypeError,
                  const std::string& AModule, const std::string& ANomeObj);

// Error handler in the shape of an application-wide one: logs the error with the caption of
// Sender's window and the name of its focused control, then shows it to the operator.
// Messages holding "deadlock" are neither logged nor shown.
void MostraErro(QWidget* Sender, const std::exception& E);

// The class name logged for an exception: ours report it, others are "Exception".
std::string ExceptionClassName(const std::exception& E);
