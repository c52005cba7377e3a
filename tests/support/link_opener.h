#pragma once
// A recording stand-in for the program that opens links (the browser), for the scope: a stand-in
// program (support/stand_in.h) that appends each link it is given to a record. Linux: as xdg-open
// first on PATH; Windows: as the program the user's classes name for the http, https and javascript
// schemes (HKCU\Software\Classes\<scheme>\shell\open\command), which the shell's "open" of a link
// starts. The system's part is in link_opener_linux.cpp and link_opener_windows.cpp.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hub::test {

class LinkOpenerStandIn {
 public:
  // `dir`: a folder of the test's own for the stand-in and its record.
  explicit LinkOpenerStandIn(const std::filesystem::path& dir);
  ~LinkOpenerStandIn();  // the system as it was
  LinkOpenerStandIn(const LinkOpenerStandIn&) = delete;
  LinkOpenerStandIn& operator=(const LinkOpenerStandIn&) = delete;

  // Every link opened so far, in the order the stand-in recorded them.
  std::vector<std::string> opened() const;
  const std::filesystem::path& record() const { return record_; }

 private:
  std::filesystem::path record_;
  std::vector<std::optional<std::string>> previous_;  // what the stand-in took the place of
  // Windows: while the machine's classes name the stand-in, the record the next program puts them back
  // from should this one end first (support/prefix_state_windows.h); unused on Linux.
  std::shared_ptr<void> hold_;
};

}  // namespace hub::test
