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
  return info[index].As<Napi::String>().Utf8Value();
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
