<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>kv6240::FrameLogModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>报文（十六进制）</source>
        <translation>Frame (hex)</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>距请求（毫秒）</source>
        <translation>Since request (ms)</translation>
    </message>
</context>
<context>
    <name>kv6240::FrameRecorder</name>
    <message>
        <source>无法创建记录文件：%1</source>
        <translation>Cannot create the recording file: %1</translation>
    </message>
    <message>
        <source>记录文件已被删除或移走</source>
        <translation>The recording file was deleted or moved</translation>
    </message>
    <message>
        <source>写入记录文件失败：%1</source>
        <translation>Writing the recording file failed: %1</translation>
    </message>
    <message>
        <source>记录文件已被另一个文件替换</source>
        <translation>The recording file was replaced by another file</translation>
    </message>
    <message>
        <source>磁盘已满（没有剩余空间）</source>
        <translation>the disk is full (no space left)</translation>
    </message>
</context>
<context>
    <name>kv6240::FrameTexts</name>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>Checksum wrong</translation>
    </message>
    <message>
        <source>地址不符</source>
        <translation>Foreign address</translation>
    </message>
    <message>
        <source>功能码不符</source>
        <translation>Wrong function</translation>
    </message>
    <message>
        <source>长度不符</source>
        <translation>Wrong length</translation>
    </message>
    <message>
        <source>回显不符</source>
        <translation>Echo differs</translation>
    </message>
    <message>
        <source>异常 %1（%2）</source>
        <translation>Exception %1 (%2)</translation>
    </message>
    <message>
        <source>无应答（超时）</source>
        <translation>No reply (timeout)</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>Cut short</translation>
    </message>
    <message>
        <source>无请求时收到的字节</source>
        <translation>Bytes with no request outstanding</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>正常应答</source>
        <translation>Whole replies</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶校验错误</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>未知异常码</source>
        <translation>unknown exception code</translation>
    </message>
</context>
<context>
    <name>kv6240::FrmMain</name>
    <message>
        <source>烟雾含量</source>
        <translation>Smoke level</translation>
    </message>
    <message>
        <source>当前DA输出值</source>
        <translation>DA output now</translation>
    </message>
    <message>
        <source>值范围为：0-4096</source>
        <translation>Range: 0-4096</translation>
    </message>
    <message>
        <source>量程最大值</source>
        <translation>Range max.</translation>
    </message>
    <message>
        <source>值范围为：2000-10000</source>
        <translation>Range: 2000-10000</translation>
    </message>
    <message>
        <source>量程缩放系数</source>
        <translation>Scale factor</translation>
    </message>
    <message>
        <source>值范围为：0.2000-5.0000</source>
        <translation>Range: 0.2000-5.0000</translation>
    </message>
    <message>
        <source>偏移校准值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>值范围为：-1000到1000</source>
        <translation>Range: -1000 to 1000</translation>
    </message>
    <message>
        <source>内置AD放大倍数</source>
        <translation>Built-in AD gain</translation>
    </message>
    <message>
        <source>值范围为：1，2，4，8</source>
        <translation>Range: 1, 2, 4, 8</translation>
    </message>
    <message>
        <source>DA输出最大值</source>
        <translation>DA output max.</translation>
    </message>
    <message>
        <source>值范围为：3000-4095</source>
        <translation>Range: 3000-4095</translation>
    </message>
    <message>
        <source>DA输出最小值</source>
        <translation>DA output min.</translation>
    </message>
    <message>
        <source>值范围为：400-2000</source>
        <translation>Range: 400-2000</translation>
    </message>
    <message>
        <source>KV6240系列Velmar烟雾传感器工具软件</source>
        <translation>KV6240 Series Velmar Smoke Sensor Tool</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>MODBUS设置</source>
        <translation>MODBUS settings</translation>
    </message>
    <message>
        <source>设备地址修改操作</source>
        <translation>Change device address</translation>
    </message>
    <message>
        <source>数据及参数查询</source>
        <translation>Data and parameters</translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>数据采集通讯状态指示</source>
        <translation>Data link status</translation>
    </message>
    <message>
        <source>串口发送数据</source>
        <translation>Data sent</translation>
    </message>
    <message>
        <source>串口接收数据</source>
        <translation>Data received</translation>
    </message>
    <message>
        <source>成功接收/循环 计数</source>
        <translation>Received / poll count</translation>
    </message>
    <message>
        <source>适用产品型号</source>
        <translation>Suitable models</translation>
    </message>
    <message>
        <source>设备地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>功 能 码</source>
        <translation>Fn code</translation>
    </message>
    <message>
        <source>超始地址</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>将地址       改为</source>
        <translation>From        to</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>读地址</source>
        <translation>Read address</translation>
    </message>
    <message>
        <source>地址值范围为：1-250</source>
        <translation>Address range: 1-250</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>定时时长(ms)</source>
        <translation>Interval (ms)</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>kv6240::MainController</name>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>请选择端口</source>
        <translation>Please choose a port</translation>
    </message>
    <message>
        <source>串口已打开或被占用！</source>
        <translation>The serial port is open already or in use!</translation>
    </message>
    <message>
        <source>出错提示</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>你输入的设备地址格式有误!</source>
        <translation>The device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的功能码格式有误!</source>
        <translation>The function code you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误!</source>
        <translation>The data length you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的起始地址格式有误!</source>
        <translation>The start address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误,正确的值应该为1-8!</source>
        <translation>The data length you entered is not valid, it should be 1-8!</translation>
    </message>
    <message>
        <source>打开串口出错，请确定串口是否已被占用</source>
        <translation>Error opening the serial port, please check whether it is in use</translation>
    </message>
    <message>
        <source>你输入的值有误!</source>
        <translation>The value you entered is wrong!</translation>
    </message>
    <message>
        <source>你输入的原设备地址格式有误!</source>
        <translation>The old device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的目标设备地址格式有误!</source>
        <translation>The new device address you entered is not valid!</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-250</source>
        <translation>Please give a valid device address, valid values are 1-250</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-250!</source>
        <translation>Please give a valid device address, valid values are 1-250!</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为100-60000!</source>
        <translation>The interval you entered is not valid, it should be a number from 100 to 60000!</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为50-60000!</source>
        <translation>The interval you entered is not valid, it should be a number from 50 to 60000!</translation>
    </message>
    <message>
        <source>Tesmo</source>
        <translation>Tesmo</translation>
    </message>
</context>
<context>
    <name>kv6240::MonitorWindow</name>
    <message>
        <source>报文监视与趋势</source>
        <translation>Line monitor and trend</translation>
    </message>
    <message>
        <source>仅显示错误</source>
        <translation>Errors only</translation>
    </message>
    <message>
        <source>自动滚动</source>
        <translation>Autoscroll</translation>
    </message>
    <message>
        <source>复制所选行</source>
        <translation>Copy selected rows</translation>
    </message>
    <message>
        <source>报文记录</source>
        <translation>Frame log</translation>
    </message>
    <message>
        <source>计数</source>
        <translation>Counters</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>轮询速率</source>
        <translation>Poll rate</translation>
    </message>
    <message>
        <source>轮询速率：%1 次/秒</source>
        <translation>Poll rate: %1 /s</translation>
    </message>
    <message>
        <source>最新数值</source>
        <translation>Latest values</translation>
    </message>
    <message>
        <source>烟雾含量：%1 ppm&#x3000;当前DA输出值：%2</source>
        <translation>Smoke: %1 ppm   DA output: %2</translation>
    </message>
    <message>
        <source>数值时间</source>
        <translation>Values as of</translation>
    </message>
    <message>
        <source>数值时间：%1（%2前）</source>
        <translation>Values as of %1 (%2 ago)</translation>
    </message>
    <message>
        <source>%1 小时 %2 分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>尚无数值</source>
        <translation>No values yet</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>时间跨度：</source>
        <translation>Span:</translation>
    </message>
    <message>
        <source>趋势时间跨度</source>
        <translation>Trend span</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停趋势</source>
        <translation>Pause the trend</translation>
    </message>
    <message>
        <source>保存为PNG…</source>
        <translation>Save as PNG…</translation>
    </message>
    <message>
        <source>将趋势图保存为PNG</source>
        <translation>Save the trend chart as PNG</translation>
    </message>
    <message>
        <source>趋势图状态</source>
        <translation>Trend chart status</translation>
    </message>
    <message>
        <source>烟雾含量（ppm）</source>
        <translation>Smoke (ppm)</translation>
    </message>
    <message>
        <source>当前DA输出值</source>
        <translation>DA output</translation>
    </message>
    <message>
        <source>ppm</source>
        <translation>ppm</translation>
    </message>
    <message>
        <source>DA</source>
        <translation>DA</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend chart</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>保存趋势图</source>
        <translation>Save the trend chart</translation>
    </message>
    <message>
        <source>PNG 图像 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>已保存：%1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>无法保存：%1</source>
        <translation>Cannot save: %1</translation>
    </message>
    <message>
        <source>记录到文件</source>
        <translation>Record to file</translation>
    </message>
    <message>
        <source>记录状态</source>
        <translation>Recording status</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>记录已停止：%1</source>
        <translation>Recording stopped: %1</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>正在记录：%1</source>
        <translation>Recording: %1</translation>
    </message>
</context>
<context>
    <name>kv6240::PortList</name>
    <message>
        <source>COM%1：无对应设备</source>
        <translation>COM%1: no device</translation>
    </message>
    <message>
        <source>COM%1：%2</source>
        <translation>COM%1: %2</translation>
    </message>
    <message>
        <source>网络串口服务器：线路参数由服务器设定，此处的设置不起作用</source>
        <translation>Serial device server: the server holds the line settings; the settings here do not apply</translation>
    </message>
    <message>
        <source>设备文件：</source>
        <translation>Device file: </translation>
    </message>
    <message>
        <source>描述：</source>
        <translation>Description: </translation>
    </message>
    <message>
        <source>制造商：</source>
        <translation>Manufacturer: </translation>
    </message>
    <message>
        <source>序列号：</source>
        <translation>Serial number: </translation>
    </message>
    <message>
        <source>固定名称：</source>
        <translation>Stable name: </translation>
    </message>
</context>
</TS>
