/*
 * Declares the constexpr tables that drive the XML record reader: DOC_FORM holds a run of app
 * records, and each app nests an icon record and runs of feed and download records.
 */
#pragma once
// The catalogue manifest's field tables for the XML record layer, shared by the module's two readers:
// read_manifest_doc (the node records) and parse_manifest (AppEntry straight away).

#include "xml/record_reader.h"

namespace hub::manifest_forms {

using xml::Field;
using xml::FieldKind;
using xml::Form;

enum IconKey { IconSrc, IconText };
inline constexpr Field ICON_FIELDS[] = {
    {"@src", FieldKind::Attribute},
    {"$text", FieldKind::OwnText},
};
inline constexpr Form ICON_FORM{"struct IconNode", ICON_FIELDS};

enum LinkKey { LinkPlatform, LinkUrl };
inline constexpr Field LINK_FIELDS[] = {
    {"@platform", FieldKind::Attribute, true},
    {"@url", FieldKind::Attribute, true},
};
// Feed and download share one field table, so LinkKey indexes both; EntrySink tells them apart
// only by the Form's address, so the two must stay separate objects.
inline constexpr Form FEED_FORM{"struct FeedNode", LINK_FIELDS};
inline constexpr Form DOWNLOAD_FORM{"struct DownloadNode", LINK_FIELDS};

// AppKey values are positions in APP_FIELDS, and EntrySink switches on them: reordering one means
// reordering the other.
enum AppKey {
  AppId,
  AppName,
  AppHomepage,
  AppDescriptionAttr,
  AppDescription,
  AppIcon,
  AppFeed,
  AppDownload,
  AppWebsite
};
inline constexpr Field APP_FIELDS[] = {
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
inline constexpr Form APP_FORM{"struct AppNode", APP_FIELDS};

inline constexpr Field DOC_FIELDS[] = {
    {"app", FieldKind::Run, false, &APP_FORM},
};
inline constexpr Form DOC_FORM{"struct ManifestDoc", DOC_FIELDS};

}  // namespace hub::manifest_forms
