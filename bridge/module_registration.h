#ifndef OMBRIX_BRIDGE_MODULE_REGISTRATION_H
#define OMBRIX_BRIDGE_MODULE_REGISTRATION_H

#include <napi.h>

#include "module_lifetime.h"

// Registers a module file with the host under `modname` when the shared
// object is loaded, with `init` (Napi::Object (Napi::Env, Napi::Object)) as
// its entry: a module record of version 1, registered from a constructor.
// A file that stays loaded (keep_module_loaded) runs its constructor only
// once, so the same entry is also exported under the two symbols by which
// a Node-API host finds a module that registered nothing: the next
// environment to load the file (another worker) finds it there. They are
// the only symbols the file exports (bridge/exports.map). The entry may
// meet an environment that is being torn down (a worker terminated while
// it loads the module): no exception leaves it, and the loading fails in
// the script instead. Used once, at global scope, in each module file:
// __FILE__ then names that file.
#define OMBRIX_BRIDGE_REGISTER_MODULE(modname, init)                          \
  extern "C" NAPI_MODULE_EXPORT int32_t NODE_API_MODULE_GET_API_VERSION(void) { \
    return NAPI_VERSION;                                                      \
  }                                                                           \
  extern "C" NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(           \
      napi_env env, napi_value exports) {                                     \
    ombrix_bridge::keep_module_loaded();                                     \
    try {                                                                     \
      return init(Napi::Env(env), Napi::Object(env, exports));                \
    } catch (const Napi::Error& error) {                                      \
      ombrix_bridge::rethrow_quietly(error);                                 \
    } catch (...) {                                                           \
      napi_throw_error(env, nullptr, "The module could not be set up");       \
    }                                                                         \
    return nullptr;                                                           \
  }                                                                           \
  namespace {                                                                 \
  napi_module module_record = {                                               \
      1,                       /* nm_version */                               \
      0,                       /* nm_flags */                                 \
      __FILE__,                /* nm_filename */                              \
      NAPI_MODULE_INITIALIZER, /* nm_register_func */                         \
      modname,                 /* nm_modname */                               \
      nullptr,                 /* nm_priv */                                  \
      {nullptr, nullptr, nullptr, nullptr},                                   \
  };                                                                          \
  __attribute__((constructor)) void register_module_with_host() {             \
    napi_module_register(&module_record);                                     \
  }                                                                           \
  }

#endif
