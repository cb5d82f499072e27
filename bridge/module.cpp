// Module entry: registers "bridge" with the host when the shared object is
// loaded, and installs the fourteen commands on the exports object.
#include <napi.h>

#include "calling_convention.h"
#include "command_table.h"
#include "module_registration.h"
#include "string_pieces.h"

namespace ombrix_bridge {

namespace {

const CommandEntry kCommands[] = {OMBRIX_BRIDGE_MAIN_COMMANDS(OMBRIX_BRIDGE_COMMAND_ENTRY)};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  remember_substring(env);
  return install_commands(env, exports, kCommands);
}

}  // namespace

}  // namespace ombrix_bridge

OMBRIX_BRIDGE_REGISTER_MODULE("bridge", ombrix_bridge::Init)
