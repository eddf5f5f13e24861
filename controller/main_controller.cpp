// SPDX-License-Identifier: MIT
#include "controller/main_controller.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "controller/poll_timer.h"
#include "serial/line_port.h"
#include "protocol/hex_text.h"
#include "protocol/numeric_text.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"
#include "serial/port_mapping.h"
#include "window/frm_main.h"

namespace kv6240 {

namespace {

// Functions, not constants: the translation is installed after static
// initialisation.
QString OpenCaption() { return QCoreApplication::translate("kv6240::MainController", "打开串口"); }
QString CloseCaption() { return QCoreApplication::translate("kv6240::MainController", "关闭串口"); }

// Poll interval bounds in milliseconds, inclusive, checked on the whole value.
constexpr double kShortestInterval = 50;
constexpr double kLongestInterval = 60000;
// The poll counter shows up to 65536 and starts again from 0 after that.
constexpr double kLargestPollCount = 65535;

std::string textOf(const QLineEdit* box) { return box->text().toStdString(); }

// The palette's text is black in every group, set on the palette itself
// (not followed from the parent's): what setColor(QPalette::Text, Qt::black)
// leaves. Read in place: a copy to compare with would allocate a palette of
// its own at every reply.
bool HasOwnBlackText(const QPalette& palette) {
  const QColor black(Qt::black);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QBrush& brush = palette.brush(group, QPalette::Text);
    if (!palette.isBrushSet(group, QPalette::Text) || brush.style() != Qt::SolidPattern || brush.color() != black) {
      return false;
    }
  }
  return true;
}

// The codec's texts hold only digits, A to F, blanks, a point and a minus sign.
QString fromAscii(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::span<const std::uint8_t> BytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The sent frame's text is the same at every poll; the box keeps it, and the
// operator's selection in it, when it is shown again.
void ShowSentText(HexTextBox* box, const QString& text) { box->showText(text); }

}  // namespace

MainController::MainController(FrmMain& window, LinePort& port, PollTimer& timer, MessageBoxes& boxes,
                               LineClock& clock, QObject* parent)
    : QObject(parent), window_(window), port_(port), timer_(timer), boxes_(boxes), master_(port, clock) {
  // Only a choice in the port list runs its handler: a selection by the
  // program (setCurrentIndex) emits no activation, so Form_Load calls the
  // handler itself, and the window keeps typing in the edit field from
  // turning into one.
  connect(window_.Combo1, &QComboBox::activated, this, &MainController::Combo1_Click);

  connect(window_.cmdCom, &QPushButton::clicked, this, &MainController::cmdCom_Click);
  connect(window_.comDoOnce, &QPushButton::clicked, this, &MainController::comDoOnce_Click);
  connect(window_.cmdReadAdd, &QPushButton::clicked, this, &MainController::cmdReadAdd_Click);
  connect(window_.cmdChangeID, &QPushButton::clicked, this, &MainController::cmdChangeID_Click);
  connect(window_.cmdOneM, &QPushButton::clicked, this, &MainController::cmdOneM_Click);
  connect(window_.cmdStopOnce, &QPushButton::clicked, this, &MainController::cmdStopOnce_Click);
  for (std::int16_t i = 0; i < 6; ++i) {
    connect(window_.cmdSet[i], &QPushButton::clicked, this, [this, i] { cmdSet_Click(i); });
  }
  connect(&timer_, &PollTimer::Timer, this, &MainController::Timer2_Timer);
  connect(&master_, &LineMaster::requestEnded, this, &MainController::onRequestEnded);
  connect(&master_, &LineMaster::unaskedBytes, this, &MainController::showUnasked);
  window_.Combo1->installEventFilter(this);
  window_.Combo1->view()->viewport()->installEventFilter(this);
}

bool MainController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip &&
      (watched == window_.Combo1 || watched == window_.Combo1->view()->viewport())) {
    describePorts();
  }
  return QObject::eventFilter(watched, event);
}

void MainController::describePorts() {
  // Each entry's tool tip names the host device behind it and what the host
  // knows of it; the list itself shows the one chosen. Devices come and go
  // (USB adapters), and reading them takes a while (udev walks every
  // terminal device), so this is done when a tip is about to show and never
  // at start-up.
  const QStringList tips = HostPortToolTips();
  for (int entry = 0; entry < window_.Combo1->count() && entry < tips.size(); ++entry) {
    window_.Combo1->setItemData(entry, tips.at(entry), Qt::ToolTipRole);
  }
  const int chosen = window_.Combo1->currentIndex();
  window_.Combo1->setToolTip(chosen < 0 ? QString()
                                        : window_.Combo1->itemData(chosen, Qt::ToolTipRole).toString());
}

// ---------------------------------------------------------------------------
// Message boxes

void MainController::show(const QString& text) { showBox(MessageBox{text}); }

void MainController::showBox(const MessageBox& box) {
  // While the box is open the event loop runs on; the count lets the poll
  // tick see that and keep boxes from piling up.
  ++openBoxes_;
  boxes_.Show(box);
  --openBoxes_;
}

// ---------------------------------------------------------------------------
// Start-up and port control

void MainController::Form_Load() {
  window_.txtStationID->setText(QStringLiteral("1"));
  state_.CommNum = 1;
  window_.txtDataLength->setText(QStringLiteral("8"));
  state_.CommRate = 9600;

  port_.setCommPort(1);
  port_.setInputMode(1);
  port_.setInputLen(0);
  port_.setInBufferCount(0);
  port_.setOutBufferCount(0);
  port_.setSThreshold(0);
  port_.setRThreshold(1);
  port_.setSettings(lineSettings());

  // The rate list has no handler; selecting its entry only shows the rate.
  for (int entry = 0; entry < 2 && entry < window_.Combo2->count(); ++entry) {
    const auto rate = NumericValue(window_.Combo2->itemText(entry).toStdString());
    if (rate && *rate == state_.CommRate) window_.Combo2->setCurrentIndex(entry);
  }

  const QString wanted = QStringLiteral("COM") + QString::number(state_.CommNum);
  for (int entry = 0; entry < window_.Combo1->count(); ++entry) {
    if (window_.Combo1->itemText(entry) == wanted) {
      window_.Combo1->setCurrentIndex(entry);  // emits no activation
      Combo1_Click();                          // so the selection is handled here, once
      break;
    }
  }

  state_.PortReady = true;
}

// A request outstanding on the port is over when the port closes: what came
// for it by then is all it gets.
void MainController::closePort() {
  master_.endNow();
  port_.setPortOpen(false);
}

void MainController::Combo1_Click() {
  if (port_.PortOpen()) closePort();

  const int entry = window_.Combo1->currentIndex();
  if (entry < 0) {
    show(tr("请选择端口"));
    return;
  }

  port_.setCommPort(static_cast<std::int16_t>(entry + 1));
  state_.CommNum = port_.CommPort();  // the old number if the component refused the new one
  port_.setSettings(lineSettings());
  if (port_.PortOpen()) return;  // the close above failed

  port_.setPortOpen(true);  // a port that is missing or in use stays closed, silently
  OpenOnComm();
  state_.PortReady = true;
}

// The rate chosen, no parity, 8 data bits, 1 stop bit.
QString MainController::lineSettings() const {
  return QString::number(state_.CommRate) + QStringLiteral(",N,8,1");
}

void MainController::OpenOnComm() {
  port_.setRThreshold(1);
  port_.setInputMode(1);
}

void MainController::cmdCom_Click() {
  // Caption and indicator change first, the port last.
  if (window_.cmdCom->text() == OpenCaption()) {
    if (port_.PortOpen()) {
      window_.cmdCom->setText(CloseCaption());
      window_.showIndicator(FrmMain::Lamp::Connected);
      return;
    }
    port_.setSettings(lineSettings());
    window_.cmdCom->setText(CloseCaption());
    window_.showIndicator(FrmMain::Lamp::Connected);
    if (!port_.setPortOpen(true)) {
      // The port stays closed, so the button and the indicator say so again
      // before the operator is told.
      window_.cmdCom->setText(OpenCaption());
      window_.showIndicator(FrmMain::Lamp::NotConnected);
      showBox(MessageBox{tr("串口已打开或被占用！"), tr("出错提示"), true});
      return;
    }
    // A poll that found the port gone stopped the loop's requests; the port
    // opened again, they go on as they were.
    state_.PortReady = true;
    return;
  }

  window_.cmdCom->setText(OpenCaption());
  window_.showIndicator(FrmMain::Lamp::NotConnected);
  if (port_.PortOpen()) closePort();
}

// ---------------------------------------------------------------------------
// Requests

void MainController::whenLineFree(std::function<void()> click) {
  if (lineBusy()) {
    waitingClicks_.push_back(std::move(click));
    return;
  }
  click();
}

void MainController::comDoOnce_Click() {
  whenLineFree([this] { singleRead(); });
}

void MainController::cmdSet_Click(std::int16_t index) {
  whenLineFree([this, index] { parameterWrite(index); });
}

void MainController::cmdReadAdd_Click() {
  whenLineFree([this] { addressQuery(); });
}

void MainController::cmdChangeID_Click() {
  whenLineFree([this] { addressChange(); });
}

void MainController::keepChecksum(const RequestFrame& frame) {
  state_.HiByte = frame[6];
  state_.LoByte = frame[7];
}

// A frame the port refuses leaves nothing outstanding: no reply can come.
void MainController::write(const Request& request) { master_.send(request); }

// The address query, the address change and the parameter write share
// their steps: the kind is set, the boxes cleared and the port prepared; then
// the frame's checksum is kept, the receive threshold armed and the text
// shown, and the port's state is read last, just before writing. The frame is
// built by the caller beforehand; building touches neither port nor window.
void MainController::sendShortRequest(const Request& request) {
  state_.PendingKind = request.kind;
  state_.SendText.clear();
  window_.txtState->showText(QString());
  master_.clearLine();
  keepChecksum(request.frame);
  state_.SendText = fromAscii(SentFrameText(request.frame));
  port_.setRThreshold(request.threshold);
  ShowSentText(window_.txtCommand, state_.SendText);
  // The frame goes out only to an open port, and the indicator says which
  // it was.
  if (port_.PortOpen()) {
    window_.showIndicator(FrmMain::Lamp::Connected);
    write(request);
  } else {
    window_.showIndicator(FrmMain::Lamp::NotConnected);
  }
}

void MainController::singleRead() {
  state_.SendText.clear();
  const std::string station = textOf(window_.txtStationID);
  const std::string function = textOf(window_.txtFunID);
  const std::string length = textOf(window_.txtDataLength);
  const std::string start = textOf(window_.txtStartID);
  // An address that does not fit its byte would send the read to another
  // device (300 would go to 0, the Modbus broadcast).
  if (!IsNumeric(station) || !ByteOfWholeValue(station)) {
    show(tr("你输入的设备地址格式有误!"));
    return;
  }
  if (!IsNumeric(function)) {
    show(tr("你输入的功能码格式有误!"));
    return;
  }
  if (!IsNumeric(length)) {
    show(tr("你输入的数据长度格式有误!"));
    return;
  }
  if (!IsNumeric(start)) {
    show(tr("你输入的起始地址格式有误!"));
    return;
  }
  if (*WholeValue(length) > 8) {  // no lower bound
    show(tr("你输入的数据长度格式有误,正确的值应该为1-8!"));
    return;
  }
  window_.txtState->showText(QString());

  // From here on a step that fails is passed over.
  if (!port_.PortOpen()) {
    show(tr("打开串口出错，请确定串口是否已被占用"));
    window_.showIndicator(FrmMain::Lamp::NotConnected);
    state_.PortReady = false;
    return;
  }
  window_.showIndicator(FrmMain::Lamp::Yellow);  // until a verified reply turns it green
  master_.clearLine();

  // A conversion that fails sends 0 in its byte.
  const Request request = BuildBlockRead(
      ByteOfWholeValue(station).value_or(0), ByteOfText(function).value_or(0),
      ByteOfWholeValue(start).value_or(0), ByteOfWholeValue(length).value_or(0));
  keepChecksum(request.frame);
  port_.setRThreshold(request.threshold);
  state_.PendingKind = request.kind;
  write(request);
  state_.SendText = fromAscii(SentFrameText(request.frame));
  ShowSentText(window_.txtCommand, state_.SendText);
}

void MainController::parameterWrite(std::int16_t index) {
  if (index < 0 || index > 5) return;  // there are six buttons
  const auto value = SingleValue(textOf(window_.txtValue[index + 2]));
  // The bounds hold for the value as entered; the encoding may still refuse
  // it (index 1 is scaled by 10000, and negative values close to 0 round up
  // to 65536), and no other frame may go out in its place.
  std::optional<Request> request;
  if (value && *value <= 65535.0f && *value >= -65535.0f) {
    request = BuildParameterWrite(index, *value);
  }
  if (!request) {
    show(tr("你输入的值有误!"));
    return;
  }

  sendShortRequest(*request);  // its echo's first byte is taken as the address
}

void MainController::addressQuery() { sendShortRequest(BuildAddressQuery()); }

void MainController::addressChange() {
  const std::string oldText = textOf(window_.txtSetID[0]);
  const std::string newText = textOf(window_.txtSetID[1]);
  if (!IsNumeric(oldText)) {
    show(tr("你输入的原设备地址格式有误!"));
    return;
  }
  if (!IsNumeric(newText)) {
    show(tr("你输入的目标设备地址格式有误!"));
    return;
  }
  const double oldWhole = *WholeValue(oldText);
  const double newWhole = *WholeValue(newText);
  if (oldWhole == 0 || newWhole == 0) {
    show(tr("请指定正确的设备地址，正确值范围为1-250"));
    return;
  }
  if (newWhole > kHighestSettableAddress) {
    show(tr("请指定正确的设备地址，正确值范围为1-250!"));
    return;
  }
  // The old address has no bound of its own, but an address must fit its
  // byte: one that does not would send the request to another device.
  const auto oldAddress = ByteOfWhole(oldWhole);
  const auto newAddress = ByteOfWhole(newWhole);
  if (!oldAddress || !newAddress) {
    show(tr("请指定正确的设备地址，正确值范围为1-250!"));
    return;
  }

  sendShortRequest(BuildAddressChange(*oldAddress, *newAddress));
}

// ---------------------------------------------------------------------------
// Replies
//
// A reply is whole when the bytes that came for the request hold the normal
// reply's full length (5 + 2 x count for a read, 7 for the address query, 8
// for the echo of a write or an address change), or when the line has been
// silent after fewer bytes (a cut-off or an exception reply) or the reply
// time is up. It is verified when its checksum is right and its address,
// function code and length are what the request expects (VerifyReply; a
// request to the answer-all address 250 takes a reply from any one address).
// Only a verified reply fills the boxes, counts in lblErrCounter and turns
// the indicator green; any other bytes are shown as hex in txtState and
// change nothing else.

void MainController::showUnasked(const QByteArray& bytes) {
  window_.txtState->showText(fromAscii(ReceivedText(BytesOf(bytes))));
}

void MainController::onRequestEnded(const Request& request, const QByteArray& received,
                                    const ReplyVerdict& verdict) {
  const std::span<const std::uint8_t> bytes = BytesOf(received);
  window_.txtState->showText(fromAscii(ReceivedText(bytes)));
  if (verdict.fault == ReplyFault::None) {
    showVerifiedReply(request, bytes.first(verdict.frameLength));
    // The count stops at its largest value.
    if (state_.RecvCount < std::numeric_limits<std::int32_t>::max()) ++state_.RecvCount;
    window_.lblErrCounter->setText(QString::number(state_.RecvCount));
    window_.showIndicator(FrmMain::Lamp::Connected);
  }
  serveWaitingSoon();
}

void MainController::showVerifiedReply(const Request& request, std::span<const std::uint8_t> frame) {
  switch (request.kind) {
    case PendingKind::BlockRead: {
      // The slots follow the start address shown now, not the one sent.
      const double offset = SlotOffset(textOf(window_.txtStartID));
      for (const DecodedRegister& reg : DecodeBlockRead(frame, offset)) {
        if (reg.text && reg.slot >= 0 && reg.slot <= 7) {
          // A box given the text it shows would still lay itself out, drop
          // the operator's selection and move the caret; most values do
          // not change from one poll to the next.
          QLineEdit* box = window_.txtValue[static_cast<int>(reg.slot)];
          const QString text = fromAscii(*reg.text);
          if (box->text() != text) box->setText(text);
        }
        // The colour goes by the register's position in the reply, not its slot.
        if (reg.position >= 0 && reg.position <= 7) {
          QLineEdit* box = window_.txtValue[reg.position];
          // Setting a palette the box already has costs as much as a new
          // one (it is resolved and sent down to every child) and changes
          // nothing: after the first reply it is the same at every reply.
          if (!HasOwnBlackText(box->palette())) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Text, Qt::black);
            box->setPalette(palette);
          }
        }
      }
      break;
    }
    case PendingKind::AddressChange:
    case PendingKind::DeviceAddress: {
      const std::optional<std::string> address = ReplyAddress(frame, request);
      if (address) {
        window_.txtSetID[0]->setText(fromAscii(*address));
        window_.txtStationID->setText(fromAscii(*address));
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Waiting for the line

void MainController::serveWaitingSoon() {
  // With no click held back and no poll owed there is nothing to serve.
  if (serveQueued_ || (waitingClicks_.empty() && !pollDue_)) return;
  serveQueued_ = true;
  // Not from inside the reply handler: it runs to completion and sends
  // nothing, and a waiting click may open a message box.
  QMetaObject::invokeMethod(
      this,
      [this] {
        serveQueued_ = false;
        serveWaiting();
      },
      Qt::QueuedConnection);
}

// The operator's clicks first, in order, then the poll the loop owes; each
// runs only while the line is free, so at most one request results.
void MainController::serveWaiting() {
  if (serving_) return;  // a message box of a waiting click is open
  serving_ = true;
  while (!master_.busy()) {
    if (!waitingClicks_.empty()) {
      const std::function<void()> click = std::move(waitingClicks_.front());
      waitingClicks_.pop_front();
      click();
      continue;
    }
    if (pollDue_ && openBoxes_ == 0) {
      pollDue_ = false;
      if (timer_.Enabled()) poll();
      continue;
    }
    break;
  }
  serving_ = false;
}

// ---------------------------------------------------------------------------
// Polling

void MainController::cmdOneM_Click() {
  window_.lblCounter->setText(QStringLiteral("1"));
  state_.RecvCount = 1;  // lblErrCounter shows it at the next verified reply

  const std::string text = textOf(window_.txtTimerSet);
  const auto value = NumericValue(text);
  if (!value) {
    show(tr("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
    return;
  }
  const double whole = std::floor(*value);
  if (whole < kShortestInterval || whole > kLongestInterval) {
    show(tr("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
    return;
  }
  // The check goes by the value rounded down, the interval by the value
  // rounded to nearest: 60000.7 passes and ticks every 60001 ms.
  timer_.setInterval(static_cast<std::int32_t>(RoundHalfEven(*value)));
  timer_.setEnabled(true);
}

void MainController::cmdStopOnce_Click() {
  timer_.setEnabled(false);
  pollDue_ = false;  // a poll held back for the line is not made after the stop
}

void MainController::Timer2_Timer() {
  // A tick that falls due while a box waits for the operator is dropped, so
  // a failing poll shows one box at a time; the loop goes on once it is closed.
  if (openBoxes_ > 0) return;
  // A tick that finds the line busy sends nothing now; the poll goes out as
  // soon as the line is free. Further ticks meanwhile owe no further poll.
  if (lineBusy()) {
    pollDue_ = true;
    return;
  }
  poll();
}

// One poll. lblCounter counts the polls made, one per tick that finds the
// line free and one for each poll held back for the line, when it goes out:
// with good inputs and an open port, one per request sent.
void MainController::poll() {
  if (!IsNumeric(textOf(window_.txtDataLength))) window_.txtDataLength->setText(QStringLiteral("1"));

  // The counter lives in the label; only this loop writes it, but a caption
  // that does not read as a number counts as 0.
  const auto count = [this] {
    return NumericValue(window_.lblCounter->text().toStdString()).value_or(0);
  };
  if (count() > kLargestPollCount) window_.lblCounter->setText(QStringLiteral("0"));
  if (!state_.PortReady) return;

  window_.lblCounter->setText(QString::number(count() + 1, 'f', 0));
  singleRead();
}

}  // namespace kv6240
