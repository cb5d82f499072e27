#include "ombrix/service/status_reply.h"

#include "ombrix/data/json.h"

namespace ombrix::service {

ombrix::SecretString success_reply(std::string_view data_json) {
  ombrix::SecretString reply;
  reply.reserve(data_json.size() + 32);
  reply += "{\"data\": ";
  reply += data_json;
  reply += ", \"status\": \"success\"}";
  return reply;
}

ombrix::SecretString error_reply(std::string_view type, std::string_view message) {
  ombrix::SecretString reply = "{\"error\": ";
  ombrix::data::json::append_string(reply, message);
  reply += ", \"status\": \"error\", \"type\": ";
  ombrix::data::json::append_string(reply, type);
  reply += "}";
  return reply;
}

}  // namespace ombrix::service
