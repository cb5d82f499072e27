// Entry of the vault module (ombrixbridge_vault.node): registers
// "bridge_vault" with the host when the shared object is loaded and installs
// open(), which unlocks a database once and answers a vault object, and
// generatePassphrase(), which needs no vault.
#include <napi.h>

#include "calling_convention.h"
#include "native_vault.h"
#include "passphrase.h"
#include "string_pieces.h"

namespace ombrix::bridge {

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  remember_substring(env);
  NativeVault::define(env);
  exports.Set("open", Napi::Function::New(env, NativeVault::open, "open"));
  exports.Set("generatePassphrase",
              Napi::Function::New(env, GeneratePassphrase, "generatePassphrase"));
  return exports;
}

napi_value Register(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, Init);
}

napi_module bridge_vault_module = {
    1,               // nm_version
    0,               // nm_flags
    __FILE__,        // nm_filename
    Register,        // nm_register_func
    "bridge_vault",  // nm_modname
    nullptr,         // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

__attribute__((constructor)) void register_bridge_vault_module() {
  napi_module_register(&bridge_vault_module);
}

}  // namespace

}  // namespace ombrix::bridge
