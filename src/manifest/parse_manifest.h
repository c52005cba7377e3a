#pragma once
// parse_manifest: the text of a catalogue manifest to the list of AppEntry, in document order.
// Pure: no file, network, UI or logging. Any reader error fails the whole document.

#include <string_view>
#include <vector>

#include "core/result.h"
#include "manifest/app_entry.h"

namespace hub {

// The list may be empty (a document element without `app`); that is not an error here.
Result<std::vector<AppEntry>> parse_manifest(std::string_view text);

}  // namespace hub
