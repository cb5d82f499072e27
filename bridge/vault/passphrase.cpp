#include "passphrase.h"

#include <cmath>
#include <string>

#include "calling_convention.h"
#include "ombrix/encryption/passphrase.h"

namespace ombrix_bridge {

Napi::Value GeneratePassphrase(const Napi::CallbackInfo& info) {
  return run_guarded(
      [&]() -> Napi::Value {
        const Napi::Env env = info.Env();
        if (info.Length() != 4) {
          throw Napi::TypeError::New(env, "generatePassphrase takes 4 arguments");
        }
        if (!info[0].IsNumber()) throw Napi::TypeError::New(env, "words must be a number");
        const double words = info[0].As<Napi::Number>().DoubleValue();
        if (!info[1].IsString()) throw Napi::TypeError::New(env, "separator must be a string");
        if (!info[2].IsBoolean() || !info[3].IsBoolean()) {
          throw Napi::TypeError::New(env, "capitalize and includeNumber must be booleans");
        }
        ombrix_enc::PassphraseOptions options;
        options.separator = string_argument(info, 1);
        options.capitalize = info[2].As<Napi::Boolean>().Value();
        options.include_number = info[3].As<Napi::Boolean>().Value();
        // Anything but a whole number in range meets the size refusal.
        const size_t count = words >= 1 && words <= ombrix_enc::kMaxPassphraseWords &&
                                     std::floor(words) == words
                                 ? static_cast<size_t>(words)
                                 : 0;
        const ombrix_enc::Passphrase passphrase = ombrix_enc::generate_passphrase(count, options);
        Napi::Object result = Napi::Object::New(env);
        result.Set("passphrase",
                   Napi::String::New(env, passphrase.text.data(), passphrase.text.size()));
        result.Set("bits", Napi::Number::New(env, passphrase.bits));
        return result;
      },
      info);
}

}  // namespace ombrix_bridge
