// Entry of the companion module (ombrixbridge_extra.node): registers
// "bridge_extra" with the host when the shared object is loaded, and installs
// the companion commands on the exports object. The main module keeps
// exactly its fourteen commands; these come beside it, from the same core.
#include <napi.h>

#include "calling_convention.h"
#include "command_table.h"

namespace ombrix::bridge {

namespace {

const CommandEntry kCommands[] = {OMBRIX_BRIDGE_EXTRA_COMMANDS(OMBRIX_BRIDGE_COMMAND_ENTRY)};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return install_commands(env, exports, kCommands);
}

napi_value Register(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, Init);
}

napi_module bridge_extra_module = {
    1,               // nm_version
    0,               // nm_flags
    __FILE__,        // nm_filename
    Register,        // nm_register_func
    "bridge_extra",  // nm_modname
    nullptr,         // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

__attribute__((constructor)) void register_bridge_extra_module() {
  napi_module_register(&bridge_extra_module);
}

}  // namespace

}  // namespace ombrix::bridge
