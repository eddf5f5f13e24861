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

// What a stamp holds where the character leaves the back as it is: the
// darker of it and any pixel is that pixel.
constexpr QRgb kBlank = 0xFFFFFFFFu;

// The darker of two opaque pixels in each colour.
QRgb Darker(QRgb a, QRgb b) {
  return 0xFF000000u | std::min(a & 0xFF0000u, b & 0xFF0000u) | std::min(a & 0xFF00u, b & 0xFF00u) |
         std::min(a & 0xFFu, b & 0xFFu);
}

// Darker() over `count` pixels of a row. False where a pixel the stamp inks
// is inked already (differs from `back`); the pixels are darkened all the
// same.
bool DarkenRow(QRgb* target, const QRgb* stamp, int count, QRgb back) {
  bool alone = true;
  for (int x = 0; x < count; ++x) {
    alone = alone && (target[x] == back || stamp[x] == kBlank);
    target[x] = Darker(target[x], stamp[x]);
  }
  return alone;
}

// DarkenRow() over `rows` rows of `width` pixels of a stamp (a multiple of
// four). Where the compiler has vector types, four pixels are a few
// operations on 16 bytes, byte by byte (the alpha of both is 0xFF).
bool DarkenRect(uchar* target, qsizetype stride, const QRgb* stamp, int width, int rows, QRgb back) {
#if defined(__GNUC__)
  using Pixels = quint32 __attribute__((vector_size(16)));
  using Bytes = uchar __attribute__((vector_size(16)));
  const Pixels backs = {back, back, back, back};
  const Pixels blank = {kBlank, kBlank, kBlank, kBlank};
  Pixels met = {0, 0, 0, 0};
  for (int y = 0; y < rows; ++y, target += stride) {
    for (int x = 0; x < width; x += 4, stamp += 4) {
      Pixels a;
      Pixels b;
      std::memcpy(&a, target + x * 4, sizeof a);
      std::memcpy(&b, stamp, sizeof b);
      met |= (a != backs) & (b != blank);
      Bytes darker;
      Bytes other;
      std::memcpy(&darker, &a, sizeof a);
      std::memcpy(&other, &b, sizeof b);
      darker = darker < other ? darker : other;
      std::memcpy(target + x * 4, &darker, sizeof darker);
    }
  }
  return (met[0] | met[1] | met[2] | met[3]) == 0;
#else
  bool alone = true;
  for (int y = 0; y < rows; ++y, target += stride, stamp += width) {
    alone = DarkenRow(reinterpret_cast<QRgb*>(target), stamp, width, back) && alone;
  }
  return alone;
#endif
}

// A place in whole device pixels and 64ths of one, the painter's unit,
// rounded as the painter rounds to it.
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
  metrics_.emplace(face);
  advances_.fill(0);
  ascent_ = metrics_->ascent();
  height_ = metrics_->height();
  above_ = static_cast<int>(std::ceil(ascent_ * ratio)) + 1;
  below_ = static_cast<int>(std::ceil((height_ - ascent_) * ratio)) + 2;
}

qreal GlyphStamps::advance(QChar c) {
  qreal& known = advances_[c.unicode()];
  if (known == 0) known = metrics_->horizontalAdvance(c);
  return known;
}

void GlyphStamps::clear(QSize size) {
  const QSize pixels = (QSizeF(size) * ratio_).toSize();
  if (picture_.size() != pixels) picture_ = QImage(pixels, QImage::Format_RGB32);
  picture_.fill(back_);
}

void GlyphStamps::drawAt(QPainter& painter, QPoint at) {
  picture_.setDevicePixelRatio(ratio_);
  painter.drawImage(at, picture_);
}

GlyphStamps::Stamp GlyphStamps::make(QChar c, int columnPhase, int rowPhase) {
  const QRgb back = back_ | 0xFF000000u;
  // The character drawn alone, a pixel in from the left, at its phase.
  QImage cell(static_cast<int>(std::ceil(advance(c) * ratio_)) + 3, above_ + below_, QImage::Format_RGB32);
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
  stamp.pixels.assign(static_cast<std::size_t>(stamp.width) * static_cast<std::size_t>(stamp.height), kBlank);
  for (int y = 0; y < stamp.height; ++y) {
    const auto* scan = reinterpret_cast<const QRgb*>(cell.constScanLine(inked.top() + y)) + inked.left();
    QRgb* row = stamp.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stamp.width);
    for (int x = 0; x < inked.width(); ++x) {
      if ((scan[x] | 0xFF000000u) != back) row[x] = scan[x] | 0xFF000000u;
    }
  }
  return stamp;
}

bool GlyphStamps::stamp(QChar c, qreal left, qreal baseline) {
  const Place column = PlaceOf(left * ratio_);
  const Place row = PlaceOf(baseline * ratio_);
  const quint32 key =
      c.unicode() | (static_cast<quint32>(column.phase) << 7) | (static_cast<quint32>(row.phase) << 14);
  auto found = stamps_.find(key);
  if (found == stamps_.end()) found = stamps_.emplace(key, make(c, column.phase, row.phase)).first;
  const Stamp& stamp = found->second;

  QImage& image = picture_;
  const int columns = image.width();
  const int stampLeft = column.pixel + stamp.dx;
  const int stampTop = row.pixel + stamp.dy;
  const int fromRow = std::max(stampTop, 0);
  const int toRow = std::min(stampTop + stamp.height, image.height());
  if (fromRow >= toRow) return true;
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const QRgb back = back_ | 0xFF000000u;
  const QRgb* source =
      stamp.pixels.data() + static_cast<std::size_t>(fromRow - stampTop) * static_cast<std::size_t>(stamp.width);
  if (stampLeft >= 0 && stampLeft + stamp.width <= columns) {
    return DarkenRect(bits + fromRow * stride + stampLeft * 4, stride, source, stamp.width, toRow - fromRow, back);
  }
  // Cut by the picture's left or right end.
  const int fromColumn = std::max(stampLeft, 0);
  const int count = std::min(stampLeft + stamp.width, columns) - fromColumn;
  if (count <= 0) return true;
  bool alone = true;
  for (int y = fromRow; y < toRow; ++y, source += stamp.width) {
    auto* target = reinterpret_cast<QRgb*>(bits + y * stride) + fromColumn;
    alone = DarkenRow(target, source + (fromColumn - stampLeft), count, back) && alone;
  }
  return alone;
}

}  // namespace kv6240
