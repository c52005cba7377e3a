// libcurl's functions as the Hub calls them, opened on first use (late_library.h).
#include <curl/curl.h>

#include <cstdarg>

#include "late_libs/forward.h"

namespace {

constinit hub::late_libs::LateLibrary curl_library("libcurl.so.4");

constexpr const char* NOT_AVAILABLE = "libcurl is not available";

// The one argument after an option of libcurl's setopt functions, read as the type its option number
// says (options are numbered by the type of their value) and passed on as that type.
template <class Real, class Handle, class Option>
auto set_option(Real real, Handle handle, Option option, std::va_list args) {
  const long kind = static_cast<long>(option) / 10000 * 10000;
  switch (kind) {
    case CURLOPTTYPE_LONG:
      return real(handle, option, va_arg(args, long));
    case CURLOPTTYPE_FUNCTIONPOINT:
      return real(handle, option, va_arg(args, void (*)()));
    case CURLOPTTYPE_OFF_T:
      return real(handle, option, va_arg(args, curl_off_t));
    default:  // object pointers, strings, blobs, lists
      return real(handle, option, va_arg(args, void*));
  }
}

}  // namespace

HUB_LATE_FORWARD(curl_library, CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
HUB_LATE_FORWARD(curl_library, CURL*, curl_easy_init, (), (), nullptr)
HUB_LATE_FORWARD(curl_library, void, curl_easy_cleanup, (CURL * handle), (handle), (void)0)
HUB_LATE_FORWARD(curl_library, void, curl_easy_reset, (CURL * handle), (handle), (void)0)
HUB_LATE_FORWARD(curl_library, CURLcode, curl_easy_perform, (CURL * handle), (handle), CURLE_FAILED_INIT)
HUB_LATE_FORWARD(curl_library, CURLcode, curl_easy_pause, (CURL * handle, int bitmask), (handle, bitmask),
                 CURLE_FAILED_INIT)
HUB_LATE_FORWARD(curl_library, const char*, curl_easy_strerror, (CURLcode code), (code), NOT_AVAILABLE)
HUB_LATE_FORWARD(curl_library, curl_slist*, curl_slist_append, (curl_slist * list, const char* text),
                 (list, text), nullptr)
HUB_LATE_FORWARD(curl_library, void, curl_slist_free_all, (curl_slist * list), (list), (void)0)
HUB_LATE_FORWARD(curl_library, CURLM*, curl_multi_init, (), (), nullptr)
HUB_LATE_FORWARD(curl_library, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_BAD_HANDLE)
HUB_LATE_FORWARD(curl_library, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* handle),
                 (multi, handle), CURLM_BAD_HANDLE)
HUB_LATE_FORWARD(curl_library, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* handle),
                 (multi, handle), CURLM_BAD_HANDLE)
HUB_LATE_FORWARD(curl_library, CURLMcode, curl_multi_socket_action,
                 (CURLM * multi, curl_socket_t socket, int events, int* running),
                 (multi, socket, events, running), CURLM_BAD_HANDLE)
HUB_LATE_FORWARD(curl_library, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left),
                 nullptr)
HUB_LATE_FORWARD(curl_library, const char*, curl_multi_strerror, (CURLMcode code), (code), NOT_AVAILABLE)

// The three functions that take one further argument of a type their option or info number gives.

extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_setopt(CURL* handle, CURLoption option,
                                                                           ...) {
  static const auto real =
      reinterpret_cast<decltype(&curl_easy_setopt)>(curl_library.symbol("curl_easy_setopt"));
  if (real == nullptr) return CURLE_FAILED_INIT;
  std::va_list args;
  va_start(args, option);
  const CURLcode code = set_option(real, handle, option, args);
  va_end(args);
  return code;
}

extern "C" __attribute__((visibility("hidden"))) CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option,
                                                                             ...) {
  static const auto real =
      reinterpret_cast<decltype(&curl_multi_setopt)>(curl_library.symbol("curl_multi_setopt"));
  if (real == nullptr) return CURLM_BAD_HANDLE;
  std::va_list args;
  va_start(args, option);
  const CURLMcode code = set_option(real, multi, option, args);
  va_end(args);
  return code;
}

// Every info item is read through a pointer.
extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info,
                                                                            ...) {
  static const auto real =
      reinterpret_cast<decltype(&curl_easy_getinfo)>(curl_library.symbol("curl_easy_getinfo"));
  if (real == nullptr) return CURLE_FAILED_INIT;
  std::va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(handle, info, out);
}
