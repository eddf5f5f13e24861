// SPDX-License-Identifier: MIT
#pragma once
// The tool's one window. It builds its controls, places them and gives them
// their initial texts; it holds no logic. Controls bear the names the rest of
// the tool uses for them; repeated controls are arrays whose unused indices
// are null (lblDanWei has 0, 1, 2, 3, 5, 6, 7, 9, 11 and 12; Label2 has 0 to
// 7 and 13).
//
// Places and sizes come in twips: 15 twips make one logical pixel, and Qt
// scales logical pixels on high-density screens.

#include <QIcon>
#include <QImage>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv6240 {

// A plain line between two points of its container, like a drawn rule.
class LineControl : public QWidget {
  Q_OBJECT
 public:
  // Ends in twips, in the client area of the parent.
  LineControl(QWidget* parent, int x1, int y1, int x2, int y2);
  QPoint from() const { return from_; }  // logical pixels, in the parent
  QPoint to() const { return to_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint from_;
  QPoint to_;
};

class FrmMain : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;
  static int px(int twips) { return twips / kTwipsPerPixel; }

  explicit FrmMain(QWidget* parent = nullptr);

  // The three status images, as drawn (16 x 16).
  static QImage ConnectedPicture();
  static QImage YellowPicture();
  static QImage NotConnectedPicture();
  static QIcon WindowIcon();

  // The frames
  QGroupBox* Frame5 = nullptr;   // 串口设置
  QGroupBox* Frame10 = nullptr;  // MODBUS设置
  QGroupBox* Frame12 = nullptr;  // 设备地址修改操作
  QGroupBox* Frame3 = nullptr;   // 数据及参数查询

  // Serial-port column
  QLabel* Label3 = nullptr;
  QLabel* Label5[4] = {};
  QComboBox* Combo1 = nullptr;  // port list
  QComboBox* Combo2 = nullptr;  // rate
  QComboBox* Combo3 = nullptr;  // parity
  QComboBox* Combo4 = nullptr;  // data bits
  QComboBox* Combo5 = nullptr;  // stop bits
  QPushButton* cmdCom = nullptr;
  QWidget* Picture2 = nullptr;  // status indicator panel
  QLabel* imgConnected = nullptr;
  QLabel* ImgYellow = nullptr;
  QLabel* imgNotConnected = nullptr;
  QLabel* Label7 = nullptr;
  QPlainTextEdit* txtCommand = nullptr;  // frame sent
  QLabel* Label1[6] = {};
  QPlainTextEdit* txtState = nullptr;  // bytes received
  QLabel* lblErrCounter = nullptr;     // serial events
  LineControl* Line1[1] = {};
  QLabel* lblCounter = nullptr;  // polls

  // MODBUS row
  QLabel* Label8[5] = {};
  QLineEdit* txtStationID = nullptr;
  QLineEdit* txtFunID = nullptr;
  QLineEdit* txtStartID = nullptr;
  QLineEdit* txtDataLength = nullptr;

  // Address change
  QLabel* Label2[14] = {};
  QLineEdit* txtSetID[2] = {};
  QPushButton* cmdChangeID = nullptr;
  QPushButton* cmdReadAdd = nullptr;

  // Parameters and polling
  QLabel* lblDanWei[13] = {};
  QLineEdit* txtValue[8] = {};
  QPushButton* cmdSet[6] = {};
  LineControl* Line2 = nullptr;
  QLineEdit* txtTimerSet = nullptr;
  QPushButton* comDoOnce = nullptr;
  QPushButton* cmdOneM = nullptr;
  QPushButton* cmdStopOnce = nullptr;

  // The status image last brought to the front.
  QLabel* frontImage() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool centred_ = false;
};

}  // namespace kv6240
