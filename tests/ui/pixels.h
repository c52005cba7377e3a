// Pixel helpers for the tests that read colours from a grabbed window.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

namespace hub::test {

// The brightest pixel of the image inside the rectangle: the colour a text, line or glyph is drawn in
// where its antialiased shape fully covers at least one pixel.
inline QRgb brightest_pixel(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  QRgb best = 0;
  int best_sum = -1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      const int sum = qRed(c) + qGreen(c) + qBlue(c);
      if (sum > best_sum) {
        best_sum = sum;
        best = c;
      }
    }
  }
  return best;
}

}  // namespace hub::test
