// SPDX-License-Identifier: MIT
#pragma once
// For the start-up benchmark's two programs: once a window has been shown
// and its first paint is done (and a condition holds), prints one line on
// standard output, "shown VmHWM RssAnon RssFile" (KiB), and ends the program at once.
// `atReport`, when given, runs after the figures are taken and before the end.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace kv6240::bench {

class StartupProbe : public QObject {
 public:
  StartupProbe(QWidget& window, std::function<bool()> ready, std::function<void()> atReport = {});
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void report();
  std::function<bool()> ready_;
  std::function<void()> atReport_;
  bool shown_ = false;
  bool reported_ = false;
};

// The texts a window shows, each with its place and font, written to `file`
// one control to a line; and a window given the same texts as plain labels,
// at the same places in the same fonts: what the toolkit needs to show the
// window's texts at all, with nothing of the controls around them.
void WriteShownTexts(const QWidget& window, const QString& file);
void ShowTextsAsLabels(QWidget& window, const QString& file);

}  // namespace kv6240::bench
