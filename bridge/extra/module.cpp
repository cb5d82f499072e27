// Entry of the companion module (ombrixbridge_extra.node): registers
// "bridge_extra" with the host when the shared object is loaded, and installs
// the companion commands on the exports object. The main module keeps
// exactly its fourteen commands; these come beside it, from the same core.
#include <napi.h>

#include "calling_convention.h"
#include "command_table.h"
#include "module_registration.h"

namespace ombrix_bridge {

namespace {

const CommandEntry kCommands[] = {OMBRIX_BRIDGE_EXTRA_COMMANDS(OMBRIX_BRIDGE_COMMAND_ENTRY)};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return install_commands(env, exports, kCommands);
}

}  // namespace

}  // namespace ombrix_bridge

OMBRIX_BRIDGE_REGISTER_MODULE("bridge_extra", ombrix_bridge::Init)
