// SPDX-License-Identifier: MIT
// Hostile operator input in every box a handler reads: each text gets the
// handler's message or its refusal, and what reaches the device is exactly
// the frame its conversions give, or nothing.
//
// Each row names a text and what the text is as a number (nothing when it is
// not numeric). The expected frame is built from that value with the frame
// builders, so a text that the conversions take differently from what is
// written here shows as a different frame, not only as a different message.
//
// "Nothing was sent" is not judged by waiting: after each case the test sends
// an address query (always FA 03 00 00 00 01 91 81) as a marker, and every
// byte before the marker is what the case itself sent. The real serial
// component on a pseudo-terminal; the line clock is moved by hand, so that
// a case's request, which no sensor answers, is over at once.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/request_frame.h"
#include "tests/support/operator_messages.h"
#include "tests/support/tool_rig.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<TerminalLine>;
// Left in txtCommand before each case, to see whether a refusal touched it.
const QString kEarlierCommand = QStringLiteral("01 03 00 00 00 08 44 0C ");

struct HostileText {
  const char* name;
  QString text;
  std::optional<double> value;  // as a number; nothing when not numeric
};

QString Repeated(QChar c, int n) { return QString(n, c); }

std::vector<HostileText> HostileTexts() {
  return {
      {"empty", QString(), std::nullopt},
      {"blanks", QStringLiteral("   "), std::nullopt},
      {"tabs around a number", QStringLiteral("\t7\t"), 7},
      {"plus sign", QStringLiteral("+5"), 5},
      {"overflowing exponent 1e400", QStringLiteral("1e400"), std::nullopt},
      {"underflowing exponent 1e-400", QStringLiteral("1e-400"), 0},
      {"minus zero", QStringLiteral("-0"), -0.0},
      {"minus a half", QStringLiteral("-0.5"), -0.5},
      {"two and a half", QStringLiteral("2.5"), 2.5},
      {"250.9", QStringLiteral("250.9"), 250.9},
      {"255.5", QStringLiteral("255.5"), 255.5},
      {"256", QStringLiteral("256"), 256},
      {"65535.4", QStringLiteral("65535.4"), 65535.4},
      {"-65536", QStringLiteral("-65536"), -65536},
      {"1e39 beyond a float", QStringLiteral("1e39"), 1e39},
      {"nan", QStringLiteral("nan"), std::nullopt},
      {"NaN", QStringLiteral("NaN"), std::nullopt},
      {"inf", QStringLiteral("inf"), std::nullopt},
      {"-Infinity", QStringLiteral("-Infinity"), std::nullopt},
      {"hex 0x10", QStringLiteral("0x10"), std::nullopt},
      {"basic hex &H10", QStringLiteral("&H10"), std::nullopt},
      {"thousands 1,000", QStringLiteral("1,000"), std::nullopt},
      {"decimal comma 2,5", QStringLiteral("2,5"), std::nullopt},
      {"full-width 12", QStringLiteral("１２"), std::nullopt},
      {"full-width 250", QStringLiteral("２５０"), std::nullopt},
      {"arabic-indic 5", QString(QChar(0x0665)), std::nullopt},
      {"10000 letters", Repeated(QLatin1Char('x'), 10000), std::nullopt},
      {"10000 nines (overflows)", Repeated(QLatin1Char('9'), 10000), std::nullopt},
      {"10000 characters, zeros then 100", Repeated(QLatin1Char('0'), 9997) + QStringLiteral("100"), 100},
      {"10000 blanks then 3", Repeated(QLatin1Char(' '), 9999) + QStringLiteral("3"), 3},
      {"NUL before a digit", QString(QChar(0)) + QStringLiteral("3"), std::nullopt},
      {"bell and escape", QStringLiteral("\a\x1b[2J"), std::nullopt},
      {"carriage return after a digit", QStringLiteral("3\r"), std::nullopt},
      {"DEL after a digit", QStringLiteral("3\x7f"), std::nullopt},
      {"no-break space before a digit", QString(QChar(0x00A0)) + QStringLiteral("3"), std::nullopt},
      {"right-to-left mark before a digit", QString(QChar(0x200F)) + QStringLiteral("3"), std::nullopt},
      {"right-to-left override around digits",
       QString(QChar(0x202E)) + QStringLiteral("21") + QString(QChar(0x202C)), std::nullopt},
      {"zero-width space inside", QStringLiteral("1") + QString(QChar(0x200B)) + QStringLiteral("2"),
       std::nullopt},
      {"byte order mark before a digit", QString(QChar(0xFEFF)) + QStringLiteral("3"), std::nullopt},
      {"Chinese digits", QStringLiteral("十二"), std::nullopt},
  };
}

// The byte of a whole value (rounded down), 0 when outside 0 to 255, as the
// single read sends a failed conversion.
std::uint8_t WholeByteOr0(double v) {
  const double whole = std::floor(v);
  return whole >= 0 && whole <= 255 ? static_cast<std::uint8_t>(whole) : 0;
}

// The byte of a value rounded to nearest, ties to even (the default rounding
// mode), 0 when outside 0 to 255.
std::uint8_t RoundedByteOr0(double v) {
  const double r = std::nearbyint(v);
  return r >= 0 && r <= 255 ? static_cast<std::uint8_t>(r) : 0;
}

std::vector<std::uint8_t> BytesOf(const RequestFrame& frame) { return {frame.begin(), frame.end()}; }

// What a case must end in: one message and nothing sent, or no message and
// exactly this frame.
struct Outcome {
  QString message;
  std::vector<std::uint8_t> frame;
};

Outcome Refused(const QString& message) { return {message, {}}; }
Outcome Sent(const RequestFrame& frame) { return {QString(), BytesOf(frame)}; }

// The single read with the defaults of the window after start-up (address 1,
// function 3, start 0, length 8) and one box replaced.
enum SingleReadBox { kStation, kFunction, kStart, kLength };

Outcome SingleReadOutcome(SingleReadBox box, const std::optional<double>& v) {
  if (!v) {
    const QString messages[] = {kStationMessage, kFunctionMessage, kStartMessage, kLengthMessage};
    return Refused(messages[box]);
  }
  // An address that does not fit its byte is refused, not sent elsewhere.
  if (box == kStation && (std::floor(*v) < 0 || std::floor(*v) > 255)) return Refused(kStationMessage);
  if (box == kLength && std::floor(*v) > 8) return Refused(kLengthRangeMessage);
  std::uint8_t address = 1, function = 3, start = 0, count = 8;
  switch (box) {
    case kStation: address = WholeByteOr0(*v); break;
    case kFunction: function = RoundedByteOr0(*v); break;
    case kStart: start = WholeByteOr0(*v); break;
    case kLength: count = WholeByteOr0(*v); break;
  }
  return Sent(BuildBlockRead(address, function, start, count).frame);
}

Outcome ParameterWriteOutcome(std::int16_t index, const std::optional<double>& v) {
  if (!v || std::fabs(*v) > 3.4e38) return Refused(kValueMessage);
  const auto value = static_cast<float>(*v);
  if (value > 65535.0f || value < -65535.0f) return Refused(kValueMessage);
  const auto request = BuildParameterWrite(index, value);
  if (!request) return Refused(kValueMessage);
  return Sent(request->frame);
}

// The address change from 1 to 2 with one of the two boxes replaced.
Outcome AddressChangeOutcome(int box, const std::optional<double>& v) {
  if (!v) return Refused(box == 0 ? kOldAddressMessage : kNewAddressMessage);
  const double oldWhole = box == 0 ? std::floor(*v) : 1;
  const double newWhole = box == 1 ? std::floor(*v) : 2;
  if (oldWhole == 0 || newWhole == 0) return Refused(kZeroAddressMessage);
  if (newWhole > 250) return Refused(kAddressRangeMessage);
  // An address that does not fit its byte is refused with the range message.
  if (oldWhole < 0 || oldWhole > 255 || newWhole < 0) return Refused(kAddressRangeMessage);
  return Sent(BuildAddressChange(static_cast<std::uint8_t>(oldWhole),
                                 static_cast<std::uint8_t>(newWhole))
                  .frame);
}

struct Target {
  const char* name;
  std::function<QLineEdit*(FrmMain&)> box;
  std::function<void(MainController&)> click;
  std::function<Outcome(const std::optional<double>&)> outcome;
};

std::vector<Target> Targets() {
  std::vector<Target> targets{
      {"txtStationID", [](FrmMain& w) { return w.txtStationID; },
       [](MainController& c) { c.comDoOnce_Click(); },
       [](const auto& v) { return SingleReadOutcome(kStation, v); }},
      {"txtFunID", [](FrmMain& w) { return w.txtFunID; },
       [](MainController& c) { c.comDoOnce_Click(); },
       [](const auto& v) { return SingleReadOutcome(kFunction, v); }},
      {"txtStartID", [](FrmMain& w) { return w.txtStartID; },
       [](MainController& c) { c.comDoOnce_Click(); },
       [](const auto& v) { return SingleReadOutcome(kStart, v); }},
      {"txtDataLength", [](FrmMain& w) { return w.txtDataLength; },
       [](MainController& c) { c.comDoOnce_Click(); },
       [](const auto& v) { return SingleReadOutcome(kLength, v); }},
      {"txtSetID(0)", [](FrmMain& w) { return w.txtSetID[0]; },
       [](MainController& c) { c.cmdChangeID_Click(); },
       [](const auto& v) { return AddressChangeOutcome(0, v); }},
      {"txtSetID(1)", [](FrmMain& w) { return w.txtSetID[1]; },
       [](MainController& c) { c.cmdChangeID_Click(); },
       [](const auto& v) { return AddressChangeOutcome(1, v); }},
  };
  for (std::int16_t i = 0; i < 6; ++i) {
    static const char* names[] = {"txtValue(2)", "txtValue(3)", "txtValue(4)",
                                  "txtValue(5)", "txtValue(6)", "txtValue(7)"};
    targets.push_back({names[i], [i](FrmMain& w) { return w.txtValue[i + 2]; },
                       [i](MainController& c) { c.cmdSet_Click(i); },
                       [i](const auto& v) { return ParameterWriteOutcome(i, v); }});
  }
  return targets;
}

}  // namespace

class HostileInputTest : public QObject {
  Q_OBJECT

 private slots:
  void everyBoxTakesEveryHostileText_data();
  void everyBoxTakesEveryHostileText();
  void intervalBoxTakesEveryHostileText_data();
  void intervalBoxTakesEveryHostileText();
};

void HostileInputTest::everyBoxTakesEveryHostileText_data() {
  QTest::addColumn<int>("target");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("numeric");
  QTest::addColumn<double>("value");
  const auto targets = Targets();
  for (std::size_t t = 0; t < targets.size(); ++t) {
    for (const auto& row : HostileTexts()) {
      QTest::addRow("%s: %s", targets[t].name, row.name)
          << static_cast<int>(t) << row.text << row.value.has_value() << row.value.value_or(0);
    }
  }
}

void HostileInputTest::everyBoxTakesEveryHostileText() {
  QFETCH(int, target);
  QFETCH(QString, text);
  QFETCH(bool, numeric);
  QFETCH(double, value);
  const auto targets = Targets();
  const Target& t = targets[static_cast<std::size_t>(target)];
  const std::optional<double> v = numeric ? std::optional<double>(value) : std::nullopt;
  const Outcome expected = t.outcome(v);

  Rig f;
  f.load();
  QVERIFY(f.comm.PortOpen());
  // The other inputs of the command: the single read's defaults after
  // start-up, and an address change from 1 to 2.
  f.window.txtStationID->setText(QStringLiteral("1"));
  f.window.txtSetID[0]->setText(QStringLiteral("1"));
  f.window.txtSetID[1]->setText(QStringLiteral("2"));
  f.window.txtCommand->setPlainText(kEarlierCommand);
  const PendingKind kindBefore = f.controller->state().PendingKind;

  QLineEdit* box = t.box(f.window);
  box->setText(text);
  QCOMPARE(box->text(), text);  // the box holds the text as given, whatever it is
  t.click(*f.controller);

  if (expected.message.isEmpty()) {
    QCOMPARE(f.boxes.texts(), QStringList());
  } else {
    QCOMPARE(f.boxes.texts(), QStringList{expected.message});
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.controller->state().PendingKind, kindBefore);
  }
  QCOMPARE(ToHex(SentBeforeMarker(f)), ToHex(expected.frame));
}

void HostileInputTest::intervalBoxTakesEveryHostileText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("numeric");
  QTest::addColumn<double>("value");
  for (const auto& row : HostileTexts()) {
    QTest::addRow("txtTimerSet: %s", row.name) << row.text << row.value.has_value() << row.value.value_or(0);
  }
}

// Starting the loop reads only txtTimerSet and never touches the line; the
// timer takes the interval or keeps its state.
void HostileInputTest::intervalBoxTakesEveryHostileText() {
  QFETCH(QString, text);
  QFETCH(bool, numeric);
  QFETCH(double, value);

  Rig f;
  f.load();
  f.timer.interval = 777;
  f.timer.enabled = false;
  f.window.txtTimerSet->setText(text);
  QCOMPARE(f.window.txtTimerSet->text(), text);
  f.controller->cmdOneM_Click();

  QCOMPARE(f.window.lblCounter->text(), QStringLiteral("1"));
  if (!numeric) {
    QCOMPARE(f.boxes.texts(), QStringList{kIntervalNotNumberMessage});
  } else if (std::floor(value) < 50 || std::floor(value) > 60000) {
    QCOMPARE(f.boxes.texts(), QStringList{kIntervalRangeMessage});
  } else {
    QCOMPARE(f.boxes.texts(), QStringList());
    QCOMPARE(f.timer.interval, static_cast<std::int32_t>(std::nearbyint(value)));
    QVERIFY(f.timer.enabled);
    QCOMPARE(ToHex(SentBeforeMarker(f)), std::string());
    return;
  }
  QCOMPARE(f.timer.interval, 777);
  QVERIFY(!f.timer.enabled);
  QCOMPARE(ToHex(SentBeforeMarker(f)), std::string());
}

QTEST_MAIN(HostileInputTest)
#include "hostile_input_test.moc"
