#ifndef OMBRIX_BRIDGE_COMMAND_TABLE_H
#define OMBRIX_BRIDGE_COMMAND_TABLE_H

#include <napi.h>

#include "calling_convention.h"

// Every script command, once: X(script name, C++ function), grouped by the
// module file that installs it. The order within a group is the order of
// installation, which is part of that module's interface; lib/commands.json
// and lib/extra-commands.json name the same commands in the same order, and
// a test holds them to the installed modules. Each command checks its
// arguments, resolves the database path, calls the core and turns the
// result into a script value.

// ombrixbridge.node (bridge/module.cpp, bridge/commands.cpp): the fourteen.
#define OMBRIX_BRIDGE_MAIN_COMMANDS(X)          \
  X("createDB", CreateDB)                       \
  X("databaseExists", DatabaseExists)           \
  X("fetchEntries", FetchEntries)               \
  X("fetchEntry", FetchEntry)                   \
  X("createEntry", CreateEntry)                 \
  X("editEntry", EditEntry)                     \
  X("checkKey", CheckKey)                       \
  X("generatePassword", GeneratePassword)       \
  X("fetchSalt", FetchSalt)                     \
  X("fetchEncrypted", FetchEncrypted)           \
  X("mergeDb", MergeDb)                         \
  X("createDbFromRemote", CreateDbFromRemote)   \
  X("writeData", WriteData)                     \
  X("readData", ReadData)

// ombrixbridge_extra.node (bridge/extra/module.cpp, bridge/extra/commands.cpp):
// the companions, beside the fourteen.
#define OMBRIX_BRIDGE_EXTRA_COMMANDS(X)         \
  X("removeEntry", RemoveEntry)                 \
  X("renameEntry", RenameEntry)                 \
  X("changePassphrase", ChangePassphrase)       \
  X("entryHistory", EntryHistory)

// One table entry: the script name and the guarded function. A module file
// builds its table as { OMBRIX_BRIDGE_MAIN_COMMANDS(OMBRIX_BRIDGE_COMMAND_ENTRY) }.
#define OMBRIX_BRIDGE_COMMAND_ENTRY(name, function) {name, guarded<function>},

namespace ombrix_bridge {

#define OMBRIX_BRIDGE_DECLARE_COMMAND(name, function) \
  Napi::Value function(const Napi::CallbackInfo& info);
OMBRIX_BRIDGE_MAIN_COMMANDS(OMBRIX_BRIDGE_DECLARE_COMMAND)
OMBRIX_BRIDGE_EXTRA_COMMANDS(OMBRIX_BRIDGE_DECLARE_COMMAND)
#undef OMBRIX_BRIDGE_DECLARE_COMMAND

}  // namespace ombrix_bridge

#endif
