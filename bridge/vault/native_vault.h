#ifndef OMBRIX_BRIDGE_VAULT_NATIVE_VAULT_H
#define OMBRIX_BRIDGE_VAULT_NATIVE_VAULT_H

#include <napi.h>

#include <memory>

#include "ombrix/service/vault.h"

namespace ombrix_bridge {

// The script object of one open vault (lib/vault.js wraps it): each method
// checks its arguments, calls the core's vault and turns the answer into a
// script value. The vault, and with it the key, goes when the object is
// collected, or at once on lock().
class NativeVault : public Napi::ObjectWrap<NativeVault> {
 public:
  // Defines the class and keeps its constructor in the module's instance data.
  static void define(Napi::Env env);
  // open(name, passphrase, create, secretProperties, lockAfterMs).
  static Napi::Value open(const Napi::CallbackInfo& info);

  explicit NativeVault(const Napi::CallbackInfo& info);

 private:
  ombrix_service::Vault& vault(const Napi::CallbackInfo& info);

  Napi::Value Lock(const Napi::CallbackInfo& info);
  Napi::Value IsLocked(const Napi::CallbackInfo& info);
  Napi::Value IdleRemainingMs(const Napi::CallbackInfo& info);
  Napi::Value List(const Napi::CallbackInfo& info);
  Napi::Value Search(const Napi::CallbackInfo& info);
  Napi::Value Get(const Napi::CallbackInfo& info);
  Napi::Value Create(const Napi::CallbackInfo& info);
  Napi::Value Update(const Napi::CallbackInfo& info);
  Napi::Value CreateMany(const Napi::CallbackInfo& info);
  Napi::Value Remove(const Napi::CallbackInfo& info);
  Napi::Value Rename(const Napi::CallbackInfo& info);
  Napi::Value History(const Napi::CallbackInfo& info);
  Napi::Value Merge(const Napi::CallbackInfo& info);
  Napi::Value ChangePassphrase(const Napi::CallbackInfo& info);
  Napi::Value Totp(const Napi::CallbackInfo& info);
  Napi::Value Audit(const Napi::CallbackInfo& info);

  std::unique_ptr<ombrix_service::Vault> vault_;
};

}  // namespace ombrix_bridge

#endif
