#include "ombrix/data/errors.h"

namespace ombrix_data {

// Each formatted error fills the error_message inherited from the root class;
// its own error_code and message_template are set by their initialisers.

DatabaseLoadError::DatabaseLoadError() = default;

EntryDoesNotExist::EntryDoesNotExist(std::string entry_name, std::string db_name) {
  SimpleTemplateException::error_message = compile_error_template(
      message_template.c_str(), entry_name.c_str(), db_name.c_str());
}

EntryAlreadyExists::EntryAlreadyExists(std::string entry_name, std::string db_name) {
  SimpleTemplateException::error_message = compile_error_template(
      message_template.c_str(), entry_name.c_str(), db_name.c_str());
}

EntryAlreadyHasProperty::EntryAlreadyHasProperty(std::string property,
                                                 std::string entry_name) {
  SimpleTemplateException::error_message = compile_error_template(
      message_template.c_str(), property.c_str(), entry_name.c_str());
}

PropertyDoesNotExist::PropertyDoesNotExist(std::string property, std::string entry_name) {
  SimpleTemplateException::error_message = compile_error_template(
      message_template.c_str(), property.c_str(), entry_name.c_str());
}

}  // namespace ombrix_data
