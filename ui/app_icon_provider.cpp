#include "app_icon_provider.h"

#include <QUrl>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace hub::ui {

namespace {

struct IconRegistry {
  std::mutex mu;
  std::unordered_map<std::uint64_t, Image> icons;
  std::uint64_t next = 1;
};

IconRegistry& registry() {
  static IconRegistry r;
  return r;
}

}  // namespace

std::uint64_t register_app_icon(Image image) {
  if (image.empty()) return 0;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const std::uint64_t g = r.next++;
  r.icons.emplace(g, std::move(image));
  return g;
}

void unregister_app_icon(std::uint64_t generation) noexcept {
  if (generation == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.icons.erase(generation);
}

QString app_icon_source(const QString& id, std::uint64_t generation) {
  if (generation == 0) return {};
  return QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
         QLatin1Char('/') + QString::number(generation);
}

namespace {

// A QImage over the row icon's pixels, without a copy; valid while `image` lives.
QImage view_of(const Image& image) {
  if (image.empty()) return {};
  const auto need = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  if (image.rgba->size() < need) return {};
  return QImage(image.rgba->data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
}

}  // namespace

AppIconProvider::AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requested_size) {
  const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
  bool ok = false;
  const std::uint64_t generation = id.mid(slash + 1).toULongLong(&ok);
  QImage img;
  if (slash >= 0 && ok) {
    hub::Image icon;
    {
      auto& r = registry();
      std::lock_guard lock(r.mu);
      auto it = r.icons.find(generation);
      if (it != r.icons.end()) icon = it->second;
    }
    // Scaled straight from the row's pixels when a size is asked for; copied only when not.
    const QImage view = view_of(icon);
    if (size) *size = view.size();
    if (!view.isNull() && requested_size.isValid() && requested_size.width() > 0 &&
        requested_size.height() > 0 && requested_size != view.size()) {
      img = view.scaled(requested_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
      img = view.copy();
    }
  } else if (size) {
    *size = QSize();
  }
  return img;
}

}  // namespace hub::ui
