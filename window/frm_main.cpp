// SPDX-License-Identifier: MIT
#include "window/frm_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringList>
#include <QStyleOptionComplex>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "protocol/parameters.h"
#include "window/glyph_stamps.h"

namespace kv6240 {
namespace {

const QColor kBackColour(0xE0, 0xE0, 0xE0);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kBlack(0x00, 0x00, 0x00);

// The faces for Simplified Chinese of the packages the tool's package
// depends on, one of them (fonts-noto-cjk | fonts-wqy-microhei |
// fonts-wqy-zenhei), in order of preference; the layout is measured with the
// first.
const QStringList kCjkFamilies{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                               QStringLiteral("WenQuanYi Zen Hei")};
const QStringList kCjkMonoFamilies{QStringLiteral("Noto Sans Mono CJK SC"),
                                   QStringLiteral("WenQuanYi Micro Hei Mono"),
                                   QStringLiteral("WenQuanYi Zen Hei Mono")};

QString FirstInstalled(const QStringList& preferred, const QStringList& installed) {
  for (const QString& family : preferred) {
    if (installed.contains(family)) return family;
  }
  return {};
}
const QString kUnitFamily = QStringLiteral("Perpetua Titling MT");
// Where the titling face is missing, a serif face that most desktops carry
// stands in for it (and the font matcher's own choice where that is missing).
const QString kUnitSubstitute = QStringLiteral("DejaVu Serif");

QString Indexed(const char* name, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(FrmMain::px(left), FrmMain::px(top), FrmMain::px(width), FrmMain::px(height));
}

void FillBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// Two details of the classic controls the window was measured with: the
// lists' drop-down button is slim (the toolkit's wider button and frame would
// leave too little room for "无校验" or "COM10"), and a frame is an etched
// line broken by its caption, on its own back colour (the toolkit tints it).
//
// And one saving: the frame of a box whose back is filled with a plain colour
// is drawn once per size, state and palette and kept as a picture. The
// toolkit's frame is a rounded outline drawn anew at every repaint, the dearest
// part of repainting a parameter's value after each reply; drawn on its own
// back colour, the kept picture has the very pixels it would have.
class ClassicControlsStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const QBrush back = widget ? widget->palette().brush(widget->backgroundRole()) : QBrush();
    if (element != PE_PanelLineEdit || !widget || !widget->autoFillBackground() || back.style() != Qt::SolidPattern ||
        !back.isOpaque() || painter->device() == nullptr || option->rect.isEmpty()) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const PanelKey key{option->rect.size(), static_cast<int>(option->state), option->palette.cacheKey(),
                       back.color().rgba(), ratio};
    auto kept = std::find_if(panels_.begin(), panels_.end(), [&key](const auto& entry) { return entry.first == key; });
    if (kept == panels_.end()) {
      QPixmap panel(option->rect.size() * ratio);
      panel.setDevicePixelRatio(ratio);
      panel.fill(back.color());
      QPainter onPanel(&panel);
      // A copy of the option at the panel's origin, of its own type: the
      // option classes have no virtual destructor, so none is deleted
      // through a base pointer.
      QStyleOptionFrame frame;
      QStyleOption plain;
      QStyleOption* moved = &plain;
      if (const auto* given = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
        frame = *given;
        moved = &frame;
      } else {
        plain = *option;
      }
      moved->rect.moveTopLeft(QPoint(0, 0));
      QProxyStyle::drawPrimitive(element, moved, &onPanel, widget);
      onPanel.end();
      // A few sizes and states are in use at a time; a palette set anew
      // makes the pictures of the old one useless.
      if (panels_.size() >= kKeptPanels) panels_.erase(panels_.begin());
      panels_.emplace_back(key, panel);
      kept = std::prev(panels_.end());
    }
    const QPixmap& panel = kept->second;
    painter->drawPixmap(option->rect.topLeft(), panel);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // The etched line runs at the caption's middle height and breaks for it.
    const QRect caption = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    const QRect line(box->rect.left(), caption.center().y(), box->rect.width() - 1,
                     box->rect.bottom() - caption.center().y());
    painter->save();
    painter->setClipRegion(QRegion(box->rect) - QRegion(caption.adjusted(-2, 0, 2, 0)));
    painter->setPen(box->palette.color(QPalette::Dark));
    painter->drawRect(line.adjusted(0, 0, -1, -1));
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(line.adjusted(1, 1, 0, 0));
    painter->restore();
    drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                 box->palette, box->state.testFlag(State_Enabled), box->text, QPalette::WindowText);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control == CC_GroupBox && part == SC_GroupBoxLabel) {
      // The caption stands a little in from the frame's left end.
      return QProxyStyle::subControlRect(control, option, part, widget).translated(6, 0);
    }
    if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField)) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    // One pixel of frame beside the text, two above and below it.
    constexpr int kSideFrame = 1;
    constexpr int kTopFrame = 2;
    constexpr int kButton = 12;
    const QRect& whole = option->rect;
    const QRect inner = whole.adjusted(kSideFrame, kTopFrame, -kSideFrame, -kTopFrame);
    const QRect rect =
        part == SC_ComboBoxArrow
            ? QRect(inner.right() - kButton + 1, inner.top(), kButton, inner.height())
            : QRect(inner.left(), inner.top(), inner.width() - kButton, inner.height());
    return visualRect(option->direction, whole, rect);
  }

 private:
  // What a kept picture of a box's frame was drawn for.
  struct PanelKey {
    QSize size;
    int state = 0;
    qint64 palette = 0;
    QRgb back = 0;
    qreal ratio = 0;
    bool operator==(const PanelKey&) const = default;
  };
  static constexpr std::size_t kKeptPanels = 32;
  mutable std::vector<std::pair<PanelKey, QPixmap>> panels_;
};

struct LabelLook {
  bool backFilled = true;  // #E0E0E0 behind the text; else transparent
  QColor text = kBlack;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A label whose runs of blanks are each half a Chinese character wide, as
// in the classic Chinese interface faces, for which the address label's gap
// is measured: the window's proportional face has blanks a quarter as wide,
// which would put "改" under the old-address box. Its monospaced variant has
// such blanks, but drawing the label in it would load that face at start-up,
// before any hex box needs it. The characters are the window face's own.
// It adds no signal or property, so it stays a QLabel to the toolkit.
class LabelWithWideBlanks : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    const QFontMetricsF measures(font());
    const qreal blank = measures.horizontalAdvance(QChar(0x6539)) / 2;
    QList<std::pair<QString, qreal>> runs;  // a run of characters and its width; blanks have no text
    qreal total = 0;
    const QString shown = text();
    for (qsizetype i = 0; i < shown.size();) {
      qsizetype end = i;
      const bool blanks = shown.at(i) == QLatin1Char(' ');
      while (end < shown.size() && (shown.at(end) == QLatin1Char(' ')) == blanks) ++end;
      const QString run = shown.mid(i, end - i);
      runs.append({blanks ? QString() : run, blanks ? blank * static_cast<qreal>(run.size()) : measures.horizontalAdvance(run)});
      total += runs.back().second;
      i = end;
    }
    const QRect area = contentsRect();
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    qreal x = area.left();
    if (horizontal & Qt::AlignRight) x = area.right() + 1 - total;
    if (horizontal & Qt::AlignHCenter) x = area.left() + (area.width() - total) / 2;
    QPainter painter(this);
    for (const auto& [run, width] : runs) {
      if (!run.isEmpty()) {
        const QRect place(static_cast<int>(std::lround(x)), area.top(), static_cast<int>(std::ceil(width)) + 1, area.height());
        const int placing = static_cast<int>((Qt::AlignLeft | (alignment() & Qt::AlignVertical_Mask)).toInt());
        style()->drawItemText(&painter, place, placing, palette(), isEnabled(), run, foregroundRole());
      }
      x += width;
    }
  }
};

// A label for the counters, which change at every poll: its text, printable
// ASCII on a filled back, is stamped character by character (GlyphStamps)
// where a label lays it out and draws it anew; the picture is the label's.
// Anything else (a frame, a margin, rich text, the disabled look, two
// digits that ink one pixel) it leaves to the label. It adds no signal or
// property, so it stays a QLabel to the toolkit.
class StampedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QString shown = text();
    const QBrush back = palette().brush(backgroundRole());
    const QColor ink = palette().color(foregroundRole());
    if (shown.isEmpty() || !isEnabled() || !autoFillBackground() || back.style() != Qt::SolidPattern ||
        !back.isOpaque() || frameWidth() != 0 || margin() != 0 || indent() > 0 || wordWrap() ||
        textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)) ||
        !GlyphStamps::Stampable(shown, back.color().rgb(), ink)) {
      QLabel::paintEvent(event);
      return;
    }
    stamps_.use(font(), back.color().rgb(), ink, devicePixelRatioF());
    qreal width = 0;
    for (const QChar c : shown) width += stamps_.advance(c);
    const QRect area = contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal left = 0;
    if (align & Qt::AlignRight) left = area.width() - width;
    if (align & Qt::AlignHCenter) left = (area.width() - width) / 2;
    qreal top = 0;
    if (align & Qt::AlignBottom) top = area.height() - stamps_.height();
    if (align & Qt::AlignVCenter) top = (area.height() - stamps_.height()) / 2;

    stamps_.clear(area.size());
    const qreal baseline = top + stamps_.ascent();
    for (const QChar c : shown) {
      if (c != QLatin1Char(' ') && !stamps_.stamp(c, left, baseline)) {
        QLabel::paintEvent(event);
        return;
      }
      left += stamps_.advance(c);
    }
    QPainter painter(this);
    stamps_.drawAt(painter, area.topLeft());
  }

 private:
  GlyphStamps stamps_;
};

QLabel* SetUpLabel(QLabel* label, const QString& name, const QString& caption, int left, int top, int width,
                   int height, const LabelLook& look = {}) {
  label->setText(caption);
  label->setObjectName(name);
  Place(label, left, top, width, height);
  if (look.backFilled) FillBackground(label, kBackColour);
  SetTextColour(label, look.text);
  label->setAlignment(look.alignment);
  label->setFocusPolicy(Qt::NoFocus);
  return label;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                  int width, int height, const LabelLook& look = {}) {
  return SetUpLabel(new QLabel(parent), name, caption, left, top, width, height, look);
}

QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QString& text, int left, int top,
                       int width, int height, bool centred = false) {
  auto* box = new QLineEdit(text, parent);
  box->setObjectName(name);
  Place(box, left, top, width, height);
  if (centred) box->setAlignment(Qt::AlignCenter);
  return box;
}

// The counters, the parameters' values and the hex boxes show digits, a
// point, a minus sign, A to F and blanks in the window's faces, which the
// shaping engine lays out exactly as the plain character map does (the
// window test compares the two drawings); left out, it is most of the cost of
// laying out those texts at every reply.
void DrawWithoutShaping(QWidget* widget) {
  QFont face = widget->font();
  face.setStyleStrategy(QFont::PreferNoShaping);
  widget->setFont(face);
}

// The hex boxes show a whole frame without scrolling and keep their size:
// txtCommand the longest request (8 bytes), txtState the longest reply (21
// bytes, the answer to a read of eight registers). In the window's face, whose
// lines are 18 pixels high with the CJK font, the reply takes three lines
// and the box has room for two and a half. So the hex text gets a monospaced
// face (the bytes stand in columns), a one-pixel margin, and the largest size
// up to the window's at which the longest text fits.
constexpr int kSmallestHexPixels = 8;

// The longest text of `bytes` bytes, made of the face's widest hex digit (by
// its exact advance: in whole pixels, a face without a monospaced variant
// ties digits a fraction apart), so that what fits it fits any bytes. Sent
// frames put a blank after each byte, received bytes one before each.
QString LongestHexText(const QFontMetricsF& metrics, int bytes, bool blankBefore) {
  QChar widest = QLatin1Char('0');
  for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
    if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) widest = digit;
  }
  const QString byte(2, widest);
  QString text;
  for (int i = 0; i < bytes; ++i) text += blankBefore ? QLatin1Char(' ') + byte : byte + QLatin1Char(' ');
  return text;
}

// The face's family and drawing, at once: the fitting of its size waits
// (HexTextBox::fitFaceWhenNeeded).
void UseHexFace(HexTextBox* box, const QString& monoFamily) {
  QFont face = box->font();
  if (QFontDatabase::families().contains(monoFamily)) face.setFamily(monoFamily);
  face.setStyleHint(QFont::Monospace);
  // Hex digits and blanks in a monospaced face: see DrawWithoutShaping.
  face.setStyleStrategy(QFont::PreferNoShaping);
  box->setFont(face);
}

void FitHexText(HexTextBox* box, int bytes, bool blankBefore) {
  QFont face = box->font();
  const QRect area = box->textArea();
  for (int pixels = QFontInfo(face).pixelSize(); pixels >= kSmallestHexPixels; --pixels) {
    face.setPixelSize(pixels);
    const QFontMetricsF metrics(face);
    const QString longest = LongestHexText(metrics, bytes, blankBefore);
    if (HexTextBox::LineCount(longest, metrics, area.width()) * metrics.lineSpacing() <= area.height()) break;
  }
  box->setFont(face);
}

HexTextBox* MakeMultiLineBox(QWidget* parent, const QString& name, int left, int top, int width,
                             int height) {
  auto* box = new HexTextBox(parent);
  box->setObjectName(name);
  Place(box, left, top, width, height);
  return box;
}

// The drop-down is as wide as its list unless told otherwise, and beside its
// scroll bar the port list's entries COM10 to COM25 would be cut to "C…0" to
// "C…5". It is made as wide as the widest entry needs, with its frame and
// the scroll bar; the list itself keeps its size.
void FitPopupToEntries(QComboBox* list) {
  QAbstractItemView* view = list->view();
  view->setFont(list->font());
  int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
  if (list->count() > list->maxVisibleItems()) {
    width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
  }
  view->setMinimumWidth(width);
}

// A list whose drop-down is made and fitted to its entries when it first
// opens: the making and the measuring of every entry are not start-up's,
// and the operator cannot tell.
// It adds no signal or property, so it stays a QComboBox to the toolkit
// (and to the window's checks).
class ListFittedWhenOpened : public QComboBox {
 public:
  // The list takes its style first, before it has an edit field or a
  // drop-down. A combo box answers a change of style by asking for its
  // drop-down's delegate, which makes the drop-down at once (a popup with
  // its view and scrollers, the dearest part of a list at start-up); with
  // neither part made yet, nothing else of that answer applies, and the
  // drop-down takes the style when it is first made.
  ListFittedWhenOpened(QStyle* style, QWidget* parent) : QComboBox(parent) {
    takingStyle_ = true;
    setStyle(style);
    takingStyle_ = false;
  }
  void showPopup() override {
    if (!fitted_) {
      fitted_ = true;
      FitPopupToEntries(this);
    }
    QComboBox::showPopup();
  }

 protected:
  void changeEvent(QEvent* event) override {
    if (takingStyle_ && event->type() == QEvent::StyleChange) {
      QWidget::changeEvent(event);
      return;
    }
    QComboBox::changeEvent(event);
  }

 private:
  bool fitted_ = false;
  bool takingStyle_ = false;
};

// The list's edit field. setEditable() would make the drop-down as well
// (it asks the style's popup hint while the list is not editable yet) and
// give the field a completer over the entries, which these lists do not
// want. A field that comes with a completer keeps the list from making its
// own; `placeholder` is one, taken out once the field is in, for the next
// list.
void GiveEditField(QComboBox* list, QCompleter* placeholder) {
  auto* edit = new QLineEdit(list);
  edit->setPalette(list->palette());
  edit->setCompleter(placeholder);
  list->setLineEdit(edit);
  list->setCompleter(nullptr);
}

QComboBox* MakeList(QWidget* parent, const QString& name, const QStringList& entries,
                    const QString& text, int left, int top, int width, int height, QStyle* style,
                    QObject* wheelGuard, QCompleter* placeholder) {
  auto* list = new ListFittedWhenOpened(style, parent);
  list->setObjectName(name);
  Place(list, left, top, width, height);
  GiveEditField(list, placeholder);
  list->setInsertPolicy(QComboBox::NoInsert);
  list->addItems(entries);
  // A wheel turn over a list without the focus is dropped (FrmMain's event
  // filter). A list that took the focus from the wheel itself, as lists do
  // by default, would let that very turn through; it takes the focus from a
  // click or Tab only.
  list->setFocusPolicy(Qt::StrongFocus);
  list->installEventFilter(wheelGuard);
  // The edit field only shows a text. On Enter or on leaving the field the
  // toolkit would choose the entry equal to it, and the tool takes a choice
  // in the port list as the operator's, so those reactions are cut off.
  QLineEdit* edit = list->lineEdit();
  QObject::disconnect(edit, &QLineEdit::returnPressed, list, nullptr);
  QObject::disconnect(edit, &QLineEdit::editingFinished, list, nullptr);
  // The text stands in the edit field while no entry is chosen yet.
  list->setCurrentIndex(-1);
  list->setEditText(text);
  return list;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, int left,
                        int top, int width, int height) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  Place(button, left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

QGroupBox* MakeFrame(QWidget* parent, const QString& name, const QString& caption, int left,
                     int top, int width, int height, QStyle* style) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setObjectName(name);
  frame->setStyle(style);
  Place(frame, left, top, width, height);
  FillBackground(frame, kBackColour);
  frame->setFocusPolicy(Qt::NoFocus);
  return frame;
}

QRect CaptionRect(const QGroupBox* frame) {
  QStyleOptionGroupBox option;
  option.initFrom(frame);
  option.text = frame->title();
  option.textAlignment = frame->alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
}

// A control may reach a frame's edge (the range labels of Frame3 end on
// it) or its caption (Label3 starts on the caption's last row) and would
// paint over them there. Its part over the border and the caption is cut
// away: both show whole, and the control keeps its place and size. The band
// of the caption above the contents holds controls as well, so only the
// sides and the bottom count as border.
void KeepOffTheBorder(QGroupBox* frame) {
  const QRect contents = frame->contentsRect();
  const QRegion inside = QRegion(QRect(QPoint(contents.left(), 0), contents.bottomRight())) - CaptionRect(frame);
  for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect place = control->geometry();
    const QRegion seen = inside.intersected(place);
    if (seen == QRegion(place)) continue;
    control->setMask(seen.translated(-place.topLeft()));
  }
}

bool ListHasFocus(const QComboBox* list) {
  return list->hasFocus() || (list->lineEdit() && list->lineEdit()->hasFocus());
}

QFont UnitFont() {
  if (!QFontDatabase::families().contains(kUnitFamily) &&
      !QFont::substitutes(kUnitFamily).contains(kUnitSubstitute, Qt::CaseInsensitive)) {
    QFont::insertSubstitution(kUnitFamily, kUnitSubstitute);
  }
  QFont font(kUnitFamily);
  font.setPointSizeF(10.5);
  font.setWeight(QFont::Light);
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

}  // namespace

QFont FrmMain::WindowFace() {
  QFont face = QApplication::font();
  if (const QString cjk = ChineseFamily(QFontDatabase::families()); !cjk.isEmpty()) face.setFamily(cjk);
  face.setPointSize(9);
  return face;
}

QString FrmMain::ChineseFamily(const QStringList& installed) { return FirstInstalled(kCjkFamilies, installed); }

QString FrmMain::ChineseMonoFamily(const QStringList& installed) {
  return FirstInstalled(kCjkMonoFamilies, installed);
}

LineControl::LineControl(QWidget* parent, int x1, int y1, int x2, int y2)
    : QWidget(parent),
      from_(FrmMain::px(x1), FrmMain::px(y1)),
      to_(FrmMain::px(x2), FrmMain::px(y2)) {
  // The widget covers the line's bounding box, end pixels included.
  const QPoint topLeft(std::min(from_.x(), to_.x()), std::min(from_.y(), to_.y()));
  const QPoint bottomRight(std::max(from_.x(), to_.x()), std::max(from_.y(), to_.y()));
  setGeometry(QRect(topLeft, bottomRight));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void LineControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.drawLine(from_ - pos(), to_ - pos());
}

StatusLamps::StatusLamps(QWidget* panel)
    : QWidget(panel),
      // Made lowest first in the form, so that the green lamp is on top.
      order_{Lamp::NotConnected, Lamp::Yellow, Lamp::Connected},
      pictures_{FrmMain::ConnectedPicture(), FrmMain::YellowPicture(), FrmMain::NotConnectedPicture()} {
  setGeometry(LampRect(Lamp::Connected).translated(FrmMain::px(360), 0));
  // Under a red lamp in front lies a green or yellow one, which covers the
  // whole place: the stack hides the panel behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

QRect StatusLamps::LampRect(Lamp lamp) {
  const int width = lamp == Lamp::NotConnected ? 225 : 240;
  return QRect(0, 0, FrmMain::px(width), FrmMain::px(240));
}

void StatusLamps::bringToFront(Lamp lamp) {
  if (front() == lamp) return;
  const auto at = std::find(order_.begin(), order_.end(), lamp);
  std::rotate(at, at + 1, order_.end());
  update();
}

void StatusLamps::paintEvent(QPaintEvent*) {
  // Each picture is scaled to its place as an image with scaled contents
  // scales it: smoothly, once, at the screen's pixel ratio.
  const qreal ratio = devicePixelRatioF();
  if (ratio != scaledRatio_) {
    for (const Lamp lamp : {Lamp::Connected, Lamp::Yellow, Lamp::NotConnected}) {
      const auto i = static_cast<std::size_t>(lamp);
      // Through a pixmap, as an image control holds its picture: the
      // scaling then blends the red disc's see-through rim as it does there.
      const QImage held = QPixmap::fromImage(pictures_[i]).toImage();
      QPixmap pixmap = QPixmap::fromImage(
          held.scaled(LampRect(lamp).size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      pixmap.setDevicePixelRatio(ratio);
      scaled_[i] = pixmap;
    }
    scaledRatio_ = ratio;
    stacks_.clear();
  }
  auto stack = std::find_if(stacks_.begin(), stacks_.end(), [this](const auto& kept) { return kept.first == order_; });
  if (stack == stacks_.end()) {
    QImage drawn(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
      QPainter onStack(&drawn);
      for (const Lamp lamp : order_) onStack.drawPixmap(LampRect(lamp).topLeft(), scaled_[static_cast<std::size_t>(lamp)]);
    }
    // A green or yellow picture covers the whole place, so the stack is
    // opaque and is copied as it is; were it not, it is blended as drawn.
    bool opaque = true;
    for (int y = 0; y < drawn.height() && opaque; ++y) {
      const auto* scan = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      opaque = std::all_of(scan, scan + drawn.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; });
    }
    if (opaque) drawn = drawn.convertToFormat(QImage::Format_RGB32);
    stacks_.emplace_back(order_, QPixmap::fromImage(drawn));
    stack = std::prev(stacks_.end());
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, stack->second);
}

FrmMain::FrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  // Texts in words go through tr(), the Chinese ones being the source texts;
  // names, numbers and the unit (COM4, KV3190T, 9600, ppm) read the same in
  // every language and are left as they are.
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(tr("KV6240系列Velmar烟雾传感器工具软件"));
  setWindowIcon(WindowIcon());
  setFixedSize(px(9105), px(6810));
  FillBackground(this, kBackColour);

  setFont(WindowFace());
  const QString cjkMono = ChineseMonoFamily(QFontDatabase::families());

  auto* classicStyle = new ClassicControlsStyle;
  const LabelLook red{true, kRed, Qt::AlignLeft | Qt::AlignVCenter};
  const LabelLook centred{true, kBlack, Qt::AlignCenter};
  const LabelLook nameLook{false, kBlack, Qt::AlignLeft | Qt::AlignVCenter};
  const LabelLook unitLook{false, kRed, Qt::AlignLeft | Qt::AlignVCenter};

  Frame5 = MakeFrame(this, QStringLiteral("Frame5"), tr("串口设置"), 120, 120, 2415,
                     6615, classicStyle);
  Frame10 = MakeFrame(this, QStringLiteral("Frame10"), tr("MODBUS设置"), 2640, 120,
                      6375, 735, classicStyle);
  Frame12 = MakeFrame(this, QStringLiteral("Frame12"), tr("设备地址修改操作"), 2640,
                      960, 6375, 1095, classicStyle);
  Frame3 = MakeFrame(this, QStringLiteral("Frame3"), tr("数据及参数查询"), 2640, 2280,
                     6375, 4455, classicStyle);

  // The serial-port column.
  QStringList ports;
  for (int n = 1; n <= 25; ++n) ports << QStringLiteral("COM%1").arg(n);
  Label3 =
      MakeLabel(Frame5, QStringLiteral("Label3"), tr("串口号"), 360, 240, 1092, 252);
  QCompleter placeholder;  // see GiveEditField
  Combo1 = MakeList(Frame5, QStringLiteral("Combo1"), ports, QStringLiteral("COM4"), 1080, 240, 855,
                    300, classicStyle, this, &placeholder);
  Label5[2] = MakeLabel(Frame5, Indexed("Label5", 2), tr("波特率"), 360, 600, 612, 252);
  Combo2 =
      MakeList(Frame5, QStringLiteral("Combo2"), {QStringLiteral("9600"), QStringLiteral("19200")},
               QStringLiteral("9600"), 1080, 600, 855, 300, classicStyle, this, &placeholder);
  Label5[0] = MakeLabel(Frame5, Indexed("Label5", 0), tr("校验位"), 360, 960, 612, 252);
  Combo3 = MakeList(Frame5, QStringLiteral("Combo3"), {tr("无校验")},
                    tr("无校验"), 1080, 960, 855, 300, classicStyle, this, &placeholder);
  Label5[1] =
      MakeLabel(Frame5, Indexed("Label5", 1), tr("数据位"), 360, 1320, 612, 252);
  Combo4 = MakeList(Frame5, QStringLiteral("Combo4"), {QStringLiteral("8")}, QStringLiteral("8"),
                    1080, 1320, 855, 300, classicStyle, this, &placeholder);
  Label5[3] =
      MakeLabel(Frame5, Indexed("Label5", 3), tr("停止位"), 360, 1680, 612, 252);
  Combo5 = MakeList(Frame5, QStringLiteral("Combo5"), {QStringLiteral("1")}, QStringLiteral("1"),
                    1080, 1680, 855, 300, classicStyle, this, &placeholder);
  cmdCom = MakeButton(Frame5, QStringLiteral("cmdCom"), tr("打开串口"), 1200, 2040, 975,
                      375);

  Picture2 = new QWidget(Frame5);
  Picture2->setObjectName(QStringLiteral("Picture2"));
  Place(Picture2, 120, 2160, 900, 255);
  FillBackground(Picture2, kBackColour);
  Picture2->setFocusPolicy(Qt::NoFocus);
  imgLamps = new StatusLamps(Picture2);
  imgLamps->setObjectName(QStringLiteral("imgLamps"));
  imgLamps->setToolTip(tr("数据采集通讯状态指示"));

  Label7 = MakeLabel(Frame5, QStringLiteral("Label7"), tr("串口发送数据"), 120, 2640,
                     1332, 252);
  txtCommand = MakeMultiLineBox(Frame5, QStringLiteral("txtCommand"), 120, 2880, 2175, 555);
  Label1[0] =
      MakeLabel(Frame5, Indexed("Label1", 0), tr("串口接收数据"), 120, 3600, 1332, 252);
  txtState = MakeMultiLineBox(Frame5, QStringLiteral("txtState"), 120, 3840, 2175, 735);
  UseHexFace(txtCommand, cjkMono);
  UseHexFace(txtState, cjkMono);
  txtCommand->fitFaceWhenNeeded([](HexTextBox* box) { FitHexText(box, 8, false); });
  txtState->fitFaceWhenNeeded([](HexTextBox* box) { FitHexText(box, 21, true); });
  Label1[1] = MakeLabel(Frame5, Indexed("Label1", 1), tr("成功接收/循环 计数"), 120,
                        4680, 1935, 255);
  lblErrCounter = SetUpLabel(new StampedLabel(Frame5), QStringLiteral("lblErrCounter"), QStringLiteral("0"), 120,
                             5040, 975, 255, centred);
  Line1[0] = new LineControl(Frame5, 1200, 5040, 1080, 5280);
  Line1[0]->setObjectName(Indexed("Line1", 0));
  lblCounter = SetUpLabel(new StampedLabel(Frame5), QStringLiteral("lblCounter"), QStringLiteral("0"), 1320, 5040,
                          975, 255, centred);
  DrawWithoutShaping(lblErrCounter);
  DrawWithoutShaping(lblCounter);
  // The counters change at every poll. A label whose size may follow its
  // text asks its frame to lay out again at each change; these keep the
  // form's size.
  for (QLabel* counter : {lblErrCounter, lblCounter}) counter->setFixedSize(counter->size());
  Label1[2] = MakeLabel(Frame5, Indexed("Label1", 2), tr("适用产品型号"), 120, 5400,
                        1935, 255, red);
  Label1[3] =
      MakeLabel(Frame5, Indexed("Label1", 3), QStringLiteral("KV3190T"), 120, 5640, 1215, 255);
  Label1[4] =
      MakeLabel(Frame5, Indexed("Label1", 4), QStringLiteral("KV3190R"), 120, 5880, 1215, 255);
  Label1[5] =
      MakeLabel(Frame5, Indexed("Label1", 5), QStringLiteral("KV3190P"), 120, 6120, 1215, 255);

  // The MODBUS row.
  constexpr int kRowTop = 360;
  Label8[0] =
      MakeLabel(Frame10, Indexed("Label8", 0), tr("设备地址"), 120, kRowTop, 855, 255);
  txtStationID = MakeTextBox(Frame10, QStringLiteral("txtStationID"), QStringLiteral("2"), 840,
                             kRowTop, 495, 270, true);
  Label8[3] =
      MakeLabel(Frame10, Indexed("Label8", 3), tr("功 能 码"), 1560, kRowTop, 855, 255);
  txtFunID = MakeTextBox(Frame10, QStringLiteral("txtFunID"), QStringLiteral("3"), 2280, kRowTop,
                         495, 270, true);
  Label8[1] =
      MakeLabel(Frame10, Indexed("Label8", 1), tr("超始地址"), 2880, kRowTop, 855, 255);
  txtStartID = MakeTextBox(Frame10, QStringLiteral("txtStartID"), QStringLiteral("0"), 3600,
                           kRowTop, 495, 270, true);
  Label8[2] =
      MakeLabel(Frame10, Indexed("Label8", 2), tr("数据长度"), 4320, kRowTop, 735, 255);
  txtDataLength = MakeTextBox(Frame10, QStringLiteral("txtDataLength"), QStringLiteral("8"), 5040,
                              kRowTop, 495, 270, true);

  // The address change. The old address box lies in the gap the blanks of
  // the label leave between "将地址" and "改为".
  Label2[7] = SetUpLabel(new LabelWithWideBlanks(Frame12), Indexed("Label2", 7), tr("将地址       改为"), 240,
                         360, 1575, 255);
  txtSetID[0] =
      MakeTextBox(Frame12, Indexed("txtSetID", 0), QStringLiteral("1"), 840, 360, 435, 270);
  txtSetID[1] =
      MakeTextBox(Frame12, Indexed("txtSetID", 1), QStringLiteral("1"), 1920, 360, 555, 270);
  cmdChangeID = MakeButton(Frame12, QStringLiteral("cmdChangeID"), tr("执行"), 2880,
                           360, 1215, 375);
  cmdReadAdd = MakeButton(Frame12, QStringLiteral("cmdReadAdd"), tr("读地址"), 4560,
                          360, 1215, 375);
  Label2[13] = MakeLabel(Frame12, Indexed("Label2", 13), tr("地址值范围为：1-250"), 240,
                         720, 1815, 255, red);

  // The eight parameter rows: name, value box, unit, range and write button.
  // Their texts are the parameters' own labels; the rows give their places.
  struct ParameterRow {
    int top;
    int nameIndex;
    int unitIndex;  // -1: no unit label
    int unitWidth;
    int rangeIndex;  // -1: no range label
    int rangeWidth;
  };
  const ParameterRow rows[8] = {
      {360, 2, 0, 615, -1, 0},     {720, 1, -1, 0, 5, 1935},   {1080, 6, 3, 495, 4, 2175},
      {1440, 5, -1, 0, 1, 2175},   {1800, 7, -1, 0, 3, 2175},  {2160, 12, -1, 0, 2, 2055},
      {2520, 9, -1, 0, 6, 2175},   {2880, 11, -1, 0, 0, 2055},
  };
  const QFont unitFont = UnitFont();
  for (int slot = 0; slot < 8; ++slot) {
    const ParameterRow& row = rows[slot];
    // The table marks the name and the range for lupdate in this class's
    // context.
    const Parameter& parameter = kParameters[static_cast<std::size_t>(slot)];
    lblDanWei[row.nameIndex] =
        MakeLabel(Frame3, Indexed("lblDanWei", row.nameIndex), tr(parameter.nameLabel),
                  240, row.top, 1395, 300, nameLook);
    txtValue[slot] = MakeTextBox(Frame3, Indexed("txtValue", slot), QStringLiteral("0"), 1680,
                                 row.top, 1000, 270, true);
    DrawWithoutShaping(txtValue[slot]);
    if (row.unitIndex >= 0) {
      QLabel* unit =
          MakeLabel(Frame3, Indexed("lblDanWei", row.unitIndex), QString::fromUtf8(parameter.unitLabel),
                    2760, row.top, row.unitWidth, 255, unitLook);
      unit->setFont(unitFont);
      lblDanWei[row.unitIndex] = unit;
    }
    if (row.rangeIndex >= 0) {
      Label2[row.rangeIndex] =
          MakeLabel(Frame3, Indexed("Label2", row.rangeIndex), tr(parameter.rangeLabel),
                    4200, row.top, row.rangeWidth, 255, red);
    }
    if (slot >= 2) {
      const int button = slot - 2;
      cmdSet[button] = MakeButton(Frame3, Indexed("cmdSet", button), tr("设置"), 3240,
                                  row.top, 855, 275);
    }
  }

  // The polling row under its rule.
  Line2 = new LineControl(Frame3, 120, 3480, 6120, 3480);
  Line2->setObjectName(QStringLiteral("Line2"));
  Label8[4] =
      MakeLabel(Frame3, Indexed("Label8", 4), tr("定时时长(ms)"), 240, 3840, 1215, 255);
  txtTimerSet = MakeTextBox(Frame3, QStringLiteral("txtTimerSet"), QStringLiteral("1000"), 1560,
                            3840, 615, 270);
  comDoOnce =
      MakeButton(Frame3, QStringLiteral("comDoOnce"), tr("单次"), 2880, 3720, 975, 375);
  cmdOneM =
      MakeButton(Frame3, QStringLiteral("cmdOneM"), tr("循环"), 4020, 3720, 975, 375);
  cmdStopOnce = MakeButton(Frame3, QStringLiteral("cmdStopOnce"), tr("停止"), 5160,
                           3720, 855, 375);

  // Tab walks the controls that take the focus in this order.
  QWidget* const focusOrder[] = {
      txtFunID,    txtDataLength, txtStartID,  txtStationID, cmdReadAdd,  txtSetID[0], txtSetID[1],
      cmdChangeID, Combo5,        Combo4,      Combo3,       txtState,    txtCommand,  Combo2,
      cmdCom,      Combo1,        cmdSet[5],   cmdSet[4],    cmdSet[3],   cmdSet[2],   cmdSet[1],
      cmdSet[0],   txtValue[7],   txtValue[6], txtValue[5],  txtValue[4], txtValue[3], txtValue[2],
      txtValue[1], txtValue[0],   txtTimerSet, comDoOnce,    cmdOneM,     cmdStopOnce,
  };
  for (std::size_t i = 1; i < std::size(focusOrder); ++i) {
    QWidget::setTabOrder(focusOrder[i - 1], focusOrder[i]);
  }
  txtFunID->setFocus(Qt::OtherFocusReason);

  // The style's rounded frame leaves a box's corners see-through, so each new
  // value (or blink of the caret) would repaint the frame behind the box as
  // well. Filled with the colour it inherits from its frame (the Window role:
  // a line edit would fill with white), the box looks the same and is
  // opaque, and its frame can be drawn from a kept picture: a poll repaints
  // the boxes alone, and cheaply.
  for (QLineEdit* box : {txtStationID, txtFunID, txtStartID, txtDataLength, txtSetID[0], txtSetID[1], txtTimerSet,
                         txtValue[0], txtValue[1], txtValue[2], txtValue[3], txtValue[4], txtValue[5], txtValue[6],
                         txtValue[7]}) {
    box->setBackgroundRole(QPalette::Window);
    box->setAutoFillBackground(true);
    box->setStyle(classicStyle);
  }
  for (QGroupBox* frame : {Frame5, Frame10, Frame12, Frame3}) KeepOffTheBorder(frame);

  // Adopted last, so that it is destroyed after the controls that use it.
  classicStyle->setParent(this);
}

bool FrmMain::event(QEvent* event) {
  // The hex boxes are empty until the first frame, so their face is fitted
  // once the window is on the screen, where the operator cannot tell.
  if (event->type() == QEvent::Paint && !facesFitted_) {
    facesFitted_ = true;
    QTimer::singleShot(0, this, [this] {
      txtCommand->fitFace();
      txtState->fitFace();
    });
  }
  return QWidget::event(event);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
  // A wheel turn over a list moves it to the next entry and the toolkit
  // reports that as a choice in the list, which for the port list switches
  // the line to another port. Only a list that has the focus takes the wheel.
  if (event->type() == QEvent::Wheel) {
    if (const auto* list = qobject_cast<QComboBox*>(watched); list && !ListHasFocus(list)) {
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_ || event->spontaneous()) return;
  centred_ = true;
  if (const QScreen* screenNow = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screenNow->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace kv6240
