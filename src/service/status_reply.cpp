/*
 * Wraps a command's outcome in a JSON object whose status is success or error, built in
 * SecretString since the data may hold entry values.
 */
#include "ombrix/service/status_reply.h"

#include "ombrix/data/json.h"

namespace ombrix_service {

ombrix_core::SecretString success_reply(std::string_view data_json) {
  ombrix_core::SecretString reply;
  // The fixed text around the data takes 31 characters, so 32 spare ones hold the whole reply
  // without growing. The data goes in unescaped and must be JSON already.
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

ombrix_core::SecretString refusal_reply(const ombrix_data::EntryAlreadyExists& refusal) {
  return error_reply(refusal.error_code, refusal.error_message);
}

ombrix_core::SecretString refusal_reply(const ombrix_data::EntryDoesNotExist& refusal) {
  return error_reply(refusal.error_code, refusal.error_message);
}

}  // namespace ombrix_service
