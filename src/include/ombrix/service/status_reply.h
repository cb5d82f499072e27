#ifndef OMBRIX_SERVICE_STATUS_REPLY_H
#define OMBRIX_SERVICE_STATUS_REPLY_H

#include <string>
#include <string_view>

#include "ombrix/data/data.h"
#include "ombrix/secret.h"

// The JSON replies of the entry commands, in the compact text form.
namespace ombrix_service {

// {"data": <data_json>, "status": "success"}; `data_json` is JSON text.
ombrix_core::SecretString success_reply(std::string_view data_json);

// {"error": "<message>", "status": "error", "type": "<type>"}
ombrix_core::SecretString error_reply(std::string_view type, std::string_view message);

// The error reply of an entry change that the database `database_name`
// refused for the entry `entry_name`: "entry_already_exists" or
// "entry_does_not_exist". As the message has always been formatted, each
// name ends at its first NUL byte and the message at 8191 bytes.
ombrix_core::SecretString refusal_reply(ombrix_data::EntryChange refusal, const std::string& entry_name,
                                   const std::string& database_name);

}  // namespace ombrix_service

#endif
