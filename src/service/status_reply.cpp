#include "ombrix/service/status_reply.h"

#include "ombrix/data/json.h"

namespace ombrix_service {

std::string success_reply(const std::string& data_json) {
  std::string reply;
  reply.reserve(data_json.size() + 32);
  reply += "{\"data\": ";
  reply += data_json;
  reply += ", \"status\": \"success\"}";
  return reply;
}

std::string error_reply(const std::string& type, const std::string& message) {
  std::string reply = "{\"error\": ";
  ombrix_data::json::append_string(reply, message);
  reply += ", \"status\": \"error\", \"type\": ";
  ombrix_data::json::append_string(reply, type);
  reply += "}";
  return reply;
}

}  // namespace ombrix_service
