// SPDX-License-Identifier: MIT
// The window's own icon as the files a desktop's icon theme takes, so that
// the menu entry and the window show the same picture.
//
//   kv6240-render-icons OUTPUT_DIR
//     writes OUTPUT_DIR/kv6240-tool-16.png, -24, -32 and -48, the sizes the
//     window's icon holds.
//   kv6240-render-icons --compare PICTURE
//     compares a picture (the scalable icon rendered at 48 pixels, say) with
//     the window's icon at the picture's size, and fails when they differ
//     more than antialiasing explains.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QTextStream>
#include <cmath>

#include "window/frm_main.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48};

// Root-mean-square difference, 0 to 1, over the premultiplied channels: a
// transparent pixel is the same whatever colour it nominally has.
// A vector rendering of the same drawing differs by about 0.01 at 48 pixels
// (edges and pen widths); the lamp turned red gives 0.04.
constexpr double kSamePicture = 0.025;

QImage PictureAt(const QIcon& icon, int size) {
  // Device pixels: the theme's sizes are pixels, not logical units.
  QImage picture = icon.pixmap(QSize(size, size), 1.0).toImage();
  if (picture.isNull()) return picture;
  if (picture.width() != size || picture.height() != size) {
    picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return picture.convertToFormat(QImage::Format_ARGB32);
}

double Difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row);
      const QRgb q = y.pixel(column, row);
      for (const unsigned shift : {0U, 8U, 16U, 24U}) {  // blue, green, red, alpha
        const double d = (static_cast<int>((p >> shift) & 0xFFU) - static_cast<int>((q >> shift) & 0xFFU)) / 255.0;
        sum += d * d;
      }
    }
  }
  return std::sqrt(sum / (4.0 * x.width() * x.height()));
}

int WriteIcons(const QIcon& icon, const QString& directory, QTextStream& err) {
  const QDir out(directory);
  if (!QDir().mkpath(out.path())) {
    err << "kv6240-render-icons: cannot create " << out.path() << "\n";
    return 1;
  }
  for (int size : kSizes) {
    const QImage picture = PictureAt(icon, size);
    const QString file = out.filePath(QStringLiteral("kv6240-tool-%1.png").arg(size));
    if (picture.isNull() || !picture.save(file, "PNG")) {
      err << "kv6240-render-icons: cannot write " << file << "\n";
      return 1;
    }
  }
  return 0;
}

int Compare(const QIcon& icon, const QString& file, QTextStream& out, QTextStream& err) {
  const QImage other(file);
  if (other.isNull() || other.width() != other.height()) {
    err << "kv6240-render-icons: " << file << " is not a square picture\n";
    return 2;
  }
  const double difference = Difference(PictureAt(icon, other.width()), other);
  out << file << " differs from the window's icon at " << other.width() << " pixels by "
      << difference << " (at most " << kSamePicture << ")\n";
  return difference <= kSamePicture ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = QCoreApplication::arguments();

  const QIcon icon = kv6240::FrmMain::WindowIcon();
  if (icon.isNull()) {
    err << "kv6240-render-icons: the window has no icon\n";
    return 1;
  }
  if (args.size() == 2 && !args.at(1).startsWith(QLatin1Char('-'))) {
    return WriteIcons(icon, args.at(1), err);
  }
  if (args.size() == 3 && args.at(1) == QLatin1String("--compare")) {
    return Compare(icon, args.at(2), out, err);
  }
  err << "usage: kv6240-render-icons OUTPUT_DIR\n"
         "       kv6240-render-icons --compare PICTURE\n";
  return 2;
}
