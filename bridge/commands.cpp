/*
 * Implements the script commands as thin adapters between the host and ombrix_service. Control
 * runs the same way through each one: check the call against a signature, copy the arguments out
 * of the script, resolve the database path, call the service, turn its result into a script value.
 * They are installed through guarded<>, so a C++ exception from these steps may leave a command
 * freely and becomes a script error there. Locals holding secrets are gone by the time the guard
 * wipes the call's traces.
 */
#include "command_table.h"

#include <utility>

#include "calling_convention.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/commands.h"
#include "paths.h"
#include "string_pieces.h"

namespace ombrix_bridge {

namespace {

// Shared by commands that report a non-string with the same text whichever argument it is.
constexpr ArgumentCheck kAnyString{ArgumentType::kString, "Wrong arguments"};

}  // namespace

Napi::Value CreateDB(const Napi::CallbackInfo& info) {
  // Static because it owns a vector: it is built on the first call and reused by later ones.
  static const Signature signature{2, "createDB takes 2 arguments",
      {{ArgumentType::kString, "First argument should be a string"},
       {ArgumentType::kString, "Second argument should be a string"}}};
  // The TypeError is already pending here, so nothing else may touch the host before the return.
  if (!arguments_match(info, signature)) return info.Env().Null();
  // A statement of its own, since C++ leaves the evaluation order of call arguments open. This way
  // a rejected database name ends the command before the passphrase is copied.
  std::string path = path_argument(info);
  ombrix_service::create_db(path, secret_argument(info, 1));
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value DatabaseExists(const Napi::CallbackInfo& info) {
  static const Signature signature{1, "databaseExists takes 1 arguments", {kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  // A name that path_argument rejects throws, so the script sees an error for it and not false.
  return Napi::Boolean::New(info.Env(), ombrix_service::database_exists(path_argument(info)));
}

Napi::Value FetchEntries(const Napi::CallbackInfo& info) {
  static const Signature signature{2, "fetchEntries takes 2 arguments", {kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  // The temporary passphrase lives to the end of the full expression, so it covers the whole
  // service call.
  return text_result(info.Env(), ombrix_service::fetch_entries(path, secret_argument(info, 1)));
}

Napi::Value FetchEntry(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "fetchEntry takes 3 arguments",
                                   {kAnyString, kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  // Copied before the call expression, which fixes the order of errors: path first, then
  // passphrase, then entry name.
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  return text_result(info.Env(),
                     ombrix_service::fetch_entry(path, passphrase, string_argument(info, 2)));
}

Napi::Value CreateEntry(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "createEntry takes 3 arguments",
                                   {kAnyString, kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  return text_result(info.Env(),
                     ombrix_service::create_entry(path, passphrase, secret_argument(info, 2)));
}

// Only the name is type-checked; the other two go through the host's string
// conversion, whose own error reaches the script for a non-string.
Napi::Value EditEntry(const Napi::CallbackInfo& info) {
  // The count covers three arguments but the check list only the first, and arguments_match loops
  // over the list. With ("db", 5, "x") the check passes, and secret_argument then raises the
  // host's error for the 5.
  static const Signature signature{3, "editEntry takes 3 arguments", {kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string name = string_argument(info, 0);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  ombrix_core::SecretString entry_data = secret_argument(info, 2);
  // Resolved from the name already copied, after both conversions, so a non-string passphrase is
  // reported before a bad database name.
  std::string path = ombrix_controller::get_database_path(name);
  return text_result(info.Env(), ombrix_service::edit_entry(path, passphrase, entry_data));
}

Napi::Value CheckKey(const Napi::CallbackInfo& info) {
  static const Signature signature{2, "checkKey takes 2 arguments", {kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  // An exception from the service reaches the script as an error; false comes only from a normal
  // return.
  return Napi::Boolean::New(info.Env(),
                            ombrix_service::check_key(path, secret_argument(info, 1)));
}

Napi::Value GeneratePassword(const Napi::CallbackInfo& info) {
  static const Signature signature{2, "generatePassword takes 2 arguments",
      {{ArgumentType::kNumber, "Size should be an integer"},
       {ArgumentType::kString, "Population should be a string"}}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  uint32_t size = 0;
  // The signature admits every script number, so the narrowing to 32 bits happens here and drops a
  // fraction: 8.9 arrives as 8.
  NAPI_THROW_IF_FAILED(info.Env(), napi_get_value_uint32(info.Env(), info[0], &size), Napi::Value());
  return text_result(info.Env(),
                     ombrix_service::generate_password(size, string_argument(info, 1)));
}

Napi::Value FetchSalt(const Napi::CallbackInfo& info) {
  static const Signature signature{1, "fetchSalt takes 1 arguments", {kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  return text_result(info.Env(), ombrix_service::fetch_salt(path_argument(info)));
}

Napi::Value FetchEncrypted(const Napi::CallbackInfo& info) {
  static const Signature signature{1, "fetchEncrypted takes 1 arguments", {kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  ombrix_base_64::EncodedText text = ombrix_service::fetch_encrypted(path_argument(info));
  // The buffer changes owner here. Where the host supports it, a text of 100000 characters is kept
  // in place, while one of 1000 is copied and the buffer freed.
  return ascii_result(info.Env(), std::move(text.chars), text.size);
}

Napi::Value MergeDb(const Napi::CallbackInfo& info) {
  // Each argument has its own message and the first mismatch wins: ("db", 1, 2, "s", "c") reports
  // only the passphrase.
  static const Signature signature{5, "mergeDb takes 5 arguments",
      {{ArgumentType::kString, "database_name must be a string"},
       {ArgumentType::kString, "passphrase must be a string"},
       {ArgumentType::kString, "remote_passphrase must be a string"},
       {ArgumentType::kString, "salt must be a string"},
       {ArgumentType::kString, "content must be a string"}}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string name = string_argument(info, 0);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  ombrix_core::SecretString remote_passphrase = secret_argument(info, 2);
  std::string salt = string_argument(info, 3);
  // Built from the script value directly, without a string_argument copy, and kept as a local so
  // that it outlives the service call.
  const StringPieces content(info.Env(), info[4]);
  std::string path = ombrix_controller::get_database_path(name);
  return text_result(info.Env(), ombrix_service::merge_db(path, passphrase, remote_passphrase,
                                                          salt, content));
}

Napi::Value CreateDbFromRemote(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "createDbFromRemote takes 3 arguments",
      {{ArgumentType::kString, "database_name must be a string"},
       {ArgumentType::kString, "salt must be a string"},
       {ArgumentType::kString, "content must be a string"}}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string name = string_argument(info, 0);
  std::string salt = string_argument(info, 1);
  const StringPieces content(info.Env(), info[2]);
  std::string path = ombrix_controller::get_database_path(name);
  // There is no result to inspect: failure arrives as an exception, so reaching the next line is
  // what true stands for.
  ombrix_service::create_db_from_remote(path, salt, content);
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value WriteData(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "writeData takes 3 arguments",
                                   {kAnyString, kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  // The document is copied after this, with its spare room reserved up front: 1000 ASCII
  // characters get a capacity of at least 1001 + TAG_BYTES and a size of 1000, so appending the
  // tag does not reallocate.
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  // Room for the tag that sealing in place adds.
  ombrix_service::write_data(path, passphrase,
                             secret_argument(info, 2, ombrix_enc::TAG_BYTES));
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value ReadData(const Napi::CallbackInfo& info) {
  static const Signature signature{2, "readData takes 2 arguments", {kAnyString, kAnyString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  // The text goes straight into text_result, which can leave a large ASCII document in its buffer
  // for the host; short or non-ASCII text is copied.
  return text_result(info.Env(), ombrix_service::read_data(path, secret_argument(info, 1)));
}

}  // namespace ombrix_bridge
