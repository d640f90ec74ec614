<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>APTTaskManager</name>
    <message>
        <source>软件任务进程意外退出</source>
        <translation>The package task process ended unexpectedly</translation>
    </message>
</context>
<context>
    <name>AptWorkerLink</name>
    <message>
        <source>无法接收软件任务的进度：本机端口 %1 已被其他程序占用</source>
        <translation>Cannot receive the progress of package tasks: local port %1 is taken by another program</translation>
    </message>
    <message>
        <source>无法启动软件任务进程</source>
        <translation>Cannot start the package task process</translation>
    </message>
    <message>
        <source>无法把任务交给软件任务进程</source>
        <translation>Cannot hand the task to the package task process</translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-color: #ffffff;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>border:flat;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>软件中心在安装软件时发现软件包未满足依赖关系，您可能需要在终端上运行“sudo apt-get -f install”来纠正下列错误;</source>
        <translation>While installing software, the software center found packages with unmet dependencies. You may need to run “sudo apt-get -f install” in a terminal to correct these errors:</translation>
    </message>
</context>
<context>
    <name>FeedbackDialog</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background:#3273c2 url(:/img/about.png) no-repeat;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background:#ffffff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>JSCallQT</name>
    <message>
        <source>匿名</source>
        <translation>Anonymous</translation>
    </message>
</context>
<context>
    <name>LoginBar</name>
    <message>
        <source>欢迎您 %1</source>
        <translation>Welcome, %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>软件中心</source>
        <translation>Software Center</translation>
    </message>
    <message>
        <source>background-color:#fff;padding:0;margin:0;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件宝库</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>:/img/m01.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件升级</source>
        <translation>Upgrades</translation>
    </message>
    <message>
        <source>:/img/m02.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件卸载</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>:/img/m03.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>border-image: url(:/img/pop.png) ;background-color:rgba(0,0,0,0); color: #fff;height:16px;font-weight: bold;padding: 0 4px;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>background-image: url(:/img/search_bg.png);background-repeat:no-repeat;border:none;padding-left:36px;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>|</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color:#aaa;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>color:#aaa;background-color:transparent;border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>欢迎您！</source>
        <translation>Welcome!</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>background-image: url(:/img/about_logo.png);background-repeat:no-repeat;border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>about:blank</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProgressLine</name>
    <message>
        <source>任务管理</source>
        <translation>Tasks</translation>
    </message>
    <message>
        <source>1款软件正在下载：%1% 速度：%2</source>
        <translation>Downloading 1 package: %1% at %2</translation>
    </message>
</context>
<context>
    <name>QMyEdit</name>
    <message>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>粘贴(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>剪切(&amp;X)</source>
        <translation>Cu&amp;t</translation>
    </message>
</context>
<context>
    <name>QPopButton</name>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>更新日志</source>
        <translation>Change log</translation>
    </message>
    <message>
        <source>反馈建议</source>
        <translation>Feedback</translation>
    </message>
</context>
<context>
    <name>RepairState</name>
    <message>
        <source>修复后无法检查软件包系统</source>
        <translation>The package system could not be checked after the repair</translation>
    </message>
    <message>
        <source>有软件包没有安装或配置完成（上次的软件包操作被中断）：%1</source>
        <translation>Some packages were not completely installed or configured (the last package operation was interrupted): %1</translation>
    </message>
    <message>
        <source>修复后仍有未完成的软件包</source>
        <translation>Some packages are still unfinished after the repair</translation>
    </message>
    <message>
        <source>修复没有完成</source>
        <translation>The repair did not finish</translation>
    </message>
    <message>
        <source>软件包系统需要修复</source>
        <translation>The package system needs repair</translation>
    </message>
</context>
<context>
    <name>RepoSourceList</name>
    <message>
        <source>网络源    </source>
        <translation>Network    </translation>
    </message>
    <message>
        <source>换行符</source>
        <translation>line break</translation>
    </message>
    <message>
        <source>制表符</source>
        <translation>tab</translation>
    </message>
    <message>
        <source>控制字符 U+%1</source>
        <translation>control character U+%1</translation>
    </message>
    <message>
        <source>此介质的卷标含有软件源无法使用的字符：%1</source>
        <translation>The label of this medium holds a character a software source cannot use: %1</translation>
    </message>
    <message>
        <source>另一位用户的介质（%1）</source>
        <translation>Another user&apos;s medium (%1)</translation>
    </message>
    <message>
        <source>未连接的介质（%1）</source>
        <translation>Medium not connected (%1)</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>软件中心</source>
        <translation>Software Center</translation>
    </message>
    <message>
        <source>软件中心无法使用您的数据文件夹：
%1

%2

请检查该文件夹的权限和磁盘空间后重新启动软件中心。</source>
        <translation>The software center cannot use your data folder:
%1

%2

Please check the folder&apos;s permissions and the free disk space, then start the software center again.</translation>
    </message>
</context>
<context>
    <name>StatusDisplay</name>
    <message>
        <source>当前版本：</source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>断网</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>查看任务详情</source>
        <translation>Show the tasks</translation>
    </message>
    <message>
        <source>任务管理</source>
        <translation>Tasks</translation>
    </message>
    <message>
        <source>进行中的任务</source>
        <translation>Tasks running</translation>
    </message>
    <message>
        <source>联网</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>本地源</source>
        <translation>Local repository</translation>
    </message>
</context>
<context>
    <name>TaskInfo</name>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
</context>
<context>
    <name>TaskRecordMaker</name>
    <message>
        <source>软件包名称无效：%1</source>
        <translation>Invalid package name: %1</translation>
    </message>
    <message>
        <source>修复软件包系统</source>
        <translation>Repair the package system</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>最小化(&amp;M)</source>
        <translation>&amp;Minimize</translation>
    </message>
    <message>
        <source>显示(&amp;V)</source>
        <translation>Sho&amp;w</translation>
    </message>
    <message>
        <source>退出(&amp;Q)</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>存在可升级软件</source>
        <translation>Upgrades are available</translation>
    </message>
    <message>
        <source>软件中心</source>
        <translation>Software Center</translation>
    </message>
</context>
<context>
    <name>UserSettings</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QDialog#UserSettings{background-image: url(:/img/setting_bg.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>background-image: url(:/img/setting_update.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件升级提醒</source>
        <translation>Upgrade reminders</translation>
    </message>
    <message>
        <source>background-image: url(:/img/checkbox.png);background-position: left top;border:flat;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当有新版本时，自动更新</source>
        <translation>Update by itself when there is a new version</translation>
    </message>
    <message>
        <source>已开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>background-image: url(:/img/setting_other.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>其他设置</source>
        <translation>Other settings</translation>
    </message>
    <message>
        <source>软件安装后，在桌面添加快捷方式</source>
        <translation>Put a shortcut on the desktop after an install</translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>WindowGeometry</name>
    <message>
        <source>最大化</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Restore</translation>
    </message>
</context>
<context>
    <name>WorkerNote</name>
    <message>
        <source>正在等待其他软件管理程序（%1）结束…</source>
        <translation>Waiting for another package manager (%1) to finish…</translation>
    </message>
    <message>
        <source>磁盘空间不足：需要 %1，可用 %2</source>
        <translation>Not enough disk space: %1 needed, %2 free</translation>
    </message>
    <message>
        <source>软件包的安装脚本出错：%1</source>
        <translation>A package&apos;s installation script failed: %1</translation>
    </message>
    <message>
        <source>修复没有全部完成，dpkg 仍然报告：%1</source>
        <translation>The repair did not finish everything; dpkg still reports: %1</translation>
    </message>
    <message>
        <source>下载失败：网络连接中断或软件源无法访问，请检查网络后重试</source>
        <translation>The download failed: the network connection broke or the repository cannot be reached. Check the network and try again</translation>
    </message>
    <message>
        <source>需要先修复软件包系统</source>
        <translation>The package system must be repaired first</translation>
    </message>
    <message>
        <source>需要先修复软件包系统：%1</source>
        <translation>The package system must be repaired first: %1</translation>
    </message>
</context>
<context>
    <name>WorkerReportHandler</name>
    <message>
        <source>软件源更新完成</source>
        <translation>Repositories updated</translation>
    </message>
</context>
<context>
    <name>aboutDialog</name>
    <message>
        <source>软件中心-关于</source>
        <translation>About the Software Center</translation>
    </message>
    <message>
        <source>QDialog#aboutDialog{background-image: url(:/img/about.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>主程序版本：</source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>1.5.6i</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-color: rgba(255, 255, 255, 0);
  background-image: url(:/img/pix.png);
  color: #aaf;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[更新至新版本]</source>
        <translation>[Update to the new version]</translation>
    </message>
    <message>
        <source>发现新版本，可点击“更新至新版本&quot;进行更新</source>
        <translation>A new version is available: click “Update to the new version&quot; to update</translation>
    </message>
    <message>
        <source>版权所有 © 软件中心开发者</source>
        <translation>Copyright © the Software Center developers</translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>[更新至新版本%1]</source>
        <translation>[Update to the new version %1]</translation>
    </message>
</context>
<context>
    <name>aptTaskDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>updateLogDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QDialog#updateLogDialog{background-image: url(:/img/about.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>warningDialog</name>
    <message>
        <source>软件中心</source>
        <translation>Software Center</translation>
    </message>
    <message>
        <source>background-color: rgb(246, 246, 246);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/close.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件中心正有任务在下载</source>
        <translation>The software center is downloading</translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>继续(9)</source>
        <translation>No (9)</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>软件中心有%1任务在进行,是否退出？</source>
        <translation>The software center has %1 tasks running. Quit anyway?</translation>
    </message>
    <message>
        <source>继续(%1)</source>
        <translation>No (%1)</translation>
    </message>
</context>
</TS>
