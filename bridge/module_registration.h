#ifndef OMBRIX_BRIDGE_MODULE_REGISTRATION_H
#define OMBRIX_BRIDGE_MODULE_REGISTRATION_H

#include <napi.h>

#include "module_lifetime.h"

// Defines the module file's entry with `init` (Napi::Object (Napi::Env,
// Napi::Object)): the two symbols by which a Node-API host finds a module,
// the only ones the file exports (bridge/exports.map). The host finds them
// on every load, also when the file stays loaded from an earlier one
// (keep_module_loaded). The entry may meet an environment that is being
// torn down (a worker terminated while it loads the module): no exception
// leaves it, and the loading fails in the script instead. Used once, at
// global scope, in each module file.
#define OMBRIX_BRIDGE_REGISTER_MODULE(init)                                    \
  extern "C" NAPI_MODULE_EXPORT int32_t NODE_API_MODULE_GET_API_VERSION(void) { \
    return NAPI_VERSION;                                                      \
  }                                                                           \
  extern "C" NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(           \
      napi_env env, napi_value exports) {                                     \
    ombrix::bridge::keep_module_loaded();                                     \
    try {                                                                     \
      return init(Napi::Env(env), Napi::Object(env, exports));                \
    } catch (const Napi::Error& error) {                                      \
      ombrix::bridge::rethrow_quietly(error);                                 \
    } catch (...) {                                                           \
      napi_throw_error(env, nullptr, "The module could not be set up");       \
    }                                                                         \
    return nullptr;                                                           \
  }

#endif
