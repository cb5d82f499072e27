#include "ombrix/errors.h"

#include <cstdarg>
#include <cstdio>

std::string compile_error_template(const char* message_template, ...) {
  // A fixed stack buffer keeps formatting allocation-free; vsnprintf cuts
  // longer output and always terminates it.
  char message_buffer[8192];
  message_buffer[0] = '\0';

  va_list args;
  va_start(args, message_template);
  std::vsnprintf(message_buffer, sizeof(message_buffer), message_template, args);
  va_end(args);

  return std::string(message_buffer);
}
