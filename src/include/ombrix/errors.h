#ifndef OMBRIX_ERRORS_H
#define OMBRIX_ERRORS_H

#include <string>

// Formats a printf-style template into at most 8191 bytes (longer output is
// cut, and each text argument ends at its first NUL byte). Only the template
// is read as a format; the arguments are data.
std::string compile_error_template(const char* message_template, ...)
    __attribute__((format(printf, 1, 2)));

// Root of the data model's errors (ombrix/data/errors.h). Not a
// std::exception: handlers name the concrete class they answer, which hides
// these fields with its own constant code and message.
class SimpleTemplateException {
 public:
  SimpleTemplateException() = default;

  std::string error_code;
  std::string error_message;
  std::string message_template;
};

#endif
