#include "ombrix/platform/env.h"

namespace ombrix::platform {

namespace {

Env* current = nullptr;

}  // namespace

Env& env() { return current != nullptr ? *current : system_env(); }

ScopedEnv::ScopedEnv(Env& replacement) : previous_(current) { current = &replacement; }

ScopedEnv::~ScopedEnv() { current = previous_; }

}  // namespace ombrix::platform
