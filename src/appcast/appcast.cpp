#include "appcast/appcast.h"

#include <utility>

#include "xml/record_reader.h"

namespace hub::appcast {
namespace {

using xml::Field;
using xml::FieldKind;
using xml::Form;

enum EnclosureKey { EncUrl, EncVersion, EncEdSignature, EncInstallerArguments, EncType };
constexpr Field ENCLOSURE_FIELDS[] = {
    {"@url", FieldKind::Attribute, true},
    {"@version", FieldKind::Attribute},
    {"@edSignature", FieldKind::Attribute},
    {"@installerArguments", FieldKind::Attribute},
    {"@type", FieldKind::Attribute},
};
constexpr Form ENCLOSURE_FORM{"struct Enclosure", ENCLOSURE_FIELDS};

enum ItemKey { ItemVersion, ItemReleaseNotesLink, ItemEnclosure };
constexpr Field ITEM_FIELDS[] = {
    {"version", FieldKind::Text},
    {"releaseNotesLink", FieldKind::Text},
    {"enclosure", FieldKind::Record, true, &ENCLOSURE_FORM},
};
constexpr Form ITEM_FORM{"struct Item", ITEM_FIELDS};

enum ChannelKey { ChannelItem };
constexpr Field CHANNEL_FIELDS[] = {
    {"item", FieldKind::Run, false, &ITEM_FORM},
};
constexpr Form CHANNEL_FORM{"struct Channel", CHANNEL_FIELDS};

enum RssKey { RssChannel };
constexpr Field RSS_FIELDS[] = {
    {"channel", FieldKind::Record, true, &CHANNEL_FORM},
};
constexpr Form RSS_FORM{"struct Rss", RSS_FIELDS};

Item to_item(xml::Record& r) {
  Item item;
  item.version = r.take_text(ItemVersion);
  item.release_notes_link = r.take_text(ItemReleaseNotesLink);
  if (auto e = r.take_record(ItemEnclosure)) {
    item.enclosure.url = e->take_text(EncUrl).value_or(std::string());
    item.enclosure.version = e->take_text(EncVersion);
    item.enclosure.ed_signature = e->take_text(EncEdSignature);
    item.enclosure.installer_arguments = e->take_text(EncInstallerArguments);
    item.enclosure.type = e->take_text(EncType);
  }
  return item;
}

}  // namespace

Result<Rss> read_appcast(std::string_view text) {
  xml::ReadOptions options;
  options.trim_joined_text = true;  // so a version inside CDATA is trimmed too
  auto read = xml::read_document(text, RSS_FORM, options);
  if (!read) return make_error(read.error());
  Rss rss;
  if (auto channel = read->take_record(RssChannel)) {
    auto items = channel->take_records(ChannelItem);
    rss.channel.item.reserve(items.size());
    for (auto& i : items) rss.channel.item.push_back(to_item(i));
  }
  return rss;
}

}  // namespace hub::appcast

namespace hub {

std::optional<ReleaseInfo> read_release_feed(std::string_view text) {
  auto rss = appcast::read_appcast(text);
  if (!rss || rss->channel.item.empty()) return std::nullopt;
  appcast::Item& first = rss->channel.item.front();
  appcast::Enclosure& enclosure = first.enclosure;

  ReleaseInfo info;
  if (first.version) {
    info.version = std::move(*first.version);
  } else if (enclosure.version) {
    info.version = std::move(*enclosure.version);
  } else {
    return std::nullopt;
  }
  info.url = std::move(enclosure.url);
  info.ed_signature = std::move(enclosure.ed_signature);
  info.installer_arguments = std::move(enclosure.installer_arguments);
  info.enclosure_type = std::move(enclosure.type);
  info.release_notes_link = std::move(first.release_notes_link);
  return info;
}

}  // namespace hub
