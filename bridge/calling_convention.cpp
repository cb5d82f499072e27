#include "calling_convention.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <sodium.h>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "module_lifetime.h"
#include "ombrix/failure.h"
#include "paths.h"

namespace ombrix_bridge {

namespace {

const char* const kInternalCode = ombrix_core::failure_code(ombrix_core::FailureKind::kInternal);

bool has_type(const Napi::Value& value, ArgumentType type) {
  switch (type) {
    case ArgumentType::kString:
      return value.IsString();
    case ArgumentType::kNumber:
      return value.IsNumber();
  }
  return false;
}

bool is_ascii(const char* bytes, size_t size) {
  unsigned char high_bits = 0;
  for (size_t i = 0; i < size; ++i) high_bits |= static_cast<unsigned char>(bytes[i]);
  return high_bits < 0x80;
}

// The host's external one-byte strings keep a buffer of ours instead of
// copying it (bench/findings.md). Node.js offers them from 20.4 on
// (experimental before Node-API 10), so they are looked up by name: the
// module still loads in a host without them, which then copies.
using ExternalLatin1 = napi_status (*)(napi_env, char*, size_t, napi_finalize, void*,
                                       napi_value*, bool*);

void* host_function(const char* name) {
#ifdef _WIN32
  // Node-API lives in the executable that hosts Node.js (node.exe, or a
  // renamed one such as Electron's).
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

ExternalLatin1 external_latin1() {
  static const ExternalLatin1 function =
      reinterpret_cast<ExternalLatin1>(host_function("node_api_create_external_string_latin1"));
  return function;
}

// Below this size a copy costs less than the host's bookkeeping for an
// external string; above the upper bound the host refuses strings anyway
// and the copy reports it.
constexpr size_t kExternalFrom = 64 * 1024;
constexpr size_t kExternalUpTo = size_t{1} << 28;

// Whether the host can keep a one-byte string of `size` characters in a
// buffer of ours.
bool keeps_external(size_t size) {
  return external_latin1() != nullptr && size >= kExternalFrom && size <= kExternalUpTo;
}

// Hands `owner`, which holds the `size` characters at `chars`, to the host
// as a one-byte string; `release` frees the owner when the host no longer
// needs it. Only where keeps_external(size).
template <typename Owner>
Napi::Value external_string(Napi::Env env, std::unique_ptr<Owner> owner, char* chars,
                            size_t size, napi_finalize release) {
  napi_value result = nullptr;
  bool copied = false;
  // The host owns the buffer from the call on, also when it copies it (it
  // then releases it at once).
  const napi_status status =
      external_latin1()(env, chars, size, release, owner.release(), &result, &copied);
  NAPI_THROW_IF_FAILED(env, status, Napi::Value());
  return Napi::Value(env, result);
}

Napi::Value latin1_string(Napi::Env env, const char* chars, size_t size) {
  napi_value result = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_create_string_latin1(env, chars, size, &result), Napi::Value());
  return Napi::Value(env, result);
}

void release_chars(napi_env, void*, void* hint) { delete[] static_cast<char*>(hint); }

template <typename String>
void release_wiped_text(napi_env, void*, void* hint) {
  String* text = static_cast<String*>(hint);
  ombrix_core::wipe(*text);
  delete text;
}

// The copy of a string argument into `bytes`, for both kinds of strings.
template <typename String>
String copy_argument(const Napi::CallbackInfo& info, size_t index, size_t spare_bytes) {
  // Texts of plain ASCII (Base64, most documents) are copied in one pass,
  // without the host's measuring walk (bench/findings.md).
  const Napi::Value value = info[index];
  size_t units = 0;
  String bytes;
  if (napi_get_value_string_utf16(info.Env(), value, nullptr, 0, &units) == napi_ok) {
    bytes.reserve(units + 1 + spare_bytes);
    bytes.resize(units + 1);
    size_t copied = 0;
    // The copy stops before a character that does not fit, so `units` ASCII
    // bytes mean that every UTF-16 unit came through as one byte.
    if (napi_get_value_string_utf8(info.Env(), value, &bytes[0], bytes.size(), &copied) ==
            napi_ok &&
        copied == units && is_ascii(bytes.data(), copied)) {
      bytes.resize(copied);
      return bytes;
    }
    // Measured, then copied whole into the same kind of buffer.
    size_t length = 0;
    if (napi_get_value_string_utf8(info.Env(), value, nullptr, 0, &length) == napi_ok) {
      ombrix_core::wipe(bytes);
      bytes.clear();
      bytes.reserve(length + 1 + spare_bytes);
      bytes.resize(length + 1);
      if (napi_get_value_string_utf8(info.Env(), value, &bytes[0], bytes.size(), &copied) ==
          napi_ok) {
        bytes.resize(copied);
        return bytes;
      }
    }
  }
  // Not a string: the host's conversion raises its own error.
  value.As<Napi::String>().Utf8Value();
  return String();
}

template <typename String>
Napi::Value text_result_of(Napi::Env env, String bytes) {
  const char* end = static_cast<const char*>(std::memchr(bytes.data(), '\0', bytes.size()));
  const size_t size = end == nullptr ? bytes.size() : static_cast<size_t>(end - bytes.data());
  if (!keeps_external(size) || !is_ascii(bytes.data(), size)) {
    Napi::Value result = is_ascii(bytes.data(), size)
                             ? latin1_string(env, bytes.data(), size)
                             : Napi::String::New(env, bytes.data(), size);
    ombrix_core::wipe(bytes);
    return result;
  }
  std::unique_ptr<String> owner(new String(std::move(bytes)));
  char* chars = &(*owner)[0];
  return external_string(env, std::move(owner), chars, size, release_wiped_text<String>);
}

void throw_type_error(const Napi::CallbackInfo& info, const char* message) {
  Napi::TypeError::New(info.Env(), message).ThrowAsJavaScriptException();
}

// Throws a script Error with `message` and `code`. It runs inside the
// guard's handlers, so it uses the plain host call, which never throws in
// C++: a failure to make the error object (no memory left) must not end the
// host process.
void throw_error(const Napi::CallbackInfo& info, const char* message, const char* code) noexcept {
  napi_throw_error(info.Env(), code, message);
}

}  // namespace

bool arguments_match(const Napi::CallbackInfo& info, const Signature& signature) {
  if (info.Length() != signature.count) {
    throw_type_error(info, signature.count_message);
    return false;
  }
  for (size_t i = 0; i < signature.checks.size(); ++i) {
    const ArgumentCheck& check = signature.checks[i];
    if (!has_type(info[i], check.type)) {
      throw_type_error(info, check.message);
      return false;
    }
  }
  return true;
}

std::string string_argument(const Napi::CallbackInfo& info, size_t index, size_t spare_bytes) {
  return copy_argument<std::string>(info, index, spare_bytes);
}

std::string path_argument(const Napi::CallbackInfo& info) {
  return ombrix_controller::get_database_path(string_argument(info, 0));
}

ombrix_core::SecretString secret_argument(const Napi::CallbackInfo& info, size_t index,
                                     size_t spare_bytes) {
  return copy_argument<ombrix_core::SecretString>(info, index, spare_bytes);
}

Napi::Value text_result(Napi::Env env, std::string bytes) {
  return text_result_of(env, std::move(bytes));
}

Napi::Value text_result(Napi::Env env, ombrix_core::SecretString bytes) {
  return text_result_of(env, std::move(bytes));
}

Napi::Value ascii_result(Napi::Env env, std::unique_ptr<char[]> chars, size_t size) {
  if (!keeps_external(size)) return latin1_string(env, chars.get(), size);
  char* data = chars.get();
  return external_string(env, std::move(chars), data, size, release_chars);
}

Napi::Value run_guarded(Command command, const Napi::CallbackInfo& info) {
  return run_guarded([&] { return command(info); }, info);
}

namespace {

// Wipes the traces of a call once its frames are gone, however it ended.
struct CallTracesWiper {
  ~CallTracesWiper() { ombrix_core::wipe_call_traces(); }
};

}  // namespace

Napi::Value run_guarded(const std::function<Napi::Value()>& work, const Napi::CallbackInfo& info) {
  const CallTracesWiper wiper;
  try {
    return work();
  } catch (const Napi::Error& error) {
    rethrow_quietly(error);
  } catch (const ombrix_core::Failure& failure) {
    throw_error(info, failure.what(), ombrix_core::failure_code(failure.kind()));
  } catch (const std::bad_alloc&) {
    throw_error(info, "Not enough memory to run the command",
                ombrix_core::failure_code(ombrix_core::FailureKind::kOutOfMemory));
  } catch (const std::exception& error) {
    throw_error(info, error.what(), kInternalCode);
  } catch (...) {
    throw_error(info, "Unexpected internal failure", kInternalCode);
  }
  return info.Env().Undefined();
}

}  // namespace ombrix_bridge
