#ifndef OMBRIX_DATA_ERRORS_H
#define OMBRIX_DATA_ERRORS_H

#include <string>

#include "ombrix/errors.h"

// The refusals of the data model, thrown by value and caught by their
// concrete class: the entry commands answer them with their replies
// (`error_code` as the reply's type, `error_message` as its message).
namespace ombrix_data {

class EncryptedDBError : public SimpleTemplateException {
 public:
  EncryptedDBError() = default;
};

// The document text is not JSON, or not a document this program can use (a
// record of an unknown action); also what a wrong key gives.
class DatabaseLoadError : public EncryptedDBError {
 public:
  DatabaseLoadError();
  DatabaseLoadError(const DatabaseLoadError&) = default;
  ~DatabaseLoadError() = default;

  const std::string error_code = "database_load_error";
  const std::string error_message = "Could not load database.";
};

class EntryDoesNotExist : public EncryptedDBError {
 public:
  EntryDoesNotExist(std::string entry_name, std::string db_name);
  EntryDoesNotExist(const EntryDoesNotExist&) = default;
  ~EntryDoesNotExist() = default;

  const std::string error_code = "entry_does_not_exist";
  const std::string message_template =
      "Could not find an entry with name \"%s\" in database \"%s\".";
};

class EntryAlreadyExists : public EncryptedDBError {
 public:
  EntryAlreadyExists(std::string entry_name, std::string db_name);
  EntryAlreadyExists(const EntryAlreadyExists&) = default;
  ~EntryAlreadyExists() = default;

  const std::string error_code = "entry_already_exists";
  const std::string message_template =
      "An entry with name \"%s\" already exists in database \"%s\".";
};

class EntryAlreadyHasProperty : public EncryptedDBError {
 public:
  EntryAlreadyHasProperty(std::string property, std::string entry_name);
  EntryAlreadyHasProperty(const EntryAlreadyHasProperty&) = default;
  ~EntryAlreadyHasProperty() = default;

  const std::string error_code = "entry_already_has_property";
  const std::string message_template =
      "A property with name \"%s\" already exists in entity \"%s\".";
};

class PropertyDoesNotExist : public EncryptedDBError {
 public:
  PropertyDoesNotExist(std::string property, std::string entry_name);
  PropertyDoesNotExist(const PropertyDoesNotExist&) = default;
  ~PropertyDoesNotExist() = default;

  const std::string error_code = "property_does_not_exist";
  const std::string message_template = "Could not find a property \"%s\" in entry \"%s\".";
};

}  // namespace ombrix_data

#endif
