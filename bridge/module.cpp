// Module entry: registers "bridge" with the host when the shared object is
// loaded, and installs the fourteen commands on the exports object.
#include <napi.h>

#include "calling_convention.h"
#include "command_table.h"
#include "string_pieces.h"

namespace ombrix::bridge {

namespace {

const CommandEntry kCommands[] = {OMBRIX_BRIDGE_MAIN_COMMANDS(OMBRIX_BRIDGE_COMMAND_ENTRY)};

}  // namespace

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  remember_substring(env);
  return install_commands(env, exports, kCommands);
}

}  // namespace ombrix::bridge

namespace {

napi_value Register(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, ombrix::bridge::Init);
}

napi_module bridge_module = {
    1,         // nm_version
    0,         // nm_flags
    __FILE__,  // nm_filename
    Register,  // nm_register_func
    "bridge",  // nm_modname
    nullptr,   // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

__attribute__((constructor)) void register_bridge_module() {
  napi_module_register(&bridge_module);
}

}  // namespace
