#include "support/link_opener.h"

#include <sstream>

#include "support/temp_env.h"

namespace hub::test {

std::vector<std::string> LinkOpenerStandIn::opened() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(record_));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace hub::test
