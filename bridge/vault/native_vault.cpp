/*
 * Wraps an ombrix_service::Vault in a script object, so that a database is unlocked once by open
 * and later calls such as get or create reach it without the passphrase being passed again. define
 * must run first in each environment, because open makes its objects from the class kept in that
 * environment's instance data. The script methods do their work inside run_guarded: they convert
 * their arguments, reach the vault through vault(), and turn its answer into a script value.
 * Unsuitable arguments end a call with a Napi::TypeError thrown by the helpers at the top.
 */
#include "native_vault.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calling_convention.h"
#include "instance_data.h"
#include "paths.h"
#include "string_pieces.h"

namespace ombrix_bridge {

namespace {

[[noreturn]] void type_error(const Napi::CallbackInfo& info, const std::string& message) {
  throw Napi::TypeError::New(info.Env(), message);
}

// The count must match exactly, so an optional value still has to be passed, as null or undefined
// where the method accepts that.
void check_count(const Napi::CallbackInfo& info, size_t count, const char* method) {
  if (info.Length() != count) {
    type_error(info, std::string(method) + " takes " + std::to_string(count) + " arguments");
  }
}

// The type is tested before the conversion, so a number or an object is refused rather than turned
// into text. The word in what names the argument in the message, as in "query must be a string".
std::string text(const Napi::CallbackInfo& info, size_t index, const char* what) {
  if (!info[index].IsString()) type_error(info, std::string(what) + " must be a string");
  return string_argument(info, index);
}

// Same test as text(), but the value goes straight into a SecretString and never passes through a
// plain std::string in this function.
ombrix_core::SecretString secret_text(const Napi::CallbackInfo& info, size_t index, const char* what) {
  if (!info[index].IsString()) type_error(info, std::string(what) + " must be a string");
  return secret_argument(info, index);
}

// A passphrase as a string or as the UTF-8 bytes of a Uint8Array, which the
// caller may wipe afterwards.
ombrix_core::SecretString passphrase(const Napi::CallbackInfo& info, size_t index, const char* what) {
  const Napi::Value value = info[index];
  // Only this element type is taken as bytes; a Node.js Buffer passes because it is a Uint8Array,
  // while a Uint16Array falls through to the type error below.
  if (value.IsTypedArray() &&
      value.As<Napi::TypedArray>().TypedArrayType() == napi_uint8_array) {
    const Napi::Uint8Array bytes = value.As<Napi::Uint8Array>();
    // The length comes from the array and not from a terminating zero, and Data() already points
    // at the start of the view, even when it covers just part of a larger buffer.
    return ombrix_core::SecretString(reinterpret_cast<const char*>(bytes.Data()), bytes.ByteLength());
  }
  if (!value.IsString()) {
    type_error(info, std::string(what) + " must be a string or a Uint8Array");
  }
  return secret_argument(info, index);
}

// A time in milliseconds since the epoch: a finite number of at least 0,
// its fraction dropped.
double time_ms(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsNumber()) type_error(info, "at must be a number");
  const double at = info[index].As<Napi::Number>().DoubleValue();
  // Written as !(at >= 0) so that NaN, for which every comparison is false, is refused too. The
  // upper bound is 2^53: below it a double holds each whole number exactly, and the callers' casts
  // to 64-bit integers, signed or unsigned, stay in range. For example 1500.9 becomes 1500, and -1
  // is refused.
  if (!(at >= 0) || !std::isfinite(at) || at >= 9007199254740992.0) {
    type_error(info, "at must be a finite number of milliseconds of at least 0");
  }
  return std::floor(at);
}

}  // namespace

void NativeVault::define(Napi::Env env) {
  Napi::Function constructor = DefineClass(
      env, "NativeVault",
      {
          InstanceMethod<&NativeVault::Lock>("lock"),
          InstanceMethod<&NativeVault::IsLocked>("isLocked"),
          InstanceMethod<&NativeVault::IdleRemainingMs>("idleRemainingMs"),
          InstanceMethod<&NativeVault::List>("list"),
          InstanceMethod<&NativeVault::Search>("search"),
          InstanceMethod<&NativeVault::Get>("get"),
          InstanceMethod<&NativeVault::Create>("create"),
          InstanceMethod<&NativeVault::Update>("update"),
          InstanceMethod<&NativeVault::CreateMany>("createMany"),
          InstanceMethod<&NativeVault::Remove>("remove"),
          InstanceMethod<&NativeVault::Rename>("rename"),
          InstanceMethod<&NativeVault::History>("history"),
          InstanceMethod<&NativeVault::Merge>("merge"),
          InstanceMethod<&NativeVault::ChangePassphrase>("changePassphrase"),
          InstanceMethod<&NativeVault::Totp>("totp"),
          InstanceMethod<&NativeVault::Audit>("audit"),
      });
  // The persistent reference keeps the class from being collected while no vault object exists. It
  // is stored per environment because a script value of one environment cannot be used in another.
  instance_data(env).vault_class = Napi::Persistent(constructor);
}

// Leaves vault_ empty; open fills it in afterwards. A script can reach this constructor through an
// object's constructor property, which is why vault() tests for an empty pointer.
NativeVault::NativeVault(const Napi::CallbackInfo& info) : Napi::ObjectWrap<NativeVault>(info) {}

Napi::Value NativeVault::open(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 5, "open");
        // The name is turned into a path before the passphrase is read, so a refused name ends the
        // call without a secret having been copied out.
        const std::string path = ombrix_controller::get_database_path(text(info, 0, "name"));
        const ombrix_core::SecretString secret = passphrase(info, 1, "passphrase");
        if (!info[2].IsBoolean()) type_error(info, "create must be a boolean");
        if (!info[3].IsArray()) type_error(info, "secretProperties must be an array of strings");
        if (!info[4].IsNumber()) type_error(info, "lockAfterMs must be a number");
        ombrix_service::VaultOptions options;
        options.create = info[2].As<Napi::Boolean>().Value();
        const Napi::Array names = info[3].As<Napi::Array>();
        // Drops whatever the options start with, so the list holds just the caller's names and an
        // empty array gives an empty list.
        options.secret_properties.clear();
        for (uint32_t i = 0; i < names.Length(); ++i) {
          const Napi::Value name = names.Get(i);
          if (!name.IsString()) type_error(info, "secretProperties must be an array of strings");
          options.secret_properties.push_back(name.As<Napi::String>().Utf8Value());
        }
        const double lock_after = info[4].As<Napi::Number>().DoubleValue();
        // The negated comparison refuses NaN along with negative numbers, and infinity is refused
        // by the second test. Zero is accepted and handed on as it is.
        if (!(lock_after >= 0) || !std::isfinite(lock_after)) {
          type_error(info, "lockAfterMs must be a finite number of at least 0");
        }
        // The cast drops the fraction: 2500.7 becomes 2500.
        options.lock_after_ms = static_cast<uint64_t>(lock_after);

        // The vault is made before its script object, so when the constructor throws, for
        // instance, no half-made object exists. Only after New has run the wrapper's constructor
        // can Unwrap find the instance that takes ownership.
        auto vault = std::make_unique<ombrix_service::Vault>(path, secret, std::move(options));
        Napi::Object object = instance_data(info.Env()).vault_class.New({});
        Unwrap(object)->vault_ = std::move(vault);
        return object;
      },
      info);
}

// Every method gets its vault here, so an object made without open() ends in a TypeError instead
// of a null dereference. It tests only that a vault is present, not whether it is locked.
ombrix_service::Vault& NativeVault::vault(const Napi::CallbackInfo& info) {
  if (!vault_) type_error(info, "This vault object was not made by open()");
  return *vault_;
}

Napi::Value NativeVault::Lock(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        // The wrapper keeps its Vault after locking, so isLocked can still be asked on the same
        // object.
        vault(info).lock();
        return info.Env().Undefined();
      },
      info);
}

Napi::Value NativeVault::IsLocked(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value { return Napi::Boolean::New(info.Env(), vault(info).is_locked()); },
      info);
}

Napi::Value NativeVault::IdleRemainingMs(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        const int64_t remaining = vault(info).idle_remaining_ms();
        // The largest int64_t stands for no limit and becomes Infinity in the script. A plain
        // conversion would round it to 2^63, which looks like an ordinary number of milliseconds.
        return Napi::Number::New(info.Env(), remaining == std::numeric_limits<int64_t>::max()
                                                 ? std::numeric_limits<double>::infinity()
                                                 : static_cast<double>(remaining));
      },
      info);
}

Napi::Value NativeVault::List(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 0, "list");
        return text_result(info.Env(), vault(info).list());
      },
      info);
}

Napi::Value NativeVault::Search(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "search");
        return text_result(info.Env(), vault(info).search(text(info, 0, "query")));
      },
      info);
}

Napi::Value NativeVault::Get(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "get");
        return text_result(info.Env(), vault(info).get(text(info, 0, "name")));
      },
      info);
}

Napi::Value NativeVault::Create(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 2, "create");
        const std::string name = text(info, 0, "name");
        // The vault is looked up before the properties are converted, since C++17 evaluates the
        // object of a member call before its arguments. On an object without a vault, that error
        // therefore comes first.
        return text_result(info.Env(),
                           vault(info).create(name, secret_text(info, 1, "properties")));
      },
      info);
}

Napi::Value NativeVault::Update(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 2, "update");
        const std::string name = text(info, 0, "name");
        return text_result(info.Env(),
                           vault(info).update(name, secret_text(info, 1, "properties")));
      },
      info);
}

Napi::Value NativeVault::CreateMany(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "createMany");
        // The entries arrive as one string in a single call, and the script gets back the count
        // that create_many reports.
        const size_t count = vault(info).create_many(secret_text(info, 0, "entries"));
        return Napi::Number::New(info.Env(), static_cast<double>(count));
      },
      info);
}

Napi::Value NativeVault::Remove(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "remove");
        vault(info).remove(text(info, 0, "name"));
        return info.Env().Undefined();
      },
      info);
}

Napi::Value NativeVault::Rename(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 2, "rename");
        const std::string from = text(info, 0, "from");
        return text_result(info.Env(), vault(info).rename(from, text(info, 1, "to")));
      },
      info);
}

Napi::Value NativeVault::History(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "history");
        return text_result(info.Env(), vault(info).history(text(info, 0, "name")));
      },
      info);
}

Napi::Value NativeVault::Merge(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 3, "merge");
        const std::string salt = text(info, 0, "salt");
        if (!info[1].IsString()) type_error(info, "content must be a string");
        // Reads the script string piece by piece instead of copying it whole. It refers to the
        // string of this call, so it must not outlive it.
        const StringPieces content(info.Env(), info[1]);
        std::optional<ombrix_core::SecretString> remote;
        // Null and undefined both mean that no separate passphrase is given. An empty string is
        // different: it is passed on as a passphrase of length zero.
        if (!info[2].IsNull() && !info[2].IsUndefined()) {
          remote = passphrase(info, 2, "remotePassphrase");
        }
        // The string_view points into remote, which therefore has to stay alive until merge
        // returns.
        const bool pending = vault(info).merge(
            salt, content, remote ? std::optional<std::string_view>(*remote) : std::nullopt);
        return Napi::Boolean::New(info.Env(), pending);
      },
      info);
}

Napi::Value NativeVault::ChangePassphrase(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 2, "changePassphrase");
        // Both passphrases are read and type-checked before the vault is touched, so a wrong type
        // in the second leaves everything as it was. Each may be a string or a Uint8Array,
        // independently of the other.
        const ombrix_core::SecretString current = passphrase(info, 0, "current");
        const ombrix_core::SecretString next = passphrase(info, 1, "next");
        vault(info).change_passphrase(current, next);
        return info.Env().Undefined();
      },
      info);
}

Napi::Value NativeVault::Totp(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 2, "totp");
        const std::string name = text(info, 0, "name");
        // The caller supplies the time, so the code depends on the argument and not on a clock
        // read here.
        const double at = time_ms(info, 1);
        const ombrix_service::TotpCode code = vault(info).totp(name, static_cast<uint64_t>(at));
        Napi::Object result = Napi::Object::New(info.Env());
        // Handed over as a string, because a one-time code may begin with zeros that a number
        // would lose.
        result.Set("code", Napi::String::New(info.Env(), code.code));
        result.Set("period", Napi::Number::New(info.Env(), code.period));
        result.Set("expiresInMs",
                   Napi::Number::New(info.Env(), static_cast<double>(code.expires_in_ms)));
        return result;
      },
      info);
}

Napi::Value NativeVault::Audit(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        check_count(info, 1, "audit");
        const double at = time_ms(info, 0);
        // The signed cast cannot change the value, as time_ms has already limited it to whole
        // numbers from 0 to below 2^53.
        return text_result(info.Env(), vault(info).audit(static_cast<int64_t>(at)));
      },
      info);
}

}  // namespace ombrix_bridge
