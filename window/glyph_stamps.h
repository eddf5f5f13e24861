// SPDX-License-Identifier: MIT
#pragma once
// Text drawn by stamping each character's pixels instead of laying out and
// drawing it anew at every change.
//
// A stamp is a character as the painter draws it alone, at one place within
// a pixel, on the back colour: the rectangle of pixels it inks, with white
// (which leaves what it is stamped on as it is) where it leaves the back and
// to widen the rectangle to whole blocks of four. Stamped onto the back, the
// pixels are the painter's as long as no two characters ink the same pixel:
// there the painter blends the second over the first, which no stamp knows.
// So stamping tells where that happens, and the caller then lets the
// painter draw the text. Stampable() tells the texts and colours stamping
// is for: printable ASCII in ink no lighter than the back in any colour.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QStringView>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace kv6240 {

class GlyphStamps {
 public:
  static bool Stampable(QStringView text, QRgb back, const QColor& ink);

  // The face, colours and pixel ratio of what is stamped next; a change of
  // any forgets the stamps made and the face's measures.
  void use(const QFont& face, QRgb back, const QColor& ink, qreal ratio);

  // The face's measures, in its pixels, read once for each face. `c` is
  // printable ASCII.
  qreal advance(QChar c);
  qreal ascent() const { return ascent_; }
  qreal height() const { return height_; }

  // Starts a picture of `size` (in the face's pixels) filled with the back.
  void clear(QSize size);
  // Stamps `c` into the picture with its left end at `left` and its baseline
  // at `baseline` (in the face's pixels). False when it inks a pixel inked
  // already: the picture is then not the painter's.
  [[nodiscard]] bool stamp(QChar c, qreal left, qreal baseline);
  // The picture drawn with its top left at `at`.
  void drawAt(QPainter& painter, QPoint at);

 private:
  struct Stamp {
    int dx = 0;  // the rectangle's top left from the character's place
    int dy = 0;
    int width = 0;  // a multiple of kBlock
    int height = 0;
    std::vector<QRgb> pixels;  // `height` rows of `width`
  };
  static constexpr int kBlock = 4;
  Stamp make(QChar c, int columnPhase, int rowPhase);

  QFont face_;
  QRgb back_ = 0;
  QColor ink_;
  qreal ratio_ = 0;
  bool inUse_ = false;
  qreal ascent_ = 0;
  qreal height_ = 0;
  std::optional<QFontMetricsF> metrics_;
  std::array<qreal, 128> advances_{};  // 0: not measured yet
  int above_ = 0;  // the rows a character's cell has above its baseline
  int below_ = 0;  // and from it down
  std::unordered_map<quint32, Stamp> stamps_;
  QImage picture_;  // in device pixels
};

}  // namespace kv6240
