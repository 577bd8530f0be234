<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>If you're having a problem with our service and need help,go to</source>
        <translation>如果您在使用中遇到问题需要帮助，请联系</translation>
    </message>
    <message>
        <source>Support Wechat</source>
        <translation>客服微信</translation>
    </message>
    <message>
        <source>Support Email</source>
        <translation>客服邮箱</translation>
    </message>
    <message>
        <source>Please help to provide DeviceID when you contact customer service</source>
        <translation>联系客服时，请提供您的设备ID</translation>
    </message>
    <message>
        <source>How to get DeviceID? Menu-&gt;DeviceID</source>
        <translation>如何获取设备ID？菜单-&gt;设备ID</translation>
    </message>
    <message>
        <source>Customer Support</source>
        <translation>联系客服</translation>
    </message>
    <message>
        <source>Support various formats transcode to mp4, make transcoding easier and simpler</source>
        <translation>支持将各种格式转码为mp4，让转码更轻松、更简单</translation>
    </message>
    <message>
        <source>simplify complex audio and video transcoding parameters to only video quality by percentage. Through complex calculations, select the optimal transcoding parameters for users, greatly reducing the complexity of transcoding and allowing users to transcode faster and simpler.</source>
        <translation>把复杂的音视频转码参数简化为只需按百分比选择视频质量。通过精密的计算为用户选出最优的转码参数，大大降低了转码的复杂度，让用户转码更快、更简单。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Transcode ongoing, please first stop the all transcoding</source>
        <translation>正在转码，请先停止所有转码任务</translation>
    </message>
    <message>
        <source>Resolution larger than 4k are not supported (4k and below are supported)</source>
        <translation>不支持4K以上的分辨率（支持4K及以下）</translation>
    </message>
    <message>
        <source>Video width less than 480 are not supported</source>
        <translation>不支持宽度小于480的视频</translation>
    </message>
    <message>
        <source>Not support audio only file</source>
        <translation>不支持纯音频文件</translation>
    </message>
    <message>
        <source>The video could not be read, please try again</source>
        <translation>无法读取这个视频，请再试一次</translation>
    </message>
    <message>
        <source>Login is not available</source>
        <translation>登录功能不可用</translation>
    </message>
    <message>
        <source>Non video files are not supported</source>
        <translation>不支持非视频文件</translation>
    </message>
    <message>
        <source>qlv is in Tencent's private format and currently not supported</source>
        <translation>qlv是腾讯视频的私有格式，暂不支持</translation>
    </message>
    <message>
        <source>qsv is a private format of iQiyi and is currently not supported</source>
        <translation>qsv是爱奇艺的私有格式，暂不支持</translation>
    </message>
    <message>
        <source>Are you sure to completely delete the transcoding task</source>
        <translation>确定要彻底删除这个转码任务吗</translation>
    </message>
    <message>
        <source>OK, delete now</source>
        <translation>确定，立即删除</translation>
    </message>
    <message>
        <source>Cancel, do not delete</source>
        <translation>取消，不删除</translation>
    </message>
    <message>
        <source>Also delete the transcoding output files</source>
        <translation>同时删除转码输出的文件</translation>
    </message>
    <message>
        <source>close window</source>
        <translation>关闭窗口</translation>
    </message>
    <message>
        <source>Found new version</source>
        <translation>发现新版本</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>downloaded new version</source>
        <translation>已下载的新版本</translation>
    </message>
    <message>
        <source>Do you want to install the new version</source>
        <translation>是否安装新版本</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Not install</source>
        <translation>暂不安装</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>All transcoding tasks have been completed</source>
        <translation>所有转码任务已完成</translation>
    </message>
    <message>
        <source>seconds to shutdown</source>
        <translation>秒后关机</translation>
    </message>
    <message>
        <source>Shutdown failed</source>
        <translation>关机失败</translation>
    </message>
    <message>
        <source>Shutdown countdown</source>
        <translation>关机倒计时</translation>
    </message>
    <message>
        <source>Shutdown now</source>
        <translation>立即关机</translation>
    </message>
    <message>
        <source>Cancel shutdown</source>
        <translation>取消关机</translation>
    </message>
    <message>
        <source>seconds to close this window automatically</source>
        <translation>秒后自动关闭此窗口</translation>
    </message>
    <message>
        <source>Close this window</source>
        <translation>关闭此窗口</translation>
    </message>
    <message>
        <source>queueing</source>
        <translation>排队中</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Vidmora</source>
        <translation>Vidmora</translation>
    </message>
    <message>
        <source>Vidmora_Output</source>
        <translation>Vidmora_输出</translation>
    </message>
    <message>
        <source>Empty Recycle Bin</source>
        <translation>清空回收站</translation>
    </message>
    <message>
        <source>Are you sure to empty the recyle bin</source>
        <translation>确定要清空回收站吗</translation>
    </message>
</context>
<context>
    <name>SettingWindow1File</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Transcode settings</source>
        <translation>转码设置</translation>
    </message>
    <message>
        <source>Input File</source>
        <translation>输入文件</translation>
    </message>
    <message>
        <source>Output File</source>
        <translation>输出文件</translation>
    </message>
    <message>
        <source>Output video quality</source>
        <translation>输出视频质量</translation>
    </message>
    <message>
        <source>Input file as 100%</source>
        <translation>以输入文件为100%</translation>
    </message>
    <message>
        <source>95%(recommended)</source>
        <translation>95%(推荐)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Output file format</source>
        <translation>输出文件格式</translation>
    </message>
    <message>
        <source>Input Resolution</source>
        <translation>输入分辨率</translation>
    </message>
    <message>
        <source>Output Resolution</source>
        <translation>输出分辨率</translation>
    </message>
    <message>
        <source>Input Filesize</source>
        <translation>输入文件大小</translation>
    </message>
    <message>
        <source>Output Filesize(Estimated)</source>
        <translation>输出文件大小(预估)</translation>
    </message>
    <message>
        <source>Start Transcoding</source>
        <translation>开始转码</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close window</source>
        <translation>关闭窗口</translation>
    </message>
    <message>
        <source>Not known</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>ShowDeviceID</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
    <message>
        <source>DeviceID</source>
        <translation>设备ID</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Copied to the clipboard</source>
        <translation>已复制到剪贴板</translation>
    </message>
</context>
<context>
    <name>WaitingLoadingFile</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
</context>
<context>
    <name>WaitingStopJobs</name>
    <message>
        <source>Stopping the transcoding tasks...</source>
        <translation>正在停止转码任务……</translation>
    </message>
</context>
<context>
    <name>WaitingWxLogin</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>default window title</source>
        <translation>Vidmora</translation>
    </message>
    <message>
        <source>Transcoding</source>
        <translation>转码中</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>已删除</translation>
    </message>
    <message>
        <source>RecycleBin</source>
        <translation>回收站</translation>
    </message>
    <message>
        <source>Add Video</source>
        <translation>添加视频</translation>
    </message>
    <message>
        <source>Add Multiple Video</source>
        <translation>批量添加视频</translation>
    </message>
    <message>
        <source>Output Dir:</source>
        <translation>输出目录:</translation>
    </message>
    <message>
        <source>Output Dir</source>
        <translation>输出目录</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Test1</source>
        <translation>测试1</translation>
    </message>
    <message>
        <source>Wechat Login</source>
        <translation>微信登录</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>Shutdown computer after transcoding</source>
        <translation>转码完成后关机</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Exit? if yes, all transcoding task will be terminated</source>
        <translation>确定要退出吗？退出将终止所有转码任务</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Time Remaining</source>
        <translation>剩余时间</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>0 sec</source>
        <translation>0 秒</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>计算中</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Initializing</source>
        <translation>初始化中</translation>
    </message>
    <message>
        <source>Show input in Explorer</source>
        <translation>打开输入文件所在的文件夹</translation>
    </message>
    <message>
        <source>Show output in Explorer</source>
        <translation>打开输出文件所在的文件夹</translation>
    </message>
    <message>
        <source>Transcode again</source>
        <translation>重新转码</translation>
    </message>
    <message>
        <source>Stop transcoding</source>
        <translation>停止转码</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete completely</source>
        <translation>彻底删除</translation>
    </message>
    <message>
        <source>Empty Recycle Bin</source>
        <translation>清空回收站</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Select an output dir</source>
        <translation>选择输出文件夹</translation>
    </message>
    <message>
        <source>No free output file name is left for this video in the output folder</source>
        <translation>输出文件夹中已没有可用于这个视频的输出文件名，请选择其他输出文件夹</translation>
    </message>
    <message>
        <source>The output folder %1 could not be made: %2</source>
        <translation>无法创建输出文件夹 %1：%2</translation>
    </message>
    <message>
        <source>The input folder no longer exists: %1</source>
        <translation>输入文件夹已不存在：%1</translation>
    </message>
    <message>
        <source>The output folder no longer exists: %1</source>
        <translation>输出文件夹已不存在：%1</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>文件或文件夹不存在</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>没有权限</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许此操作</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>文件系统是只读的</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是文件夹</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>磁盘空间不足</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名或路径太长</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>磁盘读写出错</translation>
    </message>
    <message>
        <source>The path of the output folder is too long: no output file name fits in it. Choose an output folder with a shorter path. The folder: %1</source>
        <translation>输出文件夹的路径太长，放不下任何输出文件名。请选择路径较短的输出文件夹。该文件夹：%1</translation>
    </message>
    <message>
        <source>%1 is not a readable file</source>
        <translation>%1 不是可读取的文件</translation>
    </message>
    <message>
        <source>Transcoding completed</source>
        <translation>转码完成</translation>
    </message>
    <message>
        <source>Transcoding failed</source>
        <translation>转码失败</translation>
    </message>
    <message>
        <source>%1 transcoding jobs ended</source>
        <translation>%1 个转码任务已结束</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>DeviceID</source>
        <translation>设备ID</translation>
    </message>
    <message>
        <source>Customer Support</source>
        <translation>联系客服</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>Are you sure to logout</source>
        <translation>确定要退出登录吗</translation>
    </message>
</context>
<context>
    <name>WxLoginWindow</name>
    <message>
        <source>Cancel login</source>
        <translation>取消登录</translation>
    </message>
    <message>
        <source>Please scan WeChat QR code to login</source>
        <translation>请使用微信扫描二维码登录</translation>
    </message>
    <message>
        <source>We use login service of</source>
        <translation>我们使用的登录服务由</translation>
    </message>
    <message>
        <source>please rest assured to use</source>
        <translation>提供，请放心使用</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>加载中</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Login success</source>
        <translation>登录成功</translation>
    </message>
    <message>
        <source>Login failed:</source>
        <translation>登录失败:</translation>
    </message>
</context>
</TS>
