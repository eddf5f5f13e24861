// SPDX-License-Identifier: MIT
#include "window/glyph_stamps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kv6240 {
namespace {

// The darker of two opaque pixels in each colour.
QRgb Darker(QRgb a, QRgb b) {
  return 0xFF000000u | std::min(a & 0xFF0000u, b & 0xFF0000u) | std::min(a & 0xFF00u, b & 0xFF00u) |
         std::min(a & 0xFFu, b & 0xFFu);
}

// Darker() over `blocks` blocks of four pixels, byte by byte (the alpha of
// both is 0xFF). Where the compiler has vector types, a block is one
// comparison of 16 bytes.
void DarkenRow(QRgb* target, const QRgb* stamp, int blocks) {
  constexpr std::size_t kBlockBytes = 4 * sizeof(QRgb);
  auto* to = reinterpret_cast<uchar*>(target);
  const auto* from = reinterpret_cast<const uchar*>(stamp);
  for (int block = 0; block < blocks; ++block, to += kBlockBytes, from += kBlockBytes) {
#if defined(__GNUC__)
    using Block = uchar __attribute__((vector_size(kBlockBytes)));
    Block a;
    Block b;
    std::memcpy(&a, to, kBlockBytes);
    std::memcpy(&b, from, kBlockBytes);
    a = a < b ? a : b;
    std::memcpy(to, &a, kBlockBytes);
#else
    for (std::size_t i = 0; i < kBlockBytes; ++i) to[i] = std::min(to[i], from[i]);
#endif
  }
}

// A place in whole device pixels and 64ths of one, the painter's unit.
struct Place {
  int pixel;
  int phase;
};
Place PlaceOf(qreal at) {
  Place place{static_cast<int>(std::floor(at)), 0};
  place.phase = static_cast<int>(std::lround((at - place.pixel) * 64));
  if (place.phase == 64) ++place.pixel, place.phase = 0;
  return place;
}

}  // namespace

bool GlyphStamps::Stampable(QStringView text, QRgb back, const QColor& ink) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return ink.red() <= qRed(back) && ink.green() <= qGreen(back) && ink.blue() <= qBlue(back);
}

void GlyphStamps::use(const QFont& face, QRgb back, const QColor& ink, qreal ratio) {
  if (inUse_ && face == face_ && back == back_ && ink == ink_ && ratio == ratio_) return;
  stamps_.clear();
  face_ = face;
  back_ = back;
  ink_ = ink;
  ratio_ = ratio;
  inUse_ = true;
  const QFontMetricsF metrics(face);
  above_ = static_cast<int>(std::ceil(metrics.ascent() * ratio)) + 1;
  below_ = static_cast<int>(std::ceil((metrics.height() - metrics.ascent()) * ratio)) + 2;
}

GlyphStamps::Stamp GlyphStamps::make(QChar c, qreal advance, int columnPhase, int rowPhase) const {
  const QRgb back = back_ | 0xFF000000u;
  // The character drawn alone, a pixel in from the left, at its phase.
  QImage cell(static_cast<int>(std::ceil(advance * ratio_)) + 3, above_ + below_, QImage::Format_RGB32);
  cell.fill(back);
  cell.setDevicePixelRatio(ratio_);
  {
    QPainter onCell(&cell);
    onCell.setFont(face_);
    onCell.setPen(ink_);
    onCell.drawText(QPointF((1 + columnPhase / 64.0) / ratio_, (above_ + rowPhase / 64.0) / ratio_), QString(c));
  }
  QRect inked;
  for (int y = 0; y < cell.height(); ++y) {
    const auto* scan = reinterpret_cast<const QRgb*>(cell.constScanLine(y));
    for (int x = 0; x < cell.width(); ++x) {
      if ((scan[x] | 0xFF000000u) != back) inked |= QRect(x, y, 1, 1);
    }
  }
  Stamp stamp;
  if (inked.isEmpty()) return stamp;
  stamp.dx = inked.left() - 1;
  stamp.dy = inked.top() - above_;
  stamp.width = (inked.width() + kBlock - 1) / kBlock * kBlock;
  stamp.height = inked.height();
  stamp.pixels.assign(static_cast<std::size_t>(stamp.width) * static_cast<std::size_t>(stamp.height), 0xFFFFFFFFu);
  for (int y = 0; y < stamp.height; ++y) {
    const auto* scan = reinterpret_cast<const QRgb*>(cell.constScanLine(inked.top() + y)) + inked.left();
    QRgb* row = stamp.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stamp.width);
    for (int x = 0; x < inked.width(); ++x) row[x] = scan[x] | 0xFF000000u;
  }
  return stamp;
}

void GlyphStamps::stamp(QImage& image, QChar c, qreal left, qreal baseline, qreal advance) {
  const Place column = PlaceOf(left);
  const Place row = PlaceOf(baseline);
  const quint32 key =
      c.unicode() | (static_cast<quint32>(column.phase) << 7) | (static_cast<quint32>(row.phase) << 14);
  auto found = stamps_.find(key);
  if (found == stamps_.end()) found = stamps_.emplace(key, make(c, advance, column.phase, row.phase)).first;
  const Stamp& stamp = found->second;

  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int columns = image.width();
  const int stampLeft = column.pixel + stamp.dx;
  const int stampTop = row.pixel + stamp.dy;
  const bool wholeRows = stampLeft >= 0 && stampLeft + stamp.width <= columns;
  for (int y = std::max(stampTop, 0); y < std::min(stampTop + stamp.height, image.height()); ++y) {
    auto* target = reinterpret_cast<QRgb*>(bits + y * stride);
    const QRgb* source =
        stamp.pixels.data() + static_cast<std::size_t>(y - stampTop) * static_cast<std::size_t>(stamp.width);
    if (wholeRows) {
      DarkenRow(target + stampLeft, source, stamp.width / kBlock);
      continue;
    }
    for (int x = std::max(stampLeft, 0); x < std::min(stampLeft + stamp.width, columns); ++x) {
      target[x] = Darker(target[x], source[x - stampLeft]);
    }
  }
}

}  // namespace kv6240
