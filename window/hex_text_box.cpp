// SPDX-License-Identifier: MIT
#include "window/hex_text_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kv6240 {
namespace {

// Holds an editable box of plain text, with its line breaking, caret, selection, painting,
// keyboard, mouse and clipboard handling and an interface for screen readers. Edits end in
// changeText(), which replaces the text, drops the laid-out lines and puts anchor and caret in one
// place; the selection is what lies between those two. Lines and font measures are worked out when
// first asked for and kept until the text, width or font changes. Painting copies a kept
// background, then tries stamped characters and falls back on the painter. Caret, mouse and
// accessibility code all share cursorRect() and positionAt(), so they agree on places.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// A key that puts its text into the box; with Ctrl or Alt held it is a
// command, whatever text it carries.
bool IsTyping(const QKeyEvent& key) {
  // Keys such as Return, Escape and Backspace carry control characters as their text, which
  // isPrint() turns down. The empty test has to come first, since at(0) needs a character.
  return !key.text().isEmpty() && key.text().at(0).isPrint() &&
         !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// The box's context menu has the entries and texts of the toolkit's own text
// boxes, in their translations, which the window loads with its own.
const char* const kToolkitTextContext = "QWidgetTextControl";
// The source text is the lookup key, so it has to match the toolkit's own spelling, ampersand
// included; where no translation is found, translate() gives the source back.
QString ToolkitText(const char* source) { return QCoreApplication::translate(kToolkitTextContext, source); }

// Presents the box to assistive tools as editable text of several lines. It keeps no text or caret
// of its own: each answer is read from the box at the time of the call, and changes go through
// setCursorPosition(), which clamps positions out of range.
class AccessibleHexTextBox : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleHexTextBox(HexTextBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // With two base classes the text interface lies at another address than the object, so the
    // cast has to be made before the pointer becomes void.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return box()->toPlainText();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // The box has at most one selection, index 0. For another index, or with nothing selected,
    // both ends stay 0.
    if (index != 0 || !box()->hasSelectedText()) return;
    *start = box()->selectionStart();
    *end = *start + static_cast<int>(box()->selectedText().size());
  }
  int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
  // With room for one selection, adding one replaces the one there is.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // Setting the caret where it already stands, without keeping the anchor, brings the two
    // together and so drops the selection.
    if (index == 0) box()->setCursorPosition(box()->cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    // The first call puts anchor and caret at the start; the second moves the caret alone. The
    // caret thus ends at `end`, even where that lies before `start`.
    box()->setCursorPosition(start);
    box()->setCursorPosition(end, true);
  }
  int cursorPosition() const override { return box()->cursorPosition(); }
  void setCursorPosition(int position) override { box()->setCursorPosition(position); }
  QString text(int start, int end) const override { return box()->toPlainText().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(box()->toPlainText().size()); }
  QRect characterRect(int offset) const override {
    QRect place = box()->cursorRect(offset);
    place.setRight(box()->cursorRect(offset + 1).left());
    return QRect(box()->mapToGlobal(place.topLeft()), place.size());
  }
  // Screen readers speak in screen coordinates, the box in its own; characterRect() maps the other
  // way.
  int offsetAtPoint(const QPoint& point) const override { return box()->positionAt(box()->mapFromGlobal(point)); }
  void scrollToSubstring(int, int) override {}  // the box shows all of its text
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  // The cast holds because the constructor takes nothing but a HexTextBox.
  HexTextBox* box() const { return static_cast<HexTextBox*>(widget()); }
};

// Lines break as a plain text box breaks them: at the blanks before a word
// that would not fit, within a word only when it is longer than the line,
// and blanks at a line's end take no room.
template <typename Advance>
std::vector<HexTextBox::Line> BreakLines(const QString& text, Advance advance, qreal width) {
  std::vector<HexTextBox::Line> lines;
  const int size = static_cast<int>(text.size());
  int start = 0;
  while (true) {
    int end = start;
    int breakAfterBlanks = -1;  // where the line would end at the last blanks
    qreal used = 0;
    while (end < size && text.at(end) != QLatin1Char('\n')) {
      const QChar c = text.at(end);
      // Blanks add to the width used but are not tested against the limit, so a run of them stays
      // on its line and it is the next word that wraps.
      if (IsBlank(c)) {
        used += advance(c);
        ++end;
        // Noted at the last blank of a run, so the next line starts with the word and not with a
        // blank.
        if (end < size && !IsBlank(text.at(end))) breakAfterBlanks = end;
        continue;
      }
      const qreal width_of_c = advance(c);
      // The test for end > start lets a character wider than the line stand on it alone; without
      // it the line would be empty and the loop would not advance.
      if (used + width_of_c > width && end > start) {
        // Without a break noted in this line, the word itself is cut, before the character that
        // did not fit.
        if (breakAfterBlanks > start) end = breakAfterBlanks;
        break;
      }
      used += width_of_c;
      ++end;
    }
    lines.push_back({start, end - start});
    if (end >= size) break;
    // A line end is skipped and belongs to neither line; after a wrap the next line starts right
    // where this one stopped.
    start = text.at(end) == QLatin1Char('\n') ? end + 1 : end;
    // Text ending in a line end has one more, empty line for the caret to stand on: "A\n" gives
    // {0, 1} and {2, 0}.
    if (start == size && text.at(end) == QLatin1Char('\n')) {
      lines.push_back({start, 0});
      break;
    }
  }
  return lines;
}

QAccessibleInterface* AccessibleHexTextBoxFor(const QString& className, QObject* object) {
  // The toolkit asks its factories about objects of all classes; null leaves the object to the
  // others. The class name has to be the qualified one, as the meta-object gives it, and is what
  // makes the cast below hold.
  if (className != QLatin1String("kv6240::HexTextBox") || !object || !object->isWidgetType()) return nullptr;
  return new AccessibleHexTextBox(static_cast<HexTextBox*>(object));
}

}  // namespace

HexTextBox::HexTextBox(QWidget* parent) : QFrame(parent) {
  // The factory serves the whole application, so the first box made installs it and later ones
  // skip this.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&AccessibleHexTextBoxFor);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  // The frame of a plain text box.
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setBackgroundRole(QPalette::Base);
  // paintEvent() fills the whole box, the frame's corners too.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Lets the toolkit merge quick key presses into one event, whose text may then have several
  // characters; keyPressEvent() inserts that text whole.
  setAttribute(Qt::WA_KeyCompression);
}

void HexTextBox::setPlainText(const QString& text) {
  fitFace();
  changeText(text, 0);
}

// Unlike setPlainText(), leaves caret and selection alone when the text is the same, so showing it
// again does not disturb someone selecting in it. The face is fitted in either case.
void HexTextBox::showText(const QString& text) {
  fitFace();
  if (text == text_) return;
  setPlainText(text);
}

// Every edit of the box's text comes through here. The caret goes to `caret`, clamped to the new
// text, and the selection is dropped, also when the text stays the same; textChanged() is emitted
// just for a real change.
void HexTextBox::changeText(const QString& text, int caret) {
  const bool changed = text != text_;
  if (changed) {
    const QString before = std::exchange(text_, text);
    // Has to precede whatever asks for lines(): the old lines may reach past the end of the new
    // text.
    laidOut_ = false;
    if (QAccessible::isActive()) {
      QAccessibleTextUpdateEvent update(this, 0, before, text_);
      QAccessible::updateAccessibility(&update);
    }
  }
  anchor_ = caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
  restartBlink();
  update();
  // Emitted last, so that a slot that reads or sets the text finds caret and text in agreement.
  if (changed) emit textChanged();
}

// Positions lie between characters, from 0 to the text's length, and others are clamped, which
// lets callers pass caret_ - 1 or caret_ + 1 unchecked. With keepAnchor the selection grows or
// shrinks; without it, it goes.
void HexTextBox::setCursorPosition(int position, bool keepAnchor) {
  caret_ = std::clamp(position, 0, static_cast<int>(text_.size()));
  if (!keepAnchor) anchor_ = caret_;
  restartBlink();
  update();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, caret_);
    QAccessible::updateAccessibility(&moved);
  }
}

QString HexTextBox::selectedText() const {
  // The caret may lie on either side of the anchor, so the length is the distance between them.
  return text_.mid(selectionStart(), std::abs(caret_ - anchor_));
}

void HexTextBox::selectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(text_.size());
  update();
}

void HexTextBox::removeSelection() {
  if (!hasSelectedText()) return;
  const int start = selectionStart();
  // The change is made on a copy, because changeText() compares the new text with text_ to tell
  // whether anything changed.
  changeText(QString(text_).remove(start, std::abs(caret_ - anchor_)), start);
}

void HexTextBox::insert(const QString& typed) {
  const int start = selectionStart();
  QString text = text_;
  // With nothing selected the length replaced is 0, and this is a plain insertion at the caret.
  text.replace(start, std::abs(caret_ - anchor_), typed);
  changeText(text, start + static_cast<int>(typed.size()));
}

void HexTextBox::copy() const {
  // Without a selection the clipboard keeps what it has.
  if (hasSelectedText()) QGuiApplication::clipboard()->setText(selectedText());
}

void HexTextBox::cut() {
  copy();
  removeSelection();
}

void HexTextBox::paste() {
  // Line ends of any system become the box's own.
  QString pasted = QGuiApplication::clipboard()->text();
  // The pair has to go first: were lone carriage returns replaced before it, "\r\n" would become
  // two line ends.
  pasted.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Inserting an empty text would delete the selection, so an empty clipboard changes nothing.
  if (!pasted.isEmpty()) insert(pasted);
}

QRect HexTextBox::textArea() const {
  return contentsRect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

// Counts with the breaking rules the box itself uses, for a font and width given by the caller, so
// no box is needed. The result is at least 1.
int HexTextBox::LineCount(const QString& text, const QFontMetricsF& metrics, qreal width) {
  return static_cast<int>(BreakLines(text, [&metrics](QChar c) { return metrics.horizontalAdvance(c); }, width).size());
}

// Keeps the widths of the low character codes in a table, where 0 stands for not measured yet;
// other characters are measured at each call.
qreal HexTextBox::advance(QChar c) const {
  if (c.unicode() >= asciiAdvances_.size()) return measures().metrics.horizontalAdvance(c);
  qreal& known = asciiAdvances_[c.unicode()];
  if (known == 0) known = measures().metrics.horizontalAdvance(c);
  return known;
}

const HexTextBox::Measures& HexTextBox::measures() const {
  if (!measures_) {
    const QFontMetricsF metrics(font());
    measures_ = Measures{metrics, metrics.ascent(), metrics.lineSpacing(), metrics.height()};
  }
  return *measures_;
}

// Drops what was derived from the font: measures, widths and line breaks. The stamps need no
// mention, as GlyphStamps::use() compares the font itself.
void HexTextBox::forgetFace() {
  measures_.reset();
  asciiAdvances_.fill(0);
  laidOut_ = false;
}

// Lays the text out when something has marked the lines as out of date. The reference shows the
// new lines after the next layout, so positions taken from it should not be kept across a change.
const std::vector<HexTextBox::Line>& HexTextBox::lines() const {
  if (!laidOut_) {
    lines_ = BreakLines(text_, [this](QChar c) { return advance(c); }, textArea().width());
    laidOut_ = true;
  }
  return lines_;
}

int HexTextBox::lineOf(int position) const {
  const auto& all = lines();
  for (std::size_t i = all.size(); i-- > 1;) {
    if (position >= all[i].start) return static_cast<int>(i);
  }
  return 0;
}

QRect HexTextBox::cursorRect(int position) const {
  position = std::clamp(position, 0, static_cast<int>(text_.size()));
  const int index = lineOf(position);
  const Line& line = lines()[static_cast<std::size_t>(index)];
  const QRect area = textArea();
  qreal x = area.left();
  // Adds up the same widths that drawStamped() advances by, so the caret stands where the stamped
  // characters meet.
  for (int i = line.start; i < position; ++i) x += advance(text_.at(i));
  const qreal top = area.top() + index * measures().lineSpacing;
  return QRect(QPoint(static_cast<int>(x), static_cast<int>(top)),
               QSize(1, static_cast<int>(std::ceil(measures().height))));
}

int HexTextBox::positionAt(QPoint point) const {
  const QRect area = textArea();
  const auto& all = lines();
  // Points above the text count as on the first line and points below it as on the last, so a drag
  // may leave the box.
  const int index = std::clamp(static_cast<int>(std::floor((point.y() - area.top()) / measures().lineSpacing)), 0,
                               static_cast<int>(all.size()) - 1);
  const Line& line = all[static_cast<std::size_t>(index)];
  // A line that wraps ends before its last character place: the caret at the
  // next line's start stands there.
  const bool wraps = line.start + line.length < text_.size() && text_.at(line.start + line.length) != QLatin1Char('\n');
  const int last = line.start + line.length - (wraps ? 1 : 0);
  qreal x = area.left();
  for (int position = line.start; position < last; ++position) {
    const qreal width = advance(text_.at(position));
    // The nearer side of a character wins. With characters 8 wide, a point 7 into the line is past
    // the middle of the first (4) but before that of the second (12), which gives position 1.
    if (point.x() < x + width / 2) return position;
    x += width;
  }
  return std::max(line.start, last);
}

void HexTextBox::fitFaceWhenNeeded(std::function<void(HexTextBox*)> fit) { fit_ = std::move(fit); }

// Runs the stored function once, before the first text set through setPlainText() or showText().
// It is taken out of fit_ before the call, so that a function that sets text itself does not start
// it again.
void HexTextBox::fitFace() {
  if (!fit_) return;
  const auto fit = std::move(fit_);
  fit_ = nullptr;
  fit(this);
}

bool HexTextBox::event(QEvent* event) {
  // The box's editing keys are its own, even where the window has a shortcut
  // on the same keys.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes the toolkit deliver the key as an ordinary press, which then
    // reaches keyPressEvent().
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
        key->matches(QKeySequence::SelectAll) || IsTyping(*key)) {
      key->accept();
      return true;
    }
  }
  return QFrame::event(event);
}

void HexTextBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    forgetFace();
    update();
  }
  QFrame::changeEvent(event);
}

void HexTextBox::resizeEvent(QResizeEvent* event) {
  // Lines break at the box's width. The background needs nothing here, since its key holds the
  // size.
  laidOut_ = false;
  QFrame::resizeEvent(event);
}

// The box without text, kept as a picture and painted again when size, palette, colour group or
// pixel ratio differ from those it was made for. Whatever else the picture comes to depend on has
// to join the key.
const QPixmap& HexTextBox::background() {
  const qreal ratio = devicePixelRatioF();
  const BackgroundKey key{size(), palette().cacheKey(), static_cast<int>(palette().currentColorGroup()), ratio};
  if (key == backgroundKey_) return background_;
  // The pixmap is sized in device pixels, while the ratio set on it lets the painting go on in
  // logical ones: 200 x 100 at a ratio of 1.5 is 300 x 150.
  background_ = QPixmap(size() * ratio);
  background_.setDevicePixelRatio(ratio);
  QPainter painter(&background_);
  const QPalette& colours = palette();
  // Under the frame's outline lies what the box stands on; inside it, the
  // box's own back.
  painter.fillRect(rect(), colours.color(QPalette::Window));
  painter.fillRect(contentsRect(), colours.color(QPalette::Base));
  drawFrame(&painter);
  backgroundKey_ = key;
  return background_;
}

// The text drawn by stamping each character's pixels, where that gives what
// the painter would draw (GlyphStamps): nothing selected, and no two
// characters inking one pixel. False where the painter is to draw it.
bool HexTextBox::drawStamped(QPainter& painter) {
  const QPalette& colours = palette();
  const QRgb back = colours.color(QPalette::Base).rgb();
  // Stampable() turns down tabs and line ends too, so past this point the lines come from wrapping
  // alone and hold nothing but printable ASCII.
  if (hasSelectedText() || !GlyphStamps::Stampable(text_, back, colours.color(QPalette::Text))) return false;
  // Has to come before clear(), which takes its size and fill from the ratio and back colour set
  // here.
  stamps_.use(font(), back, colours.color(QPalette::Text), devicePixelRatioF());
  const QRect inside = contentsRect();
  stamps_.clear(inside.size());
  const Measures& face = measures();
  const auto& all = lines();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Line& line = all[i];
    // Places count from the contents' corner, where the stamped picture will lie, so the margin is
    // added here instead of taken from textArea().
    const qreal baseline = kMargin + static_cast<qreal>(i) * face.lineSpacing + face.ascent;
    qreal x = kMargin;
    for (int position = line.start; position < line.start + line.length; ++position) {
      const QChar c = text_.at(position);
      // A blank inks nothing and just moves the place on. Giving up halfway leaves no trace in the
      // box: the stamps so far are in the separate picture, which is drawn after the last line.
      if (c != QLatin1Char(' ') && !stamps_.stamp(c, x, baseline)) return false;
      x += advance(c);
    }
  }
  stamps_.drawAt(painter, inside.topLeft());
  return true;
}

void HexTextBox::paintEvent(QPaintEvent*) {
  const QPixmap& back = background();
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.drawPixmap(0, 0, back);
  if (text_.isEmpty() || drawStamped(painter)) {
    if (hasFocus() && caretVisible_) painter.fillRect(cursorRect(caret_), colours.color(QPalette::Text));
    return;
  }

  const QRect area = textArea();
  painter.setClipRect(contentsRect());
  painter.setFont(font());
  const qreal ascent = measures().ascent;
  const qreal spacing = measures().lineSpacing;
  const int selectionFrom = selectionStart();
  const int selectionTo = std::max(anchor_, caret_);
  const auto& all = lines();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Line& line = all[i];
    const QString shown = text_.mid(line.start, line.length);
    const qreal top = area.top() + static_cast<qreal>(i) * spacing;
    const QPointF baseline(area.left(), top + ascent);
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(baseline, shown);
    // The part of the selection on this line. A selection from 4 to 9 over lines {0, 6} and {6, 6}
    // gives 4 to 6 on the first and 6 to 9 on the second; where nothing is left, the line is done.
    const int from = std::max(selectionFrom, line.start);
    const int to = std::min(selectionTo, line.start + line.length);
    if (from >= to) continue;
    const qreal left = cursorRect(from).left();
    // At a line's end the right edge comes from the last character's own place and width, because
    // cursorRect() of the position after it may already be on the next line.
    const qreal right = to == line.start + line.length && to > from ? cursorRect(to - 1).left() + advance(text_.at(to - 1))
                                                                     : cursorRect(to).left();
    const QRectF selected(QPointF(left, top), QPointF(right, top + spacing));
    painter.save();
    painter.setClipRect(selected, Qt::IntersectClip);
    painter.fillRect(selected, colours.color(QPalette::Highlight));
    painter.setPen(colours.color(QPalette::HighlightedText));
    // The whole line is drawn again from the same baseline and clipped to the selection, so its
    // characters fall exactly on those below; drawing just the selected part could shift them.
    painter.drawText(baseline, shown);
    painter.restore();
  }
  if (hasFocus() && caretVisible_) painter.fillRect(cursorRect(caret_), colours.color(QPalette::Text));
}

void HexTextBox::keyPressEvent(QKeyEvent* event) {
  const int size = static_cast<int>(text_.size());
  const auto lineStart = [this] { return lines()[static_cast<std::size_t>(lineOf(caret_))].start; };
  const auto lineEnd = [this] {
    const auto& all = lines();
    const std::size_t index = static_cast<std::size_t>(lineOf(caret_));
    const Line& line = all[index];
    const int end = line.start + line.length;
    // The caret at a wrapped line's end would stand at the next line's start.
    return index + 1 < all.size() && end == all[index + 1].start ? end - 1 : end;
  };
  // Aims at the middle of the line above or below, at the caret's present x. No column is
  // remembered, so passing through a shorter line moves the caret left for good. From the first or
  // last line positionAt() clamps back to that same line.
  const auto lineAbove = [this](int step) {
    const QRect here = cursorRect(caret_);
    return positionAt(QPoint(here.left(), here.center().y() + step * static_cast<int>(measures().lineSpacing)));
  };
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    std::function<int()> to;
  };
  // Each movement has its plain key and its selecting one, so both share one target. The targets
  // are worked out when a key matches, not when the table is built.
  const Move moves[] = {
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, [this] { return caret_ - 1; }},
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [this] { return caret_ + 1; }},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, lineStart},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, lineEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [] { return 0; }},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [size] { return size; }},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, [&lineAbove] { return lineAbove(-1); }},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&lineAbove] { return lineAbove(1); }},
  };
  for (const Move& move : moves) {
    if (event->matches(move.move) || event->matches(move.select)) {
      const bool select = event->matches(move.select);
      // Without Shift, Left and Right first drop a selection at its end.
      if (!select && hasSelectedText() && (move.move == QKeySequence::MoveToPreviousChar ||
                                           move.move == QKeySequence::MoveToNextChar)) {
        setCursorPosition(move.move == QKeySequence::MoveToPreviousChar ? selectionStart() : std::max(anchor_, caret_));
      } else {
        setCursorPosition(move.to(), select);
      }
      return;
    }
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::Cut)) {
    cut();
  } else if (event->matches(QKeySequence::Paste)) {
    paste();
  } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
    // Selects the character before the caret and removes it as a selection: with the caret at 5
    // the anchor goes to 4, character 4 goes and the caret ends at 4. At the start nothing is
    // selected and nothing happens.
    if (!hasSelectedText() && caret_ > 0) anchor_ = caret_ - 1;
    removeSelection();
  } else if (event->matches(QKeySequence::Delete)) {
    // The same with the character after the caret; the caret stays where it is.
    if (!hasSelectedText() && caret_ < size) anchor_ = caret_ + 1;
    removeSelection();
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    insert(QStringLiteral("\n"));
  } else if (IsTyping(*event)) {
    insert(event->text());
  } else {
    // An ignored key goes on to the parent widget, so keys the box has no use for still work in
    // the window.
    event->ignore();
  }
}

void HexTextBox::mousePressEvent(QMouseEvent* event) {
  // A right click leaves caret and selection alone, so that the context menu can act on the
  // selection.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // With Shift the anchor stays, and the click extends the selection to the pointer.
  setCursorPosition(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void HexTextBox::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  setCursorPosition(positionAt(event->position().toPoint()), true);
}

void HexTextBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The word under the pointer: the run of characters between blanks.
  const int at = positionAt(event->position().toPoint());
  const auto inWord = [this](int i) { return i >= 0 && i < text_.size() && !IsBlank(text_.at(i)) && text_.at(i) != QLatin1Char('\n'); };
  // Grows from the pointer's position both ways: in "01 A3", position 4 gives 3 to 5. Between two
  // blanks neither loop moves, and the selection is empty.
  int start = at;
  while (inWord(start - 1)) --start;
  int end = at;
  while (inWord(end)) ++end;
  setCursorPosition(start);
  setCursorPosition(end, true);
}

QMenu* HexTextBox::makeContextMenu() {
  auto* menu = new QMenu(this);
  // The menu is shown without waiting for it, so it deletes itself when closed; as a child of the
  // box it does not outlive it either.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto add = [menu](const char* source, QKeySequence::StandardKey key, bool enabled, auto slot) {
    QString caption = ToolkitText(source);
    const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
    // Text after a tab is shown in the menu's key column. It is a label and sets no shortcut on
    // the action; the keys themselves are handled in keyPressEvent().
    if (!keys.isEmpty()) caption += QLatin1Char('\t') + keys;
    QAction* action = menu->addAction(caption, slot);
    action->setEnabled(enabled);
    return action;
  };
  // Entries are enabled by the state at this moment, as the menu is made anew each time it is
  // asked for.
  const bool selected = hasSelectedText();
  add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); })->setObjectName(QStringLiteral("edit-cut"));
  add("&Copy", QKeySequence::Copy, selected, [this] { copy(); })->setObjectName(QStringLiteral("edit-copy"));
  add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); })
      ->setObjectName(QStringLiteral("edit-paste"));
  // UnknownKey has no key text, so this entry shows its caption alone.
  add("Delete", QKeySequence::UnknownKey, selected, [this] { removeSelection(); })
      ->setObjectName(QStringLiteral("edit-delete"));
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, !text_.isEmpty(), [this] { selectAll(); })
      ->setObjectName(QStringLiteral("select-all"));
  return menu;
}

void HexTextBox::contextMenuEvent(QContextMenuEvent* event) { makeContextMenu()->popup(event->globalPos()); }

void HexTextBox::focusInEvent(QFocusEvent* event) {
  restartBlink();
  update();
  QFrame::focusInEvent(event);
}

void HexTextBox::focusOutEvent(QFocusEvent* event) {
  // Without the focus no caret is shown and no timer runs; the selection stays and is still
  // painted.
  blink_.stop();
  caretVisible_ = false;
  update();
  QFrame::focusOutEvent(event);
}

// Shows the caret at once and starts its period afresh, so it stays visible while someone types or
// moves it.
void HexTextBox::restartBlink() {
  if (!hasFocus()) return;
  caretVisible_ = true;
  const int flash = QApplication::cursorFlashTime();
  // The flash time covers one showing and one hiding, so the timer takes half: 1000 ms gives a
  // change every 500. Below 2 the half would be 0, and the caret stays on without blinking.
  if (flash >= 2) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void HexTextBox::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blink_.timerId()) {
    QFrame::timerEvent(event);
    return;
  }
  caretVisible_ = !caretVisible_;
  // Just the caret's own rectangle is repainted at each blink.
  update(cursorRect(caret_));
}

}  // namespace kv6240
