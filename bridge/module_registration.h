#ifndef OMBRIX_BRIDGE_MODULE_REGISTRATION_H
#define OMBRIX_BRIDGE_MODULE_REGISTRATION_H

#include <napi.h>

// Registers a module file with the host under `modname` when the shared
// object is loaded, with `init` (Napi::Object (Napi::Env, Napi::Object)) as
// its entry. Registering from a constructor lets the file export no symbol
// at all (bridge/exports.map). Used once, at namespace scope, in each module
// file: __FILE__ then names that file.
#define OMBRIX_BRIDGE_REGISTER_MODULE(modname, init)                     \
  namespace {                                                           \
  napi_value register_module(napi_env env, napi_value exports) {        \
    return Napi::RegisterModule(env, exports, init);                    \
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
