<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>If you're having a problem with our service and need help,go to</source>
        <translation>If you're having a problem with our service and need help,go to</translation>
    </message>
    <message>
        <source>Support Wechat</source>
        <translation>Support Wechat</translation>
    </message>
    <message>
        <source>Support Email</source>
        <translation>Support Email</translation>
    </message>
    <message>
        <source>Please help to provide DeviceID when you contact customer service</source>
        <translation>Please help to provide DeviceID when you contact customer service</translation>
    </message>
    <message>
        <source>How to get DeviceID? Menu-&gt;DeviceID</source>
        <translation>How to get DeviceID? Menu-&gt;DeviceID</translation>
    </message>
    <message>
        <source>Customer Support</source>
        <translation>Customer Support</translation>
    </message>
    <message>
        <source>Support various formats transcode to mp4, make transcoding easier and simpler</source>
        <translation>Support various formats transcode to mp4, make transcoding easier and simpler</translation>
    </message>
    <message>
        <source>simplify complex audio and video transcoding parameters to only video quality by percentage. Through complex calculations, select the optimal transcoding parameters for users, greatly reducing the complexity of transcoding and allowing users to transcode faster and simpler.</source>
        <translation>simplify complex audio and video transcoding parameters to only video quality by percentage. Through complex calculations, select the optimal transcoding parameters for users, greatly reducing the complexity of transcoding and allowing users to transcode faster and simpler.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Transcode ongoing, please first stop the all transcoding</source>
        <translation>Transcode ongoing, please first stop the all transcoding</translation>
    </message>
    <message>
        <source>Resolution larger than 4k are not supported (4k and below are supported)</source>
        <translation>Resolution larger than 4k are not supported (4k and below are supported)</translation>
    </message>
    <message>
        <source>Video width less than 480 are not supported</source>
        <translation>Video width less than 480 are not supported</translation>
    </message>
    <message>
        <source>Not support audio only file</source>
        <translation>Not support audio only file</translation>
    </message>
    <message>
        <source>The video could not be read, please try again</source>
        <translation>The video could not be read, please try again</translation>
    </message>
    <message>
        <source>Login is not available</source>
        <translation>Login is not available</translation>
    </message>
    <message>
        <source>Non video files are not supported</source>
        <translation>Non video files are not supported</translation>
    </message>
    <message>
        <source>qlv is in Tencent's private format and currently not supported</source>
        <translation>qlv is in Tencent's private format and currently not supported</translation>
    </message>
    <message>
        <source>qsv is a private format of iQiyi and is currently not supported</source>
        <translation>qsv is a private format of iQiyi and is currently not supported</translation>
    </message>
    <message>
        <source>Are you sure to completely delete the transcoding task</source>
        <translation>Are you sure to completely delete the transcoding task</translation>
    </message>
    <message>
        <source>OK, delete now</source>
        <translation>OK, delete now</translation>
    </message>
    <message>
        <source>Cancel, do not delete</source>
        <translation>Cancel, do not delete</translation>
    </message>
    <message>
        <source>Also delete the transcoding output files</source>
        <translation>Also delete the transcoding output files</translation>
    </message>
    <message>
        <source>close window</source>
        <translation>close window</translation>
    </message>
    <message>
        <source>Found new version</source>
        <translation>Found new version</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Current version</translation>
    </message>
    <message>
        <source>downloaded new version</source>
        <translation>downloaded new version</translation>
    </message>
    <message>
        <source>Do you want to install the new version</source>
        <translation>Do you want to install the new version</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>Not install</source>
        <translation>Not install</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>All transcoding tasks have been completed</source>
        <translation>All transcoding tasks have been completed</translation>
    </message>
    <message>
        <source>seconds to shutdown</source>
        <translation>seconds to shutdown</translation>
    </message>
    <message>
        <source>Shutdown failed</source>
        <translation>Shutdown failed</translation>
    </message>
    <message>
        <source>Shutdown countdown</source>
        <translation>Shutdown countdown</translation>
    </message>
    <message>
        <source>Shutdown now</source>
        <translation>Shutdown now</translation>
    </message>
    <message>
        <source>Cancel shutdown</source>
        <translation>Cancel shutdown</translation>
    </message>
    <message>
        <source>seconds to close this window automatically</source>
        <translation>seconds to close this window automatically</translation>
    </message>
    <message>
        <source>Close this window</source>
        <translation>Close this window</translation>
    </message>
    <message>
        <source>queueing</source>
        <translation>queueing</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Vidmora</source>
        <translation>Vidmora</translation>
    </message>
    <message>
        <source>Vidmora_Output</source>
        <translation>Vidmora_Output</translation>
    </message>
    <message>
        <source>Empty Recycle Bin</source>
        <translation>Empty Recycle Bin</translation>
    </message>
    <message>
        <source>Are you sure to empty the recyle bin</source>
        <translation>Are you sure to empty the recyle bin</translation>
    </message>
</context>
<context>
    <name>SettingWindow1File</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Transcode settings</source>
        <translation>Transcode settings</translation>
    </message>
    <message>
        <source>Input File</source>
        <translation>Input File</translation>
    </message>
    <message>
        <source>Output File</source>
        <translation>Output File</translation>
    </message>
    <message>
        <source>Output video quality</source>
        <translation>Output video quality</translation>
    </message>
    <message>
        <source>Input file as 100%</source>
        <translation>Input file as 100%</translation>
    </message>
    <message>
        <source>95%(recommended)</source>
        <translation>95%(recommended)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Output file format</source>
        <translation>Output file format</translation>
    </message>
    <message>
        <source>Input Resolution</source>
        <translation>Input Resolution</translation>
    </message>
    <message>
        <source>Output Resolution</source>
        <translation>Output Resolution</translation>
    </message>
    <message>
        <source>Input Filesize</source>
        <translation>Input Filesize</translation>
    </message>
    <message>
        <source>Output Filesize(Estimated)</source>
        <translation>Output Filesize(Estimated)</translation>
    </message>
    <message>
        <source>Start Transcoding</source>
        <translation>Start Transcoding</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Close window</source>
        <translation>Close window</translation>
    </message>
    <message>
        <source>Not known</source>
        <translation>Not known</translation>
    </message>
</context>
<context>
    <name>ShowDeviceID</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>DeviceID</source>
        <translation>DeviceID</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Copied to the clipboard</source>
        <translation>Copied to the clipboard</translation>
    </message>
</context>
<context>
    <name>WaitingLoadingFile</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>WaitingStopJobs</name>
    <message>
        <source>Stopping the transcoding tasks...</source>
        <translation>Stopping the transcoding tasks...</translation>
    </message>
</context>
<context>
    <name>WaitingWxLogin</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>default window title</source>
        <translation>default window title</translation>
    </message>
    <message>
        <source>Transcoding</source>
        <translation>Transcoding</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>RecycleBin</source>
        <translation>RecycleBin</translation>
    </message>
    <message>
        <source>Add Video</source>
        <translation>Add Video</translation>
    </message>
    <message>
        <source>Add Multiple Video</source>
        <translation>Add Multiple Video</translation>
    </message>
    <message>
        <source>Output Dir:</source>
        <translation>Output Dir:</translation>
    </message>
    <message>
        <source>Output Dir</source>
        <translation>Output Dir</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Test1</source>
        <translation>Test1</translation>
    </message>
    <message>
        <source>Wechat Login</source>
        <translation>Wechat Login</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Shutdown computer after transcoding</source>
        <translation>Shutdown computer after transcoding</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Exit? if yes, all transcoding task will be terminated</source>
        <translation>Exit? if yes, all transcoding task will be terminated</translation>
    </message>
    <message>
        <source>FileName</source>
        <translation>FileName</translation>
    </message>
    <message>
        <source>Time Remaining</source>
        <translation>Time Remaining</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>0 sec</source>
        <translation>0 sec</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>Calculating</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>Initializing</source>
        <translation>Initializing</translation>
    </message>
    <message>
        <source>Show input in Explorer</source>
        <translation>Open the input file&apos;s folder</translation>
    </message>
    <message>
        <source>Show output in Explorer</source>
        <translation>Open the output file&apos;s folder</translation>
    </message>
    <message>
        <source>Transcode again</source>
        <translation>Transcode again</translation>
    </message>
    <message>
        <source>Stop transcoding</source>
        <translation>Stop transcoding</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete completely</source>
        <translation>Delete completely</translation>
    </message>
    <message>
        <source>Empty Recycle Bin</source>
        <translation>Empty Recycle Bin</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Property</translation>
    </message>
    <message>
        <source>Select an output dir</source>
        <translation>Select an output dir</translation>
    </message>
    <message>
        <source>No free output file name is left for this video in the output folder</source>
        <translation>No free output file name is left for this video in the output folder</translation>
    </message>
    <message>
        <source>The output folder %1 could not be made: %2</source>
        <translation>The output folder %1 could not be made: %2</translation>
    </message>
    <message>
        <source>The input folder no longer exists: %1</source>
        <translation>The input folder no longer exists: %1</translation>
    </message>
    <message>
        <source>The output folder no longer exists: %1</source>
        <translation>The output folder no longer exists: %1</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>The path of the output folder is too long: no output file name fits in it. Choose an output folder with a shorter path. The folder: %1</source>
        <translation>The path of the output folder is too long: no output file name fits in it. Choose an output folder with a shorter path. The folder: %1</translation>
    </message>
    <message>
        <source>%1 is not a readable file</source>
        <translation>%1 is not a readable file</translation>
    </message>
    <message>
        <source>Transcoding completed</source>
        <translation>Transcoding completed</translation>
    </message>
    <message>
        <source>Transcoding failed</source>
        <translation>Transcoding failed</translation>
    </message>
    <message>
        <source>%1 transcoding jobs ended</source>
        <translation>%1 transcoding jobs ended</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>logout</source>
        <translation>logout</translation>
    </message>
    <message>
        <source>DeviceID</source>
        <translation>DeviceID</translation>
    </message>
    <message>
        <source>Customer Support</source>
        <translation>Customer Support</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>Are you sure to logout</source>
        <translation>Are you sure to logout</translation>
    </message>
</context>
<context>
    <name>WxLoginWindow</name>
    <message>
        <source>Cancel login</source>
        <translation>Cancel login</translation>
    </message>
    <message>
        <source>Please scan WeChat QR code to login</source>
        <translation>Please scan WeChat QR code to login</translation>
    </message>
    <message>
        <source>We use login service of</source>
        <translation>We use login service of</translation>
    </message>
    <message>
        <source>please rest assured to use</source>
        <translation>please rest assured to use</translation>
    </message>
    <message>
        <source>loading</source>
        <translation>loading</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Login success</source>
        <translation>Login success</translation>
    </message>
    <message>
        <source>Login failed:</source>
        <translation>Login failed:</translation>
    </message>
</context>
</TS>
