/*
 * Companion commands that work on a database named by path and passphrase in every call, so no
 * unlocked state is kept between calls. A command first matches its arguments against its own
 * signature, then reads the path and the secrets, and passes them to one ombrix_service function
 * whose result becomes the script value. When the arguments do not match, the command answers null
 * before anything is read or changed.
 */
#include "command_table.h"

#include <string>

#include "calling_convention.h"
#include "ombrix/service/companions.h"
#include "paths.h"

namespace ombrix_bridge {

namespace {

// These checks go by position: the place in a signature's list decides which argument is tested,
// so each message must name that same place.
constexpr ArgumentCheck kFirstString{ArgumentType::kString, "First argument should be a string"};
constexpr ArgumentCheck kSecondString{ArgumentType::kString,
                                      "Second argument should be a string"};
constexpr ArgumentCheck kThirdString{ArgumentType::kString, "Third argument should be a string"};
constexpr ArgumentCheck kFourthString{ArgumentType::kString,
                                      "Fourth argument should be a string"};

}  // namespace

Napi::Value RemoveEntry(const Napi::CallbackInfo& info) {
  // Built on the first call and then shared; C++ makes this initialisation thread-safe, which
  // matters when workers load the module. The leading number must equal the length of the list.
  static const Signature signature{3, "removeEntry takes 3 arguments",
                                   {kFirstString, kSecondString, kThirdString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  return text_result(info.Env(),
                     ombrix_service::remove_entry(path, passphrase, string_argument(info, 2)));
}

Napi::Value RenameEntry(const Napi::CallbackInfo& info) {
  static const Signature signature{4, "renameEntry takes 4 arguments",
                                   {kFirstString, kSecondString, kThirdString, kFourthString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  // Both names are read into locals in turn, as C++ leaves the order in which call arguments are
  // evaluated open.
  std::string old_name = string_argument(info, 2);
  std::string new_name = string_argument(info, 3);
  return text_result(info.Env(),
                     ombrix_service::rename_entry(path, passphrase, old_name, new_name));
}

Napi::Value ChangePassphrase(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "changePassphrase takes 3 arguments",
                                   {kFirstString, kSecondString, kThirdString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  ombrix_core::SecretString old_passphrase = secret_argument(info, 1);
  ombrix_core::SecretString new_passphrase = secret_argument(info, 2);
  // Answers a boolean where the other commands here answer text.
  return Napi::Boolean::New(
      info.Env(), ombrix_service::change_passphrase(path, old_passphrase, new_passphrase));
}

Napi::Value EntryHistory(const Napi::CallbackInfo& info) {
  static const Signature signature{3, "entryHistory takes 3 arguments",
                                   {kFirstString, kSecondString, kThirdString}};
  if (!arguments_match(info, signature)) return info.Env().Null();
  std::string path = path_argument(info);
  ombrix_core::SecretString passphrase = secret_argument(info, 1);
  return text_result(info.Env(),
                     ombrix_service::entry_history(path, passphrase, string_argument(info, 2)));
}

}  // namespace ombrix_bridge
