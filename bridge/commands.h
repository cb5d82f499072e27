#ifndef OMBRIX_BRIDGE_COMMANDS_H
#define OMBRIX_BRIDGE_COMMANDS_H

#include <napi.h>

// The fourteen script commands. Each checks its arguments, resolves the
// database path, calls the core and turns the result into a script value.
namespace ombrix::bridge {

Napi::Value CreateDB(const Napi::CallbackInfo& info);
Napi::Value DatabaseExists(const Napi::CallbackInfo& info);
Napi::Value FetchEntries(const Napi::CallbackInfo& info);
Napi::Value FetchEntry(const Napi::CallbackInfo& info);
Napi::Value CreateEntry(const Napi::CallbackInfo& info);
Napi::Value EditEntry(const Napi::CallbackInfo& info);
Napi::Value CheckKey(const Napi::CallbackInfo& info);
Napi::Value GeneratePassword(const Napi::CallbackInfo& info);
Napi::Value FetchSalt(const Napi::CallbackInfo& info);
Napi::Value FetchEncrypted(const Napi::CallbackInfo& info);
Napi::Value MergeDb(const Napi::CallbackInfo& info);
Napi::Value CreateDbFromRemote(const Napi::CallbackInfo& info);
Napi::Value WriteData(const Napi::CallbackInfo& info);
Napi::Value ReadData(const Napi::CallbackInfo& info);

}  // namespace ombrix::bridge

#endif
