// Entry of the vault module (ombrixbridge_vault.node): registers
// "bridge_vault" with the host when the shared object is loaded and installs
// open(), which unlocks a database once and answers a vault object, and
// generatePassphrase(), which needs no vault.
#include <napi.h>

#include "calling_convention.h"
#include "module_registration.h"
#include "native_vault.h"
#include "passphrase.h"
#include "string_pieces.h"

namespace ombrix_bridge {

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  remember_substring(env);
  NativeVault::define(env);
  exports.Set("open", Napi::Function::New(env, NativeVault::open, "open"));
  exports.Set("generatePassphrase",
              Napi::Function::New(env, GeneratePassphrase, "generatePassphrase"));
  return exports;
}

}  // namespace

}  // namespace ombrix_bridge

OMBRIX_BRIDGE_REGISTER_MODULE("bridge_vault", ombrix_bridge::Init)
