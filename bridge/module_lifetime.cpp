#include "module_lifetime.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>

namespace ombrix_bridge {

void keep_module_loaded() noexcept {
  static std::atomic<bool> kept{false};
  if (kept.exchange(true)) return;
  // An address inside this module file names it.
  const void* inside = reinterpret_cast<const void*>(&keep_module_loaded);
#ifdef _WIN32
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     static_cast<LPCWSTR>(inside), &module);
#else
  Dl_info info{};
  if (dladdr(inside, &info) == 0 || info.dli_fname == nullptr) return;
  // One more reference that is never given back; RTLD_NODELETE keeps the
  // file mapped even should every reference be closed.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

void rethrow_quietly(const Napi::Error& error) noexcept {
  try {
    error.ThrowAsJavaScriptException();
  } catch (...) {
  }
}

}  // namespace ombrix_bridge
