#include "manifest/manifest_doc.h"

#include <utility>

#include "xml/record_reader.h"

namespace hub {
namespace {

using xml::Field;
using xml::FieldKind;
using xml::Form;

enum IconKey { IconSrc, IconText };
constexpr Field ICON_FIELDS[] = {
    {"@src", FieldKind::Attribute},
    {"$text", FieldKind::OwnText},
};
constexpr Form ICON_FORM{"struct IconNode", ICON_FIELDS};

enum LinkKey { LinkPlatform, LinkUrl };
constexpr Field FEED_FIELDS[] = {
    {"@platform", FieldKind::Attribute, true},
    {"@url", FieldKind::Attribute, true},
};
constexpr Form FEED_FORM{"struct FeedNode", FEED_FIELDS};
constexpr Form DOWNLOAD_FORM{"struct DownloadNode", FEED_FIELDS};

enum AppKey { AppId, AppName, AppHomepage, AppDescriptionAttr, AppDescription, AppIcon, AppFeed, AppDownload, AppWebsite };
constexpr Field APP_FIELDS[] = {
    {"@id", FieldKind::Attribute, true},
    {"@name", FieldKind::Attribute, true},
    {"@homepage", FieldKind::Attribute},
    {"@description", FieldKind::Attribute},
    {"description", FieldKind::Text},
    {"icon", FieldKind::Record, false, &ICON_FORM},
    {"feed", FieldKind::Run, false, &FEED_FORM},
    {"download", FieldKind::Run, false, &DOWNLOAD_FORM},
    {"website", FieldKind::Text},
};
constexpr Form APP_FORM{"struct AppNode", APP_FIELDS};

enum DocKey { DocApp };
constexpr Field DOC_FIELDS[] = {
    {"app", FieldKind::Run, false, &APP_FORM},
};
constexpr Form DOC_FORM{"struct ManifestDoc", DOC_FIELDS};

template <class Node>
Node to_link(xml::Record& r) {
  return Node{r.take_text(LinkPlatform).value_or(std::string()), r.take_text(LinkUrl).value_or(std::string())};
}

AppNode to_app(xml::Record& r) {
  AppNode app;
  app.id = r.take_text(AppId).value_or(std::string());
  app.name = r.take_text(AppName).value_or(std::string());
  app.homepage = r.take_text(AppHomepage);
  app.description_attr = r.take_text(AppDescriptionAttr);
  app.description = r.take_text(AppDescription);
  if (auto icon = r.take_record(AppIcon)) {
    app.icon = IconNode{icon->take_text(IconSrc), icon->take_text(IconText)};
  }
  for (auto& f : r.take_records(AppFeed)) app.feed.push_back(to_link<FeedNode>(f));
  for (auto& d : r.take_records(AppDownload)) app.download.push_back(to_link<DownloadNode>(d));
  app.website = r.take_text(AppWebsite);
  return app;
}

}  // namespace

Result<ManifestDoc> read_manifest_doc(std::string_view text) {
  auto read = xml::read_document(text, DOC_FORM);
  if (!read) return make_error(read.error());
  ManifestDoc doc;
  auto apps = read->take_records(DocApp);
  doc.app.reserve(apps.size());
  for (auto& a : apps) doc.app.push_back(to_app(a));
  return doc;
}

}  // namespace hub
