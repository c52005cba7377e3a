#include "late_libs/late_library.h"

#include <dlfcn.h>

namespace hub::late_libs {

bool LateLibrary::open() noexcept {
  std::call_once(once_, [this] {
    // Its own symbols stay its own: nothing else in the process binds to them.
    handle_ = ::dlopen(file_name_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      try {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : std::string("cannot open ") + file_name_;
      } catch (...) {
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
  return error_;
}

}  // namespace hub::late_libs
