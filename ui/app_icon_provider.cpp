#include "app_icon_provider.h"

#include <QGuiApplication>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace hub::ui {

namespace {

// What identifies a picture without keeping it: its size and a hash of its pixels.
struct PixelsKey {
  int width = 0;
  int height = 0;
  std::size_t hash = 0;
  bool operator==(const PixelsKey&) const = default;
};

struct PixelsKeyHash {
  std::size_t operator()(const PixelsKey& k) const noexcept {
    return k.hash ^ (static_cast<std::size_t>(k.width) * 31u + static_cast<std::size_t>(k.height));
  }
};

PixelsKey key_of(const Image& image) {
  const std::string_view bytes(reinterpret_cast<const char*>(image.rgba->data()), image.rgba->size());
  return PixelsKey{image.width, image.height, std::hash<std::string_view>{}(bytes)};
}

struct KeptIcon {
  Image image;
  PixelsKey key;
  std::size_t references = 0;
};

struct IconRegistry {
  std::mutex mu;
  std::unordered_map<std::uint64_t, KeptIcon> icons;
  std::unordered_map<PixelsKey, std::uint64_t, PixelsKeyHash> by_key;
  // The kept pictures' own buffers, so that a row read back and written again is found at once.
  std::unordered_map<const void*, std::uint64_t> by_pixels;
  std::uint64_t next = 1;
};

IconRegistry& registry() {
  static IconRegistry r;
  return r;
}

bool well_formed(const Image& image) {
  if (image.empty()) return false;
  const auto need = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  return image.rgba->size() >= need;
}

// A QImage over the picture's pixels, without a copy; it keeps the pixels alive as long as it (or
// any copy of it) lives.
QImage view_of(const Image& image) {
  if (!well_formed(image)) return {};
  auto* owner = new std::shared_ptr<const std::vector<std::uint8_t>>(image.rgba);
  return QImage(
      image.rgba->data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888,
      [](void* p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, owner);
}

// The side of the square a card draws an icon in, in device pixels, on the densest screen.
int kept_side() {
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  return static_cast<int>(std::ceil(ROW_ICON_SIDE * std::max<qreal>(1.0, ratio)));
}

// The picture as a card draws it: the given one when it fits the card's square, else scaled down
// once to fit it with its aspect ratio kept.
Image fitted(const Image& image) {
  const int side = kept_side();
  if (image.width <= side && image.height <= side) return image;
  const QImage scaled = view_of(image)
                            .scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBA8888);
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(scaled.width()) *
                                                            static_cast<std::size_t>(scaled.height()) * 4);
  for (int y = 0; y < scaled.height(); ++y) {
    std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(scaled.width()) * 4,
                scaled.constScanLine(y), static_cast<std::size_t>(scaled.width()) * 4);
  }
  return Image{scaled.width(), scaled.height(), std::move(pixels)};
}

}  // namespace

RowIcon acquire_app_icon(const Image& image) {
  if (!well_formed(image)) return {};
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    if (auto it = r.by_pixels.find(image.rgba.get()); it != r.by_pixels.end()) {
      KeptIcon& kept = r.icons.at(it->second);
      if (kept.image == image) {
        ++kept.references;
        return RowIcon{it->second, kept.image};
      }
    }
  }
  const PixelsKey key = key_of(image);
  {
    std::lock_guard lock(r.mu);
    if (auto it = r.by_key.find(key); it != r.by_key.end()) {
      KeptIcon& kept = r.icons.at(it->second);
      ++kept.references;
      return RowIcon{it->second, kept.image};
    }
  }
  Image kept_image = fitted(image);
  std::lock_guard lock(r.mu);
  // Another thread may have kept the same picture meanwhile.
  if (auto it = r.by_key.find(key); it != r.by_key.end()) {
    KeptIcon& kept = r.icons.at(it->second);
    ++kept.references;
    return RowIcon{it->second, kept.image};
  }
  const std::uint64_t g = r.next++;
  r.by_key.emplace(key, g);
  r.by_pixels.emplace(kept_image.rgba.get(), g);
  r.icons.emplace(g, KeptIcon{kept_image, key, 1});
  return RowIcon{g, std::move(kept_image)};
}

void release_app_icon(std::uint64_t generation) noexcept {
  if (generation == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.icons.find(generation);
  if (it == r.icons.end() || --it->second.references > 0) return;
  r.by_key.erase(it->second.key);
  r.by_pixels.erase(it->second.image.rgba.get());
  r.icons.erase(it);
}

QString app_icon_source(const QString& id, std::uint64_t generation) {
  if (generation == 0) return {};
  return QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
         QLatin1Char('/') + QString::number(generation);
}

AppIconProvider::AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requested_size) {
  const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
  bool ok = false;
  const std::uint64_t generation = id.mid(slash + 1).toULongLong(&ok);
  hub::Image icon;
  if (slash >= 0 && ok) {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    if (auto it = r.icons.find(generation); it != r.icons.end()) icon = it->second.image;
  }
  const QImage kept = view_of(icon);
  if (size) *size = kept.size();
  if (kept.isNull() || !requested_size.isValid() || requested_size.width() <= 0 ||
      requested_size.height() <= 0)
    return kept;
  const QSize target = kept.size().scaled(requested_size, Qt::KeepAspectRatio);
  if (target == kept.size()) return kept;
  return kept.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace hub::ui
