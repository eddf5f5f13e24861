// SPDX-License-Identifier: MIT
// The three status lamps and the window's icon, drawn in code so that the
// tool ships no image files.

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include "window/frm_main.h"

namespace kv6240 {
namespace {

constexpr int kLampSize = 16;

// A disc 14 pixels across in the middle of the 16 x 16 lamp: pixel (x, y)
// belongs to it when its centre lies within 7 pixels of the picture's centre.
bool InDisc(int x, int y) {
  if (x < 0 || y < 0 || x >= kLampSize || y >= kLampSize) return false;
  const double dx = x - 7.5;
  const double dy = y - 7.5;
  return dx * dx + dy * dy <= 49.0;
}

int OutsideNeighbours(int x, int y) {
  return (InDisc(x - 1, y) ? 0 : 1) + (InDisc(x + 1, y) ? 0 : 1) + (InDisc(x, y - 1) ? 0 : 1) +
         (InDisc(x, y + 1) ? 0 : 1);
}

struct LampColours {
  QRgb background;  // outside the disc; fully transparent for the red lamp
  QRgb face;
  QRgb rim;
  QRgb rimCorner;  // the rim's pixels where its edge steps diagonally
  QRgb highlight;
};

QImage DrawLamp(const LampColours& colours) {
  QImage image(kLampSize, kLampSize, QImage::Format_ARGB32);
  for (int y = 0; y < kLampSize; ++y) {
    for (int x = 0; x < kLampSize; ++x) {
      QRgb pixel = colours.background;
      if (InDisc(x, y)) {
        const int outside = OutsideNeighbours(x, y);
        if (outside >= 2) {
          pixel = colours.rimCorner;
        } else if (outside == 1) {
          pixel = colours.rim;
        } else if ((x == 4 || x == 5) && (y == 4 || y == 5)) {
          pixel = colours.highlight;
        } else {
          pixel = colours.face;
        }
      }
      image.setPixel(x, y, pixel);
    }
  }
  return image;
}

constexpr QRgb kLampBackground = 0xFFD4D0C8;  // the classic dialog grey
constexpr QRgb kWhite = 0xFFFFFFFF;

// The drawing is square; a picture of another shape holds it at the size of
// its shorter side, centred.
QPixmap DrawIcon(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const int side = qMin(size.width(), size.height());
  painter.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
  const double s = side;

  // Smoke rising in two puffs above the sensor.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x9A, 0xA0, 0xA8, 0xD0));
  painter.drawEllipse(QRectF(0.30 * s, 0.02 * s, 0.30 * s, 0.26 * s));
  painter.setBrush(QColor(0x7C, 0x84, 0x8E, 0xE0));
  painter.drawEllipse(QRectF(0.44 * s, 0.12 * s, 0.34 * s, 0.28 * s));
  painter.setBrush(QColor(0xB8, 0xBE, 0xC4, 0xE0));
  painter.drawEllipse(QRectF(0.16 * s, 0.16 * s, 0.32 * s, 0.26 * s));

  // The sensor: a round housing seen from below, with its vents.
  const QRectF housing(0.08 * s, 0.36 * s, 0.84 * s, 0.60 * s);
  QLinearGradient body(housing.topLeft(), housing.bottomLeft());
  body.setColorAt(0.0, QColor(0xF4, 0xF4, 0xF0));
  body.setColorAt(1.0, QColor(0xC8, 0xC8, 0xC0));
  painter.setBrush(body);
  QPen outline(QColor(0x40, 0x48, 0x58));
  outline.setWidthF(qMax(1.0, s / 24.0));
  painter.setPen(outline);
  painter.drawEllipse(housing);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x40, 0x48, 0x58));
  const double ventHeight = qMax(1.0, s / 20.0);
  for (int vent = 0; vent < 3; ++vent) {
    const double y = 0.56 * s + vent * 0.11 * s;
    const double halfWidth = (vent == 1 ? 0.30 : 0.24) * s;
    painter.drawRoundedRect(QRectF(0.5 * s - halfWidth, y, 2 * halfWidth, ventHeight),
                            ventHeight / 2, ventHeight / 2);
  }

  // The sensor's lamp, lit green.
  const QRectF lamp(0.70 * s, 0.62 * s, 0.18 * s, 0.18 * s);
  QRadialGradient glow(lamp.center(), lamp.width() / 2);
  glow.setColorAt(0.0, QColor(0xB0, 0xFF, 0x90));
  glow.setColorAt(1.0, QColor(0x28, 0xA0, 0x02));
  painter.setBrush(glow);
  painter.setPen(QPen(QColor(0x20, 0x50, 0x10), qMax(0.5, s / 48.0)));
  painter.drawEllipse(lamp);
  return pixmap;
}

}  // namespace

QImage FrmMain::ConnectedPicture() {
  return DrawLamp({kLampBackground, 0xFF28FA02, 0xFF56A202, 0xFF77CE1B, kWhite});
}

QImage FrmMain::YellowPicture() {
  return DrawLamp({kLampBackground, 0xFFFAEE02, 0xFF1F1E00, 0xFFDAD4AA, 0xFFFEFDDF});
}

QImage FrmMain::NotConnectedPicture() {
  constexpr QRgb kBlack = 0xFF000000;
  return DrawLamp({0x00000000, 0xFFFF0000, kBlack, kBlack, kWhite});
}

namespace {

// The icon's pictures are drawn the first time one of them is asked for:
// a window on a platform that shows no icon, or before it does, has not paid
// for drawing five of them at start-up.
class DrawnWhenAskedIconEngine : public QIconEngine {
 public:
  QIconEngine* clone() const override { return new DrawnWhenAskedIconEngine; }
  QString key() const override { return QStringLiteral("kv6240-drawn-when-asked"); }
  bool isNull() override { return false; }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    if (mode == QIcon::Normal && state == QIcon::Off) return kSizes;
    return drawn().availableSizes(mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return drawn().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return drawn().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
    return drawn().pixmap(size, 1.0, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
  }

 private:
  // Four squares, and one large picture, not square.
  inline static const QList<QSize> kSizes{QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                          QSize(240, 229)};
  const QIcon& drawn() {
    if (drawn_.isNull()) {
      for (const QSize& size : kSizes) drawn_.addPixmap(DrawIcon(size));
    }
    return drawn_;
  }
  QIcon drawn_;
};

}  // namespace

QIcon FrmMain::WindowIcon() { return QIcon(new DrawnWhenAskedIconEngine); }

}  // namespace kv6240
