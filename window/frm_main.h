// SPDX-License-Identifier: MIT
#pragma once
// The tool's one window. It builds its controls, places them and gives them
// their initial texts; it holds no logic.
//
// The controls keep their form-style names (cmdOneM, comDoOnce, Label2[14],
// kind prefix and all) rather than names of this code's own style: they are
// the names the operator's documentation and the controller's handlers use,
// and kept as they are, the window can be checked against that documentation
// control by control. Repeated controls are arrays whose unused indices are
// null (lblDanWei has 0, 1, 2, 3, 5, 6, 7, 9, 11 and 12; Label2 has 0 to 7
// and 13).
//
// Places and sizes come in twips: 15 twips make one logical pixel, and Qt
// scales logical pixels on high-density screens.

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "window/hex_text_box.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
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

// The status indicator: the three lamp pictures of the form (imgConnected,
// ImgYellow, imgNotConnected) stacked in one place, the one brought to the
// front last on top, and the others showing where it leaves them uncovered
// (the red picture is a pixel narrower and see-through outside its disc).
// One widget paints the stack: bringing a lamp to the front repaints these
// 16 x 16 pixels alone, where raising one of three stacked images would make
// the toolkit work out again what every sibling covers.
class StatusLamps : public QWidget {
  Q_OBJECT
 public:
  enum class Lamp { Connected, Yellow, NotConnected };
  Q_ENUM(Lamp)

  // At the lamps' place in the panel, green on top.
  explicit StatusLamps(QWidget* panel);
  void bringToFront(Lamp lamp);
  Lamp front() const { return order_.back(); }
  // Where the lamp's picture is drawn, in this widget: the form's size of it.
  static QRect LampRect(Lamp lamp);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<Lamp, 3> order_;  // bottom to top
  std::array<QImage, 3> pictures_;
  std::array<QPixmap, 3> scaled_;  // each at its lamp's size in device pixels
  qreal scaledRatio_ = 0;
  // The stack as drawn, for each order it has been in: a repaint copies one
  // picture instead of blending three.
  std::vector<std::pair<std::array<Lamp, 3>, QPixmap>> stacks_;
};

class FrmMain : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;
  static int px(int twips) { return twips / kTwipsPerPixel; }

  explicit FrmMain(QWidget* parent = nullptr);

  // The window's face: the application's in a Chinese family when one is
  // installed, at 9 points, for which the layout is measured.
  static QFont WindowFace();

  // The family of the window's face and of its monospaced variant:
  // the first installed of those the package depends on, one of them, or
  // empty when none is (the font matcher's own choice then).
  static QString ChineseFamily(const QStringList& installed);
  static QString ChineseMonoFamily(const QStringList& installed);

  // The three status images, as drawn (16 x 16).
  static QImage ConnectedPicture();
  static QImage YellowPicture();
  static QImage NotConnectedPicture();
  static QIcon WindowIcon();

  // The frames
  QGroupBox* Frame5 = nullptr;   // 串口设置: the serial-port column on the left
  QGroupBox* Frame10 = nullptr;  // MODBUS设置: the inputs of the single read
  QGroupBox* Frame12 = nullptr;  // 设备地址修改操作: the address change and query
  QGroupBox* Frame3 = nullptr;   // 数据及参数查询: the parameters and polling

  // Serial-port column
  QLabel* Label3 = nullptr;     // "串口号", the port list's caption
  QLabel* Label5[4] = {};       // captions: rate (2), parity (0), data bits (1), stop bits (3)
  QComboBox* Combo1 = nullptr;  // port list, COM1 to COM25; a choice in it opens that port
  QComboBox* Combo2 = nullptr;  // rate list; shows 9600, changes nothing
  QComboBox* Combo3 = nullptr;  // parity list; shows the line format only
  QComboBox* Combo4 = nullptr;  // data-bit list; likewise
  QComboBox* Combo5 = nullptr;  // stop-bit list; likewise
  QPushButton* cmdCom = nullptr;  // opens and closes the port ("打开串口" / "关闭串口")
  QWidget* Picture2 = nullptr;    // status indicator panel holding the lamps
  // Green (Connected): port open or reply received; yellow: a block read
  // waits for its reply; red (NotConnected): port closed.
  StatusLamps* imgLamps = nullptr;
  QLabel* Label7 = nullptr;              // "串口发送数据", caption of txtCommand
  HexTextBox* txtCommand = nullptr;  // hex text of the frame last sent
  // Captions: received data (0), the counters (1), the models the tool suits (2 to 5)
  QLabel* Label1[6] = {};
  HexTextBox* txtState = nullptr;  // hex text of the bytes last received
  QLabel* lblErrCounter = nullptr;     // count of serial events
  LineControl* Line1[1] = {};          // the slash between the two counters
  QLabel* lblCounter = nullptr;        // count of polls

  // MODBUS row: the single read's inputs, each after its caption Label8[0..3]
  QLabel* Label8[5] = {};               // captions; 4 is the poll interval's, in Frame3
  QLineEdit* txtStationID = nullptr;    // device address
  QLineEdit* txtFunID = nullptr;        // function code
  QLineEdit* txtStartID = nullptr;      // start register
  QLineEdit* txtDataLength = nullptr;   // number of registers to read, at most 8

  // Address change
  // 7: "将地址 … 改为", 13: the address range; 0 to 6: the parameters' ranges, in Frame3
  QLabel* Label2[14] = {};
  QLineEdit* txtSetID[2] = {};  // old (0) and new (1) device address
  QPushButton* cmdChangeID = nullptr;  // "执行": sends the address change
  QPushButton* cmdReadAdd = nullptr;   // "读地址": asks the attached device its address

  // Parameters and polling
  QLabel* lblDanWei[13] = {};   // the parameters' names, and the two "ppm" units (0, 3)
  QLineEdit* txtValue[8] = {};  // the eight parameter values, by slot
  QPushButton* cmdSet[6] = {};  // "设置": cmdSet[i] writes the parameter of slot i + 2
  LineControl* Line2 = nullptr;  // the rule above the polling row
  QLineEdit* txtTimerSet = nullptr;   // poll interval in milliseconds
  QPushButton* comDoOnce = nullptr;   // "单次": one block read
  QPushButton* cmdOneM = nullptr;     // "循环": starts polling
  QPushButton* cmdStopOnce = nullptr; // "停止": stops polling

  using Lamp = StatusLamps::Lamp;
  // Brings the lamp's picture to the front of the indicator.
  void showIndicator(Lamp lamp) { imgLamps->bringToFront(lamp); }
  // The lamp last brought to the front.
  Lamp indicator() const { return imgLamps->front(); }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Keeps a wheel turn over a list without the focus from choosing an entry.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool centred_ = false;
  bool facesFitted_ = false;
};

}  // namespace kv6240
