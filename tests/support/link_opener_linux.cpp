// The Linux part of link_opener.h: xdg-open first on PATH.
#include "support/link_opener.h"

#include <cstdlib>

#include "support/stand_in.h"
#include "support/temp_env.h"

namespace hub::test {

LinkOpenerStandIn::LinkOpenerStandIn(const std::filesystem::path& dir) : record_(dir / "opened") {
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  StandIn().append_arguments(record_).write_to(bin / "xdg-open");
  const char* path = std::getenv("PATH");
  previous_.push_back(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
  set_env("PATH", bin.string() + ":" + previous_[0].value_or("/usr/bin:/bin"));
}

LinkOpenerStandIn::~LinkOpenerStandIn() {
  set_env("PATH", previous_[0]);
}

}  // namespace hub::test
