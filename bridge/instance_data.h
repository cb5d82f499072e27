#ifndef OMBRIX_BRIDGE_INSTANCE_DATA_H
#define OMBRIX_BRIDGE_INSTANCE_DATA_H

#include <napi.h>

namespace ombrix_bridge {

// What a module file keeps per host environment (the main thread and each
// worker have their own). The host holds one pointer per module file, so
// everything goes into this one object.
struct InstanceData {
  // String.prototype.substring as it was when the module loaded.
  Napi::FunctionReference substring;
  // The vault module's class of vault objects.
  Napi::FunctionReference vault_class;
};

// The module's data in `env`, made on first use; the host frees it.
inline InstanceData& instance_data(Napi::Env env) {
  InstanceData* data = env.GetInstanceData<InstanceData>();
  if (data == nullptr) {
    data = new InstanceData();
    env.SetInstanceData(data);
  }
  return *data;
}

}  // namespace ombrix_bridge

#endif
