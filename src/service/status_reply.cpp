#include "ombrix/service/status_reply.h"

#include <cstdio>

#include "ombrix/data/json.h"

namespace ombrix_service {

ombrix_core::SecretString success_reply(std::string_view data_json) {
  ombrix_core::SecretString reply;
  reply.reserve(data_json.size() + 32);
  reply += "{\"data\": ";
  reply += data_json;
  reply += ", \"status\": \"success\"}";
  return reply;
}

ombrix_core::SecretString error_reply(std::string_view type, std::string_view message) {
  ombrix_core::SecretString reply = "{\"error\": ";
  ombrix_data::json::append_string(reply, message);
  reply += ", \"status\": \"error\", \"type\": ";
  ombrix_data::json::append_string(reply, type);
  reply += "}";
  return reply;
}

ombrix_core::SecretString refusal_reply(ombrix_data::EntryChange refusal, const std::string& entry_name,
                                   const std::string& database_name) {
  // A stack buffer, as the message has always been formatted: snprintf cuts
  // it and ends each name at its first NUL byte.
  char message[8192];
  message[0] = '\0';
  if (refusal == ombrix_data::EntryChange::kEntryExists) {
    std::snprintf(message, sizeof message,
                  "An entry with name \"%s\" already exists in database \"%s\".",
                  entry_name.c_str(), database_name.c_str());
    return error_reply("entry_already_exists", message);
  }
  std::snprintf(message, sizeof message,
                "Could not find an entry with name \"%s\" in database \"%s\".",
                entry_name.c_str(), database_name.c_str());
  return error_reply("entry_does_not_exist", message);
}

}  // namespace ombrix_service
