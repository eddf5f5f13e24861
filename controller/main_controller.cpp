// SPDX-License-Identifier: MIT
#include "controller/main_controller.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "window/frm_main.h"
#include "protocol/hex_text.h"
#include "protocol/numeric_text.h"
#include "controller/poll_timer.h"
#include "serial/port_mapping.h"
#include "protocol/reply_check.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"
#include "serial/serial_comm.h"

namespace kv6240 {

namespace {

const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");

// Poll interval bounds in milliseconds, inclusive, checked on the whole value.
constexpr double kShortestInterval = 50;
constexpr double kLongestInterval = 60000;
// The poll counter shows up to 65536 and starts again from 0 after that.
constexpr double kLargestPollCount = 65535;

std::string textOf(const QLineEdit* box) { return box->text().toStdString(); }

// The codec's texts hold only digits, A to F, blanks, a point and a minus sign.
QString fromAscii(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The sent frame's text is the same at every poll; setting it again would lay
// the box's document out anew (the dearest step of a poll after painting) and
// drop the operator's selection in it, with nothing to show for it.
void ShowSentText(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
}

}  // namespace

MainController::MainController(FrmMain& window, SerialComm& comm, PollTimer& timer,
                               MessageBoxes& boxes, QObject* parent)
    : QObject(parent), window_(window), comm_(comm), timer_(timer), boxes_(boxes) {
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
  connect(&comm_, &SerialComm::OnComm, this, &MainController::MSComm1_OnComm);
  connect(&timer_, &PollTimer::Timer, this, &MainController::Timer2_Timer);
}

void MainController::describePorts() {
  // Each entry's tool tip names the host device behind it; the list itself
  // shows the one chosen. Devices come and go (USB adapters), so this is
  // done again at every choice.
  const QStringList devices = HostDevicesForPorts();
  for (int entry = 0; entry < window_.Combo1->count() && entry < devices.size(); ++entry) {
    const QString& device = devices.at(entry);
    window_.Combo1->setItemData(
        entry,
        QStringLiteral("COM%1：%2").arg(entry + 1).arg(device.isEmpty() ? QStringLiteral("无对应设备") : device),
        Qt::ToolTipRole);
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

  comm_.setCommPort(1);
  comm_.setInputMode(1);
  comm_.setInputLen(0);
  comm_.setInBufferCount(0);
  comm_.setOutBufferCount(0);
  comm_.setSThreshold(0);
  comm_.setRThreshold(1);
  comm_.setSettings(lineSettings());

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

void MainController::Combo1_Click() {
  describePorts();
  if (comm_.PortOpen()) comm_.setPortOpen(false);

  const int entry = window_.Combo1->currentIndex();
  if (entry < 0) {
    show(QStringLiteral("请选择端口"));
    return;
  }

  comm_.setCommPort(static_cast<std::int16_t>(entry + 1));
  state_.CommNum = comm_.CommPort();  // the old number if the component refused the new one
  comm_.setSettings(lineSettings());
  if (comm_.PortOpen()) return;  // the close above failed

  comm_.setPortOpen(true);  // a port that is missing or in use stays closed, silently
  OpenOnComm();
  state_.PortReady = true;
}

// The rate chosen, no parity, 8 data bits, 1 stop bit.
QString MainController::lineSettings() const {
  return QString::number(state_.CommRate) + QStringLiteral(",N,8,1");
}

void MainController::OpenOnComm() {
  comm_.setRThreshold(1);
  comm_.setInputMode(1);
}

void MainController::cmdCom_Click() {
  // Caption and indicator change first, the port last.
  if (window_.cmdCom->text() == kOpenCaption) {
    if (comm_.PortOpen()) {
      window_.cmdCom->setText(kCloseCaption);
      window_.imgConnected->raise();
      return;
    }
    comm_.setSettings(lineSettings());
    window_.cmdCom->setText(kCloseCaption);
    window_.imgConnected->raise();
    if (!comm_.setPortOpen(true)) {
      // The port stays closed, so the button and the indicator say so again
      // before the operator is told.
      window_.cmdCom->setText(kOpenCaption);
      window_.imgNotConnected->raise();
      showBox(MessageBox{QStringLiteral("串口已打开或被占用！"), QStringLiteral("出错提示"), true});
    }
    return;
  }

  window_.cmdCom->setText(kOpenCaption);
  window_.imgNotConnected->raise();
  if (comm_.PortOpen()) comm_.setPortOpen(false);
}

// ---------------------------------------------------------------------------
// Requests

void MainController::preparePortForReply() {
  // Old bytes are dropped and receive events are off while the frame is
  // built, so the reply's event counts only bytes that answer this request.
  comm_.setInBufferCount(0);
  comm_.setInputLen(0);
  comm_.setInputMode(1);
  comm_.setRThreshold(0);
}

void MainController::keepChecksum(const RequestFrame& frame) {
  state_.HiByte = frame[6];
  state_.LoByte = frame[7];
}

void MainController::write(const RequestFrame& frame) {
  comm_.setOutput(QByteArray(reinterpret_cast<const char*>(frame.data()),
                             static_cast<qsizetype>(frame.size())));
}

// The address query, the address change and the parameter write share
// their steps: the kind is set, the boxes cleared and the port prepared; then
// the frame's checksum is kept, the receive threshold armed and the text
// shown, and the port's state is read last, just before writing. The frame is
// built by the caller beforehand; building touches neither port nor window.
void MainController::sendShortRequest(const Request& request) {
  state_.PendingKind = request.kind;
  state_.SendText.clear();
  window_.txtState->setPlainText(QString());
  preparePortForReply();
  keepChecksum(request.frame);
  state_.SendText = fromAscii(SentFrameText(request.frame));
  comm_.setRThreshold(request.threshold);
  ShowSentText(window_.txtCommand, state_.SendText);
  writeIfOpen(request.frame);
  if (comm_.PortOpen()) reportSent(request);
}

void MainController::reportSent(const Request& request) {
  outstanding_ = request;
  emit lineEvents_.requestSent(request, QDateTime::currentMSecsSinceEpoch());
}

void MainController::writeIfOpen(const RequestFrame& frame) {
  if (comm_.PortOpen()) {
    window_.imgConnected->raise();
    write(frame);
  } else {
    window_.imgNotConnected->raise();
  }
}

void MainController::comDoOnce_Click() {
  state_.SendText.clear();
  const std::string station = textOf(window_.txtStationID);
  const std::string function = textOf(window_.txtFunID);
  const std::string length = textOf(window_.txtDataLength);
  const std::string start = textOf(window_.txtStartID);
  if (!IsNumeric(station)) {
    show(QStringLiteral("你输入的设备地址格式有误!"));
    return;
  }
  if (!IsNumeric(function)) {
    show(QStringLiteral("你输入的功能码格式有误!"));
    return;
  }
  if (!IsNumeric(length)) {
    show(QStringLiteral("你输入的数据长度格式有误!"));
    return;
  }
  if (!IsNumeric(start)) {
    show(QStringLiteral("你输入的起始地址格式有误!"));
    return;
  }
  if (*WholeValue(length) > 8) {  // no lower bound
    show(QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!"));
    return;
  }
  window_.txtState->setPlainText(QString());

  // From here on a step that fails is passed over.
  if (!comm_.PortOpen()) {
    show(QStringLiteral("打开串口出错，请确定串口是否已被占用"));
    window_.imgNotConnected->raise();
    state_.PortReady = false;
    return;
  }
  window_.ImgYellow->raise();  // until the reply turns it green
  preparePortForReply();

  // A conversion that fails sends 0 in its byte.
  const Request request = BuildBlockRead(
      ByteOfWholeValue(station).value_or(0), ByteOfText(function).value_or(0),
      ByteOfWholeValue(start).value_or(0), ByteOfWholeValue(length).value_or(0));
  const RequestFrame& frame = request.frame;
  keepChecksum(frame);
  comm_.setRThreshold(request.threshold);
  state_.PendingKind = request.kind;
  write(frame);
  reportSent(request);
  state_.SendText = fromAscii(SentFrameText(frame));
  ShowSentText(window_.txtCommand, state_.SendText);
}

void MainController::cmdSet_Click(std::int16_t index) {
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
    show(QStringLiteral("你输入的值有误!"));
    return;
  }

  sendShortRequest(*request);  // its echo's first byte is taken as the address
}

void MainController::cmdReadAdd_Click() {
  sendShortRequest(BuildAddressQuery());
}

void MainController::cmdChangeID_Click() {
  const std::string oldText = textOf(window_.txtSetID[0]);
  const std::string newText = textOf(window_.txtSetID[1]);
  if (!IsNumeric(oldText)) {
    show(QStringLiteral("你输入的原设备地址格式有误!"));
    return;
  }
  if (!IsNumeric(newText)) {
    show(QStringLiteral("你输入的目标设备地址格式有误!"));
    return;
  }
  const double oldWhole = *WholeValue(oldText);
  const double newWhole = *WholeValue(newText);
  if (oldWhole == 0 || newWhole == 0) {
    show(QStringLiteral("请指定正确的设备地址，正确值范围为1-250"));
    return;
  }
  if (newWhole > 250) {
    show(QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"));
    return;
  }
  // The old address has no bound of its own, but an address must fit its
  // byte: one that does not would send the request to another device.
  const auto oldAddress = ByteOfWhole(oldWhole);
  const auto newAddress = ByteOfWhole(newWhole);
  if (!oldAddress || !newAddress) {
    show(QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"));
    return;
  }

  sendShortRequest(BuildAddressChange(*oldAddress, *newAddress));
}

// ---------------------------------------------------------------------------
// Replies

void MainController::MSComm1_OnComm() {
  // Every event counts, whatever its kind; the count stops at its largest value.
  if (state_.RecvCount < std::numeric_limits<std::int32_t>::max()) ++state_.RecvCount;
  window_.lblErrCounter->setText(QString::number(state_.RecvCount));

  if (comm_.CommEvent() != SerialComm::kEventReceive) return;

  const QByteArray input = comm_.Input();
  comm_.setInBufferCount(0);  // a byte that came after the read is dropped
  const std::span<const std::uint8_t> received(
      reinterpret_cast<const std::uint8_t*>(input.constData()),
      static_cast<std::size_t>(input.size()));
  window_.txtState->setPlainText(fromAscii(ReceivedText(received)));
  if (outstanding_) {
    emit lineEvents_.requestEnded(*outstanding_, input, VerifyReply(ExpectReplyTo(*outstanding_), received),
                                  QDateTime::currentMSecsSinceEpoch());
    outstanding_.reset();
  } else {
    emit lineEvents_.strayBytes(input, QDateTime::currentMSecsSinceEpoch());
  }

  // Nothing of the reply is checked: it is decoded as the last request
  // expects, and PendingKind stays for the next event.
  switch (state_.PendingKind) {
    case KindBlockRead: {
      // The slots follow the start address shown now, not the one sent.
      const double offset = SlotOffset(textOf(window_.txtStartID));
      for (const DecodedRegister& reg : DecodeBlockRead(received, offset)) {
        if (reg.text && reg.slot >= 0 && reg.slot <= 7) {
          window_.txtValue[static_cast<int>(reg.slot)]->setText(fromAscii(*reg.text));
        }
        // The colour goes by the register's position in the reply, not its slot.
        if (reg.position >= 0 && reg.position <= 7) {
          QLineEdit* box = window_.txtValue[reg.position];
          QPalette palette = box->palette();
          palette.setColor(QPalette::Text, Qt::black);
          // Setting a palette the box already has costs as much as a new
          // one (it is resolved and sent down to every child) and changes
          // nothing: after the first reply it is the same at every reply.
          if (palette != box->palette() || palette.resolveMask() != box->palette().resolveMask()) {
            box->setPalette(palette);
          }
        }
      }
      break;
    }
    case KindAddressChange:
    case KindDeviceAddress:
      if (const auto address = ReplyAddress(received, state_.PendingKind)) {
        window_.txtSetID[0]->setText(fromAscii(*address));
        window_.txtStationID->setText(fromAscii(*address));
      }
      break;
    default:
      break;
  }

  window_.imgConnected->raise();
}

// ---------------------------------------------------------------------------
// Polling

void MainController::cmdOneM_Click() {
  window_.lblCounter->setText(QStringLiteral("1"));
  state_.RecvCount = 1;  // lblErrCounter shows it at the next serial event

  const std::string text = textOf(window_.txtTimerSet);
  const auto value = NumericValue(text);
  if (!value) {
    show(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
    return;
  }
  const double whole = std::floor(*value);
  if (whole < kShortestInterval || whole > kLongestInterval) {
    show(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
    return;
  }
  // The check goes by the value rounded down, the interval by the value
  // rounded to nearest: 60000.7 passes and ticks every 60001 ms.
  timer_.setInterval(static_cast<std::int32_t>(RoundHalfEven(*value)));
  timer_.setEnabled(true);
}

void MainController::cmdStopOnce_Click() { timer_.setEnabled(false); }

void MainController::Timer2_Timer() {
  // A tick that falls due while a box waits for the operator is dropped, so
  // a failing poll shows one box at a time; the loop goes on once it is closed.
  if (openBoxes_ > 0) return;

  if (!IsNumeric(textOf(window_.txtDataLength))) window_.txtDataLength->setText(QStringLiteral("1"));

  // The counter lives in the label; only this loop writes it, but a caption
  // that does not read as a number counts as 0.
  const auto count = [this] {
    return NumericValue(window_.lblCounter->text().toStdString()).value_or(0);
  };
  if (count() > kLargestPollCount) window_.lblCounter->setText(QStringLiteral("0"));
  if (!state_.PortReady) return;

  window_.lblCounter->setText(QString::number(count() + 1, 'f', 0));
  comDoOnce_Click();
}

}  // namespace kv6240
