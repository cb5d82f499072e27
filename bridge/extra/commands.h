#ifndef OMBRIX_BRIDGE_EXTRA_COMMANDS_H
#define OMBRIX_BRIDGE_EXTRA_COMMANDS_H

#include <napi.h>

// The companion commands of the second module file. Each checks its
// arguments, resolves the database path, calls the core and turns the result
// into a script value, as the fourteen do.
namespace ombrix::bridge {

Napi::Value RemoveEntry(const Napi::CallbackInfo& info);
Napi::Value RenameEntry(const Napi::CallbackInfo& info);
Napi::Value ChangePassphrase(const Napi::CallbackInfo& info);
Napi::Value EntryHistory(const Napi::CallbackInfo& info);

}  // namespace ombrix::bridge

#endif
