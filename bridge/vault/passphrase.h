#ifndef OMBRIX_BRIDGE_VAULT_PASSPHRASE_H
#define OMBRIX_BRIDGE_VAULT_PASSPHRASE_H

#include <napi.h>

namespace ombrix_bridge {

// generatePassphrase(words, separator, capitalize, includeNumber) ->
// { passphrase, bits }; lib/vault-api.js checks the arguments first.
Napi::Value GeneratePassphrase(const Napi::CallbackInfo& info);

}  // namespace ombrix_bridge

#endif
