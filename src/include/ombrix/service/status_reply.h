#ifndef OMBRIX_SERVICE_STATUS_REPLY_H
#define OMBRIX_SERVICE_STATUS_REPLY_H

#include <string>

// The JSON replies of the entry commands, in the compact text form.
namespace ombrix_service {

// {"data": <data_json>, "status": "success"}; `data_json` is JSON text.
std::string success_reply(const std::string& data_json);

// {"error": "<message>", "status": "error", "type": "<type>"}
std::string error_reply(const std::string& type, const std::string& message);

}  // namespace ombrix_service

#endif
