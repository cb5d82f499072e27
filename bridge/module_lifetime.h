#ifndef OMBRIX_BRIDGE_MODULE_LIFETIME_H
#define OMBRIX_BRIDGE_MODULE_LIFETIME_H

#include <napi.h>

namespace ombrix_bridge {

// Keeps the module file that holds this code loaded until the process ends.
// The host unloads a module when the last environment that loaded it (a
// worker thread's) goes, but the engine frees that environment's strings
// after that, calling the finalisers of the strings that keep a buffer of
// ours: their code must still be there (bench/findings.md). Idempotent.
void keep_module_loaded() noexcept;

// Hands `error` to the script as its exception. Where the host can no
// longer take one (its environment is being torn down), nothing happens:
// there is no script left to tell, and throwing on would end the process.
void rethrow_quietly(const Napi::Error& error) noexcept;

}  // namespace ombrix_bridge

#endif
