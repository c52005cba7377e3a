#include "manifest/parse_manifest.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "manifest/manifest_forms.h"
#include "manifest/manifest_tables.h"
#include "text/unicode.h"

namespace hub {
namespace {

using namespace manifest_forms;

// Every White_Space character removed; bytes that are not valid UTF-8 are kept as they are.
std::string without_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto c = text::decode_one(s, i);
    if (c && text::is_white_space(*c)) continue;
    out.append(s.substr(start, i - start));
  }
  return out;
}

// Builds the AppEntry list as the reader goes: each app's fields are filled as they are read, and
// what depends on more than one of them is settled when the app's element ends.
class EntrySink final : public xml::Sink {
 public:
  // A catalogue lists a handful of apps: one allocation covers the usual case.
  EntrySink() { entries.reserve(8); }

  void begin_record(const Form& form, std::size_t) override {
    if (&form == &APP_FORM) {
      entry_ = &entries.emplace_back();
      homepage_attribute_ = false;
      description_element_ = false;
    } else if (&form == &FEED_FORM || &form == &DOWNLOAD_FORM) {
      platform_ = 0;
      url_.clear();
    }
  }

  void text(const Form& form, std::size_t field, std::string_view value) override {
    AppEntry& e = *entry_;
    if (&form == &APP_FORM) {
      switch (field) {
        case AppId:
          e.id.assign(value);
          break;
        case AppName:
          e.name.assign(value);
          break;
        // The attribute, when present, is the only homepage candidate, even when blank; attributes
        // come before the `website` element.
        case AppHomepage:
          homepage_attribute_ = true;
          e.homepage.emplace(value);
          break;
        case AppWebsite:
          if (!homepage_attribute_) e.homepage.emplace(value);
          break;
        // The element, when present, is the only description candidate, even when empty.
        case AppDescriptionAttr:
          if (!description_element_) e.description.emplace(value);
          break;
        case AppDescription:
          description_element_ = true;
          e.description.emplace(value);
          break;
        default:
          break;
      }
    } else if (&form == &ICON_FORM) {
      if (field == IconSrc) {
        e.icon_url.emplace(value);
      } else if (std::string data = without_white_space(value); !data.empty()) {
        e.icon_data = std::move(data);
      }
    } else if (field == LinkPlatform) {
      platform_ = platform_bits(value);
    } else {
      url_.assign(value);
    }
  }

  void end_record(const Form& form) override {
    if (&form == &DOC_FORM) return;  // the only record outside an app
    AppEntry& e = *entry_;
    if (&form == &FEED_FORM) {
      take_url<2>({PLATFORM_MACOS, PLATFORM_WINDOWS}, {&e.macos_feed, &e.windows_feed});
    } else if (&form == &DOWNLOAD_FORM) {
      take_url<3>({PLATFORM_MACOS, PLATFORM_WINDOWS, PLATFORM_ANY},
                  {&e.macos_download, &e.windows_download, &e.any_download});
    } else if (&form == &APP_FORM) {
      finish(e);
    }
  }

  void restart() override {
    entries.clear();
    entry_ = nullptr;
  }

  std::vector<AppEntry> entries;

 private:
  // The link just read fills each still empty slot whose word table holds its platform: the first
  // link of each platform wins. A link that fills two slots gives each a copy.
  template <std::size_t N>
  void take_url(const std::array<unsigned, N>& tables,
                const std::array<std::optional<std::string>*, N>& slots) {
    std::array<std::size_t, N> hits{};
    std::size_t count = 0;
    for (std::size_t t = 0; t < N; ++t) {
      if (!*slots[t] && (platform_ & tables[t]) != 0) hits[count++] = t;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 == count) {
        *slots[hits[i]] = std::move(url_);
      } else {
        *slots[hits[i]] = url_;
      }
    }
  }

  static void finish(AppEntry& e) {
    if (const InstallNames* names = find_install_names(e.id)) {
      e.windows_display_name.emplace(names->windows_display_name);
      e.macos_bundle_name.emplace(names->macos_bundle_name);
    } else {
      e.windows_display_name = e.name;
      std::string& bundle = e.macos_bundle_name.emplace();
      bundle.reserve(e.name.size() + 4);
      bundle.append(e.name).append(".app");
    }

    if (e.homepage && text::is_blank(*e.homepage)) e.homepage.reset();

    if (e.description) {
      std::string collapsed = text::collapse_ws(*e.description);
      if (collapsed.empty()) {
        e.description.reset();
      } else {
        e.description = std::move(collapsed);
      }
    }
    if (!e.description) {
      if (auto fallback = find_default_description(e.id)) e.description.emplace(*fallback);
    }
  }

  AppEntry* entry_ = nullptr;
  bool homepage_attribute_ = false;
  bool description_element_ = false;
  unsigned platform_ = 0;  // of the link being read: its PlatformBits
  std::string url_;
};

}  // namespace

Result<std::vector<AppEntry>> parse_manifest(std::string_view text) {
  EntrySink sink;
  if (auto err = xml::read_document(text, DOC_FORM, sink)) return make_error(std::move(*err));
  return std::move(sink.entries);
}

}  // namespace hub
