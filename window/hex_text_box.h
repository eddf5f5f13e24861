// SPDX-License-Identifier: MIT
#pragma once
// A box of a few lines of hex text that lays out and paints the text itself.
//
// A plain text box keeps its text in a document that is rebuilt, laid out
// and scrolled at every change; here a change is a string, its lines broken
// at blanks in a fixed-pitch face, and one paint. What the operator has of a
// plain text box stays: the text, typing and deleting in it, the caret,
// selection with the mouse and the keys, copy, cut and paste (keys and
// context menu), Tab on to the next control, and the accessible text.

#include <QBasicTimer>
#include <QFontMetricsF>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "window/glyph_stamps.h"

class QMenu;

namespace kv6240 {

class HexTextBox : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText NOTIFY textChanged USER true)

 public:
  explicit HexTextBox(QWidget* parent = nullptr);

  QString toPlainText() const { return text_; }
  // A new text with the caret at the start and nothing selected.
  void setPlainText(const QString& text);
  // As setPlainText(), but nothing happens when the text is the one shown,
  // which keeps the operator's selection in it.
  void showText(const QString& text);

  int cursorPosition() const { return caret_; }
  // Moves the caret; with `keepAnchor` the selection runs from where it
  // started to the new place.
  void setCursorPosition(int position, bool keepAnchor = false);
  bool hasSelectedText() const { return anchor_ != caret_; }
  QString selectedText() const;
  int selectionStart() const { return std::min(anchor_, caret_); }
  void selectAll();
  // Replaces the selection (or inserts at the caret), as typing does.
  void insert(const QString& typed);
  void copy() const;
  void cut();
  void paste();

  // Where the caret stands before the character at `position`, in the box.
  QRect cursorRect(int position) const;
  // The character place nearest `point`, in the box.
  int positionAt(QPoint point) const;
  // The area the text is laid out in: inside the frame and the margin.
  QRect textArea() const;
  // The number of lines the text takes in `metrics` at `width` pixels.
  static int LineCount(const QString& text, const QFontMetricsF& metrics, qreal width);

  // The face's size is fitted by `fit` when first needed: at the first text
  // shown, or when fitFace() is called (the window calls it just after its
  // first paint).
  void fitFaceWhenNeeded(std::function<void(HexTextBox*)> fit);
  void fitFace();

  static constexpr int kMargin = 1;

 signals:
  void textChanged();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:
  struct Line {
    int start;
    int length;  // the blanks at its end included
  };

 private:
  qreal advance(QChar c) const;
  void forgetFace();
  const QPixmap& background();
  bool drawStamped(QPainter& painter);
  const std::vector<Line>& lines() const;
  int lineOf(int position) const;
  void changeText(const QString& text, int caret);
  void removeSelection();
  void restartBlink();
  QMenu* makeContextMenu();

  QString text_;
  int anchor_ = 0;
  int caret_ = 0;
  // The face's measures, read once for each face (each read of them looks
  // the face up again) and not before they are needed: reading them loads
  // the face, and an empty box is drawn without it.
  struct Measures {
    QFontMetricsF metrics;
    qreal ascent = 0;
    qreal lineSpacing = 0;
    qreal height = 0;
  };
  const Measures& measures() const;
  mutable std::optional<Measures> measures_;
  mutable std::array<qreal, 128> asciiAdvances_{};  // 0: not measured yet
  // The frame on its back, drawn once for each size, state and palette.
  struct BackgroundKey {
    QSize size;
    qint64 palette = 0;
    // Disabled exactly when the box is, so it tells the disabled look too.
    int group = -1;
    qreal ratio = 0;
    bool operator==(const BackgroundKey&) const = default;
  };
  QPixmap background_;
  BackgroundKey backgroundKey_;
  // Each character of the text as the painter draws it, stamped after
  // every reply at a fraction of the cost of laying out and drawing the
  // lines' text anew.
  GlyphStamps stamps_;
  mutable std::vector<Line> lines_;
  mutable bool laidOut_ = false;
  bool caretVisible_ = false;
  QBasicTimer blink_;
  std::function<void(HexTextBox*)> fit_;
};

}  // namespace kv6240
