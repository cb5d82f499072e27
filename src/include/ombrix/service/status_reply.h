#ifndef OMBRIX_SERVICE_STATUS_REPLY_H
#define OMBRIX_SERVICE_STATUS_REPLY_H

#include <string>
#include <string_view>

#include "ombrix/secret.h"

// The JSON replies of the entry commands, in the compact text form.
namespace ombrix::service {

// {"data": <data_json>, "status": "success"}; `data_json` is JSON text.
ombrix::SecretString success_reply(std::string_view data_json);

// {"error": "<message>", "status": "error", "type": "<type>"}
ombrix::SecretString error_reply(std::string_view type, std::string_view message);

}  // namespace ombrix::service

#endif
