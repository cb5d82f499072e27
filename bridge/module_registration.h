#ifndef OMBRIX_BRIDGE_MODULE_REGISTRATION_H
#define OMBRIX_BRIDGE_MODULE_REGISTRATION_H

#include <napi.h>

#include "module_lifetime.h"

// Registers a module file with the host under `modname` when the shared
// object is loaded, with `init` (Napi::Object (Napi::Env, Napi::Object)) as
// its entry. Registering from a constructor lets the file export no symbol
// at all (bridge/exports.map). Used once, at namespace scope, in each module
// file: __FILE__ then names that file. The entry may meet an environment
// that is being torn down (a worker terminated while it loads the module):
// no exception leaves it, and the loading fails in the script instead.
#define OMBRIX_BRIDGE_REGISTER_MODULE(modname, init)                     \
  namespace {                                                           \
  napi_value register_module(napi_env env, napi_value exports) {        \
    ombrix::bridge::keep_module_loaded();                               \
    try {                                                               \
      return init(Napi::Env(env), Napi::Object(env, exports));          \
    } catch (const Napi::Error& error) {                                \
      ombrix::bridge::rethrow_quietly(error);                           \
    } catch (...) {                                                     \
      napi_throw_error(env, nullptr, "The module could not be set up"); \
    }                                                                   \
    return nullptr;                                                     \
  }                                                                     \
  napi_module module_record = {                                         \
      1,                /* nm_version */                                \
      0,                /* nm_flags */                                  \
      __FILE__,         /* nm_filename */                               \
      register_module,  /* nm_register_func */                          \
      modname,          /* nm_modname */                                \
      nullptr,          /* nm_priv */                                   \
      {nullptr, nullptr, nullptr, nullptr},                             \
  };                                                                    \
  __attribute__((constructor)) void register_module_with_host() {       \
    napi_module_register(&module_record);                               \
  }                                                                     \
  }

#endif
