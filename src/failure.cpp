/*
 * Turns a failure kind into its code through one generated case per listed kind; other values get
 * kInternal's code.
 */
#include "ombrix/failure.h"

namespace ombrix_core {

const char* failure_code(FailureKind kind) noexcept {
  switch (kind) {
#define OMBRIX_FAILURE_KIND_CASE(name, code) \
  case FailureKind::name:                   \
    return code;
    OMBRIX_FAILURE_KINDS(OMBRIX_FAILURE_KIND_CASE)
#undef OMBRIX_FAILURE_KIND_CASE
  }
  return failure_code(FailureKind::kInternal);
}

}  // namespace ombrix_core
