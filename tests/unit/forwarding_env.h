/*
 * Forwards each overridden Env call to the process's system Env with the same arguments and
 * returns its result unchanged. A test derives from the class, overrides the calls it wants to
 * disturb and reaches the real ones through system(). The class keeps no state of its own. A
 * forwarded call runs on the system object, so overrides in a derived class do not see calls that
 * object makes on itself.
 */
#ifndef OMBRIX_TESTS_UNIT_FORWARDING_ENV_H
#define OMBRIX_TESTS_UNIT_FORWARDING_ENV_H

// The system's implementation of the platform layer behind a test Env, which
// overrides the calls it fails and leaves the others to it.
#include <memory>
#include <string>
#include <vector>

#include "ombrix/platform/env.h"

namespace ombrix_test {

class ForwardingEnv : public ombrix_platform::Env {
 public:
  using Env::open_readable;

  // This override would hide the other overloads of the name in Env; the using declaration above
  // keeps them callable.
  int open_readable(const std::string& path,
                    std::unique_ptr<ombrix_platform::ReadableFile>& out) override {
    return system().open_readable(path, out);
  }
  int path_exists(const std::string& path, bool& exists) override {
    return system().path_exists(path, exists);
  }
  int make_directory(const std::string& path, bool& created) override {
    return system().make_directory(path, created);
  }
  int remove_directory(const std::string& path) override { return system().remove_directory(path); }
  std::vector<std::string> list_directory(const std::string& path) override {
    return system().list_directory(path);
  }
  int open_directory(const std::string& path,
                     std::unique_ptr<ombrix_platform::DirectoryHandle>& out) override {
    return system().open_directory(path, out);
  }
  int create_temporary(const std::string& prefix, std::string& name,
                       std::unique_ptr<ombrix_platform::WritableFile>& out) override {
    return system().create_temporary(prefix, name, out);
  }
  int rename_file(const std::string& from, const std::string& to) override {
    return system().rename_file(from, to);
  }
  int remove_file(const std::string& path) override { return system().remove_file(path); }
  int sync_directory(const std::string& directory) override {
    return system().sync_directory(directory);
  }
  std::string data_directory() override { return system().data_directory(); }
  // Real time: a test that depends on the clock has to override this.
  uint64_t clock_ms() override { return system().clock_ms(); }

 protected:
  // Protected, so a derived class can fail some calls and pass the rest on.
  static ombrix_platform::Env& system() { return ombrix_platform::system_env(); }
};

}  // namespace ombrix_test

#endif
