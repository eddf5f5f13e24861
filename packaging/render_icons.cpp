// Writes the window's own icon as the PNG files the desktop's icon theme
// takes, so that the menu entry and the window show the same picture.
//
//   kv6240-render-icons OUTPUT_DIR
//
// writes OUTPUT_DIR/kv6240-tool-16.png, -24, -32, -48 and -256. Sizes the
// icon does not hold are scaled from its largest picture.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QTextStream>

#include "frm_main.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 256};

QImage PictureAt(const QIcon& icon, int size) {
  // Ask for device pixels: the desktop's theme sizes are pixels, not
  // logical units.
  QImage picture = icon.pixmap(QSize(size, size), 1.0).toImage();
  if (picture.isNull()) return picture;
  if (picture.width() != size || picture.height() != size) {
    picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTextStream err(stderr);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2) {
    err << "usage: kv6240-render-icons OUTPUT_DIR\n";
    return 2;
  }
  const QDir out(args.at(1));
  if (!QDir().mkpath(out.path())) {
    err << "kv6240-render-icons: cannot create " << out.path() << "\n";
    return 1;
  }

  const QIcon icon = kv6240::FrmMain::WindowIcon();
  if (icon.isNull()) {
    err << "kv6240-render-icons: the window has no icon\n";
    return 1;
  }
  for (int size : kSizes) {
    const QImage picture = PictureAt(icon, size);
    const QString file = out.filePath(QStringLiteral("kv6240-tool-%1.png").arg(size));
    if (picture.isNull() || picture.width() != size || !picture.save(file, "PNG")) {
      err << "kv6240-render-icons: cannot write " << file << "\n";
      return 1;
    }
  }
  return 0;
}
