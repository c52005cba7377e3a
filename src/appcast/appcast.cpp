/*
 * Describes the feed's shape as nested xml Forms (rss, then a required channel holding a run of
 * items, each with a required enclosure) and collects what the shared XML record reader reports
 * into AppcastSink. The reader calls begin_record for each record and text for each field value.
 * The sink tells which struct a value belongs to by comparing the Form's address. read_appcast
 * keeps every item, while read_release_feed keeps only the first item and maps it to ReleaseInfo.
 */
#include "appcast/appcast.h"

#include <utility>

#include "xml/record_reader.h"

namespace hub::appcast {
namespace {

using xml::Field;
using xml::FieldKind;
using xml::Form;

// The enum order must match ENCLOSURE_FIELDS, because the sink switches on a field's position in
// that table; reordering one without the other sends values to the wrong member.
enum EnclosureKey { EncUrl, EncVersion, EncEdSignature, EncInstallerArguments, EncType };
constexpr Field ENCLOSURE_FIELDS[] = {
    {"@url", FieldKind::Attribute, true},   {"@version", FieldKind::Attribute},
    {"@edSignature", FieldKind::Attribute}, {"@installerArguments", FieldKind::Attribute},
    {"@type", FieldKind::Attribute},
};
constexpr Form ENCLOSURE_FORM{"struct Enclosure", ENCLOSURE_FIELDS};

// ITEM_FORM has exactly two text fields, and text() relies on this: any item field that is not
// ItemVersion is taken as the link.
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

// Fills appcast::Rss as the reader goes. With `first_item_only`, later items are still read (and so
// checked) but nothing of them is kept.
class AppcastSink final : public xml::Sink {
 public:
  explicit AppcastSink(bool first_item_only) : first_item_only_(first_item_only) {}

  // Only item records matter here, and every item is counted.
  void begin_record(const Form& form, std::size_t) override {
    if (&form != &ITEM_FORM) return;
    ++items_;
    // item_ points into rss.channel.item. The vector grows only at this line, and item_ is
    // reassigned right here, so item_ never refers to memory freed by a reallocation. In
    // first-item mode the third item gives items_ = 3 and item_ = nullptr.
    item_ = first_item_only_ && items_ > 1 ? nullptr : &rss.channel.item.emplace_back();
  }

  void text(const Form& form, std::size_t field, std::string_view value) override {
    // Values that arrive before the first item, or from dropped items, are discarded here.
    if (item_ == nullptr) return;
    if (&form == &ITEM_FORM) {
      (field == ItemVersion ? item_->version : item_->release_notes_link).emplace(value);
      return;
    }
    // Enclosure attributes belong to the current item, because the enclosure record nests inside
    // it.
    if (&form != &ENCLOSURE_FORM) return;
    Enclosure& e = item_->enclosure;
    switch (field) {
      case EncUrl:
        e.url.assign(value);
        break;
      case EncVersion:
        e.version.emplace(value);
        break;
      case EncEdSignature:
        e.ed_signature.emplace(value);
        break;
      case EncInstallerArguments:
        e.installer_arguments.emplace(value);
        break;
      case EncType:
        e.type.emplace(value);
        break;
      default:
        break;
    }
  }

  void end_record(const Form&) override {}

  // If the reader starts over, everything gathered so far is dropped and the count restarts, so
  // the result holds only the last pass.
  void restart() override {
    rss = Rss{};
    items_ = 0;
    item_ = nullptr;
  }

  Rss rss;

 private:
  const bool first_item_only_;
  std::size_t items_ = 0;
  Item* item_ = nullptr;
};

// An element's text is trimmed at its two ends only.
std::optional<std::string> read(std::string_view text, AppcastSink& sink) {
  xml::ReadOptions options;
  options.trim_joined_text = true;
  return xml::read_document(text, RSS_FORM, sink, options);
}

}  // namespace

Result<Rss> read_appcast(std::string_view text) {
  AppcastSink sink(false);
  // read returns a message on failure and nullopt on success.
  if (auto err = read(text, sink)) return make_error(std::move(*err));
  return std::move(sink.rss);
}

}  // namespace hub::appcast

namespace hub {

std::optional<ReleaseInfo> read_release_feed(std::string_view text) {
  appcast::AppcastSink sink(true);
  // An invalid feed and a feed with no items both give none.
  if (appcast::read(text, sink) || sink.rss.channel.item.empty()) return std::nullopt;
  appcast::Item& first = sink.rss.channel.item.front();
  appcast::Enclosure& enclosure = first.enclosure;

  ReleaseInfo info;
  // The item element wins over the enclosure attribute: item "2.1" with enclosure "2.0" gives
  // "2.1". With neither, there is no release even when a url exists.
  if (first.version) {
    info.version = std::move(*first.version);
  } else if (enclosure.version) {
    info.version = std::move(*enclosure.version);
  } else {
    return std::nullopt;
  }
  // Moving out of the sink is fine because it is local and is discarded afterwards.
  info.url = std::move(enclosure.url);
  info.ed_signature = std::move(enclosure.ed_signature);
  info.installer_arguments = std::move(enclosure.installer_arguments);
  info.enclosure_type = std::move(enclosure.type);
  info.release_notes_link = std::move(first.release_notes_link);
  return info;
}

}  // namespace hub
