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

// The error reply of a refusal of the data model: its code as the type, its
// message as the message.
ombrix_core::SecretString refusal_reply(const ombrix_data::EntryAlreadyExists& refusal);
ombrix_core::SecretString refusal_reply(const ombrix_data::EntryDoesNotExist& refusal);

}  // namespace ombrix_service

#endif
