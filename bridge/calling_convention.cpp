#include "calling_convention.h"

#include <exception>
#include <new>

#include "ombrix/data/errors.h"

namespace ombrix_bridge {

namespace {

bool has_type(const Napi::Value& value, ArgumentType type) {
  switch (type) {
    case ArgumentType::kString:
      return value.IsString();
    case ArgumentType::kNumber:
      return value.IsNumber();
  }
  return false;
}

bool is_ascii(const char* bytes, size_t size) {
  unsigned char high_bits = 0;
  for (size_t i = 0; i < size; ++i) high_bits |= static_cast<unsigned char>(bytes[i]);
  return high_bits < 0x80;
}

void throw_type_error(const Napi::CallbackInfo& info, const char* message) {
  Napi::TypeError::New(info.Env(), message).ThrowAsJavaScriptException();
}

void throw_error(const Napi::CallbackInfo& info, const std::string& message) {
  Napi::Error::New(info.Env(), message).ThrowAsJavaScriptException();
}

}  // namespace

bool arguments_match(const Napi::CallbackInfo& info, const Signature& signature) {
  if (info.Length() != signature.count) {
    throw_type_error(info, signature.count_message);
    return false;
  }
  for (size_t i = 0; i < signature.checks.size(); ++i) {
    const ArgumentCheck& check = signature.checks[i];
    if (!has_type(info[i], check.type)) {
      throw_type_error(info, check.message);
      return false;
    }
  }
  return true;
}

std::string string_argument(const Napi::CallbackInfo& info, size_t index) {
  // Texts of plain ASCII, such as the Base64 texts of remote copies and
  // most documents, are copied in one pass: the host's general conversion
  // first walks the whole text to measure its UTF-8 length, which for a
  // text of tens of megabytes costs as much as the copy.
  const Napi::Value value = info[index];
  size_t units = 0;
  if (napi_get_value_string_utf16(info.Env(), value, nullptr, 0, &units) == napi_ok) {
    std::string bytes(units + 1, '\0');
    size_t copied = 0;
    // The copy stops before a character that does not fit, so `units` ASCII
    // bytes mean that every UTF-16 unit came through as one byte.
    if (napi_get_value_string_utf8(info.Env(), value, &bytes[0], bytes.size(), &copied) ==
            napi_ok &&
        copied == units && is_ascii(bytes.data(), copied)) {
      bytes.resize(copied);
      return bytes;
    }
  }
  return value.As<Napi::String>().Utf8Value();
}

Napi::Value text_result(Napi::Env env, const std::string& bytes) {
  return Napi::String::New(env, bytes.c_str());
}

Napi::Value run_guarded(Command command, const Napi::CallbackInfo& info) {
  try {
    return command(info);
  } catch (const Napi::Error& error) {
    error.ThrowAsJavaScriptException();
  } catch (const std::bad_alloc&) {
    throw_error(info, "Not enough memory to run the command");
  } catch (const std::exception& error) {
    throw_error(info, error.what());
  } catch (const ombrix_data::DatabaseLoadError& error) {
    throw_error(info, error.error_message);
  } catch (const SimpleTemplateException& error) {
    throw_error(info, error.error_message.empty() ? "The database could not be used"
                                                  : error.error_message);
  } catch (...) {
    throw_error(info, "Unexpected internal failure");
  }
  return info.Env().Undefined();
}

}  // namespace ombrix_bridge
