// SPDX-License-Identifier: MIT
#include "bench/startup_probe.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMetaProperty>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bench/proc_status.h"

namespace kv6240::bench {

StartupProbe::StartupProbe(QWidget& window, std::function<bool()> ready, std::function<void()> atReport)
    : QObject(&window), ready_(std::move(ready)), atReport_(std::move(atReport)) {
  window.installEventFilter(this);
}

bool StartupProbe::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show) shown_ = true;
  // The paint event of the window comes first; its children are painted in
  // the same pass, so the report waits for the pass to end.
  if (event->type() == QEvent::Paint && shown_ && !reported_) {
    reported_ = true;
    QTimer::singleShot(0, this, [this] { report(); });
  }
  return false;
}

void StartupProbe::report() {
  const bool ok = ready_();
  std::printf("%s %ld %ld %ld\n", ok ? "shown" : "not-ready", StatusKiB("VmHWM"), StatusKiB("RssAnon"),
              StatusKiB("RssFile"));
  std::fflush(stdout);
  if (atReport_) atReport_();
  std::_Exit(ok ? 0 : 1);
}

namespace {

// What a control shows as text: a label's or a button's text, a frame's
// caption, or else its user property when that is a text (a box's contents,
// a list's current item).
QString ShownText(const QWidget& control) {
  if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (const auto* frame = qobject_cast<const QGroupBox*>(&control)) return frame->title();
  const QMetaProperty user = control.metaObject()->userProperty();
  if (!user.isValid() || user.metaType().id() != QMetaType::QString) return {};
  return user.read(&control).toString();
}

}  // namespace

void WriteShownTexts(const QWidget& window, const QString& file) {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QTextStream lines(&out);
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisible()) continue;
    QString text = ShownText(*control);
    if (text.isEmpty()) continue;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
    // The family the font resolved to, as a substitution of the window's
    // own may have made it.
    QFont font = control->font();
    font.setFamily(QFontInfo(font).family());
    lines << place.x() << '\t' << place.y() << '\t' << place.width() << '\t' << place.height() << '\t'
          << font.toString() << '\t' << text << '\n';
  }
}

void ShowTextsAsLabels(QWidget& window, const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return;
  QTextStream lines(&in);
  for (QString line; lines.readLineInto(&line);) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 6) continue;
    const QString escaped = fields.mid(5).join(QLatin1Char('\t'));
    QString text;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size()) {
        ++i;
        text += escaped[i] == QLatin1Char('n') ? QLatin1Char('\n') : escaped[i];
      } else {
        text += escaped[i];
      }
    }
    QFont font;
    font.fromString(fields[4]);
    auto* label = new QLabel(&window);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setGeometry(fields[0].toInt(), fields[1].toInt(), fields[2].toInt(), fields[3].toInt());
  }
}

}  // namespace kv6240::bench
