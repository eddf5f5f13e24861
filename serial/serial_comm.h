#pragma once
// The serial port as the controller drives it: a small set of properties with
// a receive threshold and one communication event, on top of QSerialPort.
//
// Properties may be set with the port closed; they take effect when it opens.
// A port that cannot be opened (missing, no permission, in use) makes
// setPortOpen(true) return false and leaves the port closed. A device that
// goes away while open (a USB adapter pulled out) closes the port: PortOpen()
// then reads false, and no event is raised for it.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <cstdint>

namespace kv6240 {

class SerialComm : public QObject {
  Q_OBJECT

 public:
  // The event codes CommEvent() gives in OnComm.
  static constexpr std::int16_t kEventReceive = 2;

  explicit SerialComm(QObject* parent = nullptr);
  ~SerialComm() override;

  // Port number n, 1 to 25, of host port COMn. Refused (the old number kept)
  // while the port is open or when outside 1 to 25.
  std::int16_t CommPort() const { return commPort_; }
  void setCommPort(std::int16_t n);

  // "rate,parity,data,stop", e.g. "9600,N,8,1". A text that does not parse is
  // refused and the previous settings are kept; returns whether accepted.
  QString Settings() const { return settings_; }
  bool setSettings(const QString& settings);

  bool PortOpen() const;
  // True opens port CommPort() exclusively with Settings(); false closes it.
  // Returns false when opening failed; errorString() then tells why.
  bool setPortOpen(bool open);
  QString errorString() const { return errorString_; }
  // The host device that CommPort() stands for.
  QString deviceName() const;

  // Bytes waiting to be read. Setting 0 drops them, in this component and in
  // the operating system's buffer; other values are ignored.
  std::int16_t InBufferCount() const;
  void setInBufferCount(std::int16_t count);

  // Bytes not yet sent. Setting 0 drops them.
  std::int16_t OutBufferCount() const;
  void setOutBufferCount(std::int16_t count);

  // 0: Input() gives every waiting byte; n: at most n bytes.
  std::int16_t InputLen() const { return inputLen_; }
  void setInputLen(std::int16_t len) { inputLen_ = len < 0 ? std::int16_t{0} : len; }

  // 1: binary. The component always hands over bytes; the value is kept.
  std::int32_t InputMode() const { return inputMode_; }
  void setInputMode(std::int32_t mode) { inputMode_ = mode; }

  // 0: no receive events; n >= 1: one receive event as soon as at least n
  // bytes wait, whether they came in one piece or many.
  std::int16_t RThreshold() const { return rThreshold_; }
  void setRThreshold(std::int16_t n);

  // 0: no send events. Kept, never acted on.
  std::int16_t SThreshold() const { return sThreshold_; }
  void setSThreshold(std::int16_t n) { sThreshold_ = n; }

  // Sends the bytes; false when the port is closed or the write failed.
  bool setOutput(const QByteArray& bytes);

  // The waiting bytes (all of them while InputLen() is 0), taken out of the
  // buffer.
  QByteArray Input();

  // The code of the event being delivered by OnComm.
  std::int16_t CommEvent() const { return commEvent_; }

 signals:
  void OnComm();
  // The port was closed because its device failed or went away.
  void deviceLost(const QString& reason);

 private:
  void onReadyRead();
  void onError(QSerialPort::SerialPortError error);
  void takeWaitingBytes();
  void raiseReceiveIfDue();
  bool applySettings();

  QSerialPort port_;
  QByteArray inBuffer_;
  QString settings_ = QStringLiteral("9600,N,8,1");
  QString errorString_;
  std::int32_t inputMode_ = 0;
  std::int16_t commPort_ = 1;
  std::int16_t inputLen_ = 0;
  std::int16_t rThreshold_ = 0;
  std::int16_t sThreshold_ = 0;
  std::int16_t commEvent_ = 0;
  bool delivering_ = false;
};

}  // namespace kv6240
