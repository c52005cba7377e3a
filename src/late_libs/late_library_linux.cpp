#include "late_libs/late_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace hub::late_libs {

bool LateLibrary::open() noexcept {
  std::call_once(once_, [this] {
    // Its own symbols stay its own: nothing else in the process binds to them.
    handle_ = ::dlopen(file_name_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* why = ::dlerror();
      if (why != nullptr) {
        std::snprintf(error_, sizeof error_, "%s", why);
      } else {
        std::snprintf(error_, sizeof error_, "cannot open %s", file_name_);
      }
    }
  });
  return handle_ != nullptr;
}

void* LateLibrary::symbol(const char* name) noexcept {
  if (!open()) return nullptr;
  return ::dlsym(handle_, name);
}

std::string LateLibrary::error() const {
  return std::string(error_);
}

}  // namespace hub::late_libs
