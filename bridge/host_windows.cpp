// On Windows the module imports Node-API from "node.exe" through delayed
// imports, and this hook hands the loader the running executable instead,
// so that the functions are found in whatever program hosts Node.js: node
// itself, or an application renamed from it (Electron). The hook is set
// before any constructor of the module registers it with the host.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <delayimp.h>

namespace {

FARPROC WINAPI resolve_host(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && info != nullptr && info->szDll != nullptr &&
      lstrcmpiA(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  }
  return nullptr;
}

__attribute__((constructor(101))) void use_host_for_node_api() {
  __pfnDliNotifyHook2 = resolve_host;
}

}  // namespace
