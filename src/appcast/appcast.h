#pragma once
// Appcast (RSS release feed with the sparkle extension namespace) records and the reader that turns a
// feed into the one release the Hub uses.
//
// Names match by local name, so `sparkle:version` and `version` are the same field. The version is
// read from the item's `version` element, else from the enclosure's `version` attribute; other
// extension elements and attributes (shortVersionString among them) are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcast/release_info.h"
#include "core/result.h"

namespace hub::appcast {

struct Enclosure {
  std::string url;                                 // "@url", required
  std::optional<std::string> version;              // "@version"
  std::optional<std::string> ed_signature;         // "@edSignature"
  std::optional<std::string> installer_arguments;  // "@installerArguments"
  std::optional<std::string> type;                 // "@type"
};

struct Item {
  std::optional<std::string> version;             // "version" element
  std::optional<std::string> release_notes_link;  // "releaseNotesLink" element
  Enclosure enclosure;                            // "enclosure", required
};

struct Channel {
  std::vector<Item> item;  // "item", one run
};

struct Rss {
  Channel channel;  // "channel", required
};

// Reads a whole feed; every item is checked. The error is the reader's message.
Result<Rss> read_appcast(std::string_view text);

}  // namespace hub::appcast

namespace hub {

// The release of a feed's first item; none when the feed is invalid, has no item, or its first item
// has no version (neither element nor enclosure attribute). Pure; logs nothing.
std::optional<ReleaseInfo> read_release_feed(std::string_view text);

}  // namespace hub
