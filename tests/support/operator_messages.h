// SPDX-License-Identifier: MIT
#pragma once
// The window's messages to the operator, as the tests expect them.

#include <QString>

namespace kv6240::test {

inline const QString kStationMessage = QStringLiteral("你输入的设备地址格式有误!");
inline const QString kFunctionMessage = QStringLiteral("你输入的功能码格式有误!");
inline const QString kLengthMessage = QStringLiteral("你输入的数据长度格式有误!");
inline const QString kStartMessage = QStringLiteral("你输入的起始地址格式有误!");
inline const QString kLengthRangeMessage =
    QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!");
inline const QString kPortMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");
inline const QString kValueMessage = QStringLiteral("你输入的值有误!");
inline const QString kOldAddressMessage = QStringLiteral("你输入的原设备地址格式有误!");
inline const QString kNewAddressMessage = QStringLiteral("你输入的目标设备地址格式有误!");
// Without and with the closing exclamation mark: the two checks say it differently.
inline const QString kZeroAddressMessage = QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
inline const QString kAddressRangeMessage =
    QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");
// The first names 100 as the lower bound although 50 is accepted.
inline const QString kIntervalNotNumberMessage =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
inline const QString kIntervalRangeMessage =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
inline const QString kButtonOpenFailedMessage = QStringLiteral("串口已打开或被占用！");

}  // namespace kv6240::test
