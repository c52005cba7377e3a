#pragma once
// The catalogue manifest as the reader sees it: ManifestDoc and its node records, read by the XML
// record layer. Keys (for error texts): an attribute is "@name", element text is "$text".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace hub {

struct IconNode {
  std::optional<std::string> src;   // "@src"
  std::optional<std::string> text;  // "$text": base64 PNG data, whitespace allowed
};

struct FeedNode {
  std::string platform;  // "@platform"
  std::string url;       // "@url"
};

struct DownloadNode {
  std::string platform;  // "@platform"
  std::string url;       // "@url"
};

struct AppNode {
  std::string id;                               // "@id"
  std::string name;                             // "@name"
  std::optional<std::string> homepage;          // "@homepage"
  std::optional<std::string> description_attr;  // "@description"
  std::optional<std::string> description;       // "description" element
  std::optional<IconNode> icon;                 // "icon"
  std::vector<FeedNode> feed;                   // "feed", one run
  std::vector<DownloadNode> download;           // "download", one run
  std::optional<std::string> website;           // "website"
};

struct ManifestDoc {
  std::vector<AppNode> app;  // "app", one run inside the document element
};

// Reads a manifest text into its records; the error is the reader's message.
Result<ManifestDoc> read_manifest_doc(std::string_view text);

}  // namespace hub
