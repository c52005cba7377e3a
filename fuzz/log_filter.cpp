// The log filter directives: no crash, and a filter that parses answers for any level and target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logging/filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto filter = hub::log::Filter::parse(text)) {
    for (auto level : {hub::log::Level::Trace, hub::log::Level::Info, hub::log::Level::Error}) {
      (void)filter->enabled(level, "BrindlecotHub");
      (void)filter->enabled(level, "BrindlecotHub::manifest");
      (void)filter->enabled(level, text);
    }
  }
  const std::string value(text);
  (void)hub::log::Filter::from_env_value(value.c_str());
  return 0;
}
