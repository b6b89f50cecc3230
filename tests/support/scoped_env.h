// One environment variable set (or unset) for a scope and put back as it was after. Changes
// the whole process's environment: only for tests that start no threads reading it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tavoln::test {

class ScopedEnv {
 public:
  // std::nullopt unsets the variable for the scope.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tavoln::test
