/*
 * Turns manifest text into a ManifestDoc by letting the XML record reader drive a sink:
 * begin_record opens a node for each app, icon, feed or download record, and text fills one field
 * of the node opened last. Forms are told apart by address, against the manifest_forms objects,
 * and fields by index. restart empties the document and the current app, so the reader can begin
 * again from nothing.
 */
#include "manifest/manifest_doc.h"

#include <utility>

#include "manifest/manifest_forms.h"

namespace hub {
namespace {

using namespace manifest_forms;

// Builds the ManifestDoc as the reader goes.
class DocSink final : public xml::Sink {
 public:
  void begin_record(const Form& form, std::size_t) override {
    if (&form == &APP_FORM) {
      // emplace_back may reallocate and move earlier apps, but app_ is reset to the new last
      // element, so it stays valid.
      app_ = &doc.app.emplace_back();
    } else if (&form == &ICON_FORM) {
      // Icon, feed and download records write into app_, so an app record must have begun before
      // them.
      app_->icon.emplace();
    } else if (&form == &FEED_FORM) {
      app_->feed.emplace_back();
    } else if (&form == &DOWNLOAD_FORM) {
      app_->download.emplace_back();
    }
  }

  void text(const Form& form, std::size_t field, std::string_view value) override {
    if (&form == &APP_FORM) {
      switch (field) {
        case AppId:
          app_->id.assign(value);
          break;
        case AppName:
          app_->name.assign(value);
          break;
        case AppHomepage:
          app_->homepage.emplace(value);
          break;
        case AppDescriptionAttr:
          app_->description_attr.emplace(value);
          break;
        case AppDescription:
          app_->description.emplace(value);
          break;
        case AppWebsite:
          app_->website.emplace(value);
          break;
        // App field indices not listed here are ignored.
        default:
          break;
      }
    } else if (&form == &ICON_FORM) {
      (field == IconSrc ? app_->icon->src : app_->icon->text).emplace(value);
    } else if (&form == &FEED_FORM) {
      link(app_->feed.back(), field, value);
    } else if (&form == &DOWNLOAD_FORM) {
      link(app_->download.back(), field, value);
    }
  }

  void end_record(const Form&) override {}

  void restart() override {
    doc = ManifestDoc{};
    app_ = nullptr;
  }

  ManifestDoc doc;

 private:
  template <class Node>
  static void link(Node& node, std::size_t field, std::string_view value) {
    (field == LinkPlatform ? node.platform : node.url).assign(value);
  }

  AppNode* app_ = nullptr;
};

}  // namespace

Result<ManifestDoc> read_manifest_doc(std::string_view text) {
  DocSink sink;
  // An error from the reader ends the read, and the partly built document is discarded.
  if (auto err = xml::read_document(text, DOC_FORM, sink)) return make_error(std::move(*err));
  return std::move(sink.doc);
}

}  // namespace hub
