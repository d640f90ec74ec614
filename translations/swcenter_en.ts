<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>APTTaskManager</name>
    <message>
        <source>软件任务进程意外退出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件包名称无效：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修复软件包系统</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件源更新完成</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AptWorkerLink</name>
    <message>
        <source>无法接收软件任务的进度：本机端口 %1 已被其他程序占用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法启动软件任务进程</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法把任务交给软件任务进程</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JSCallQT</name>
    <message>
        <source>匿名</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>软件中心</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-color:#fff;padding:0;margin:0;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件宝库</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:/img/m01.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件升级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:/img/m02.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件卸载</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最大化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最小化</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>color:#aaa;background-color:transparent;border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>注册</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>欢迎您！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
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
    <name>RepairState</name>
    <message>
        <source>修复后无法检查软件包系统</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有软件包没有安装或配置完成（上次的软件包操作被中断）：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修复后仍有未完成的软件包</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修复没有完成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件包系统需要修复</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RepoSourceList</name>
    <message>
        <source>网络源    </source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/setting_update.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件升级提醒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/checkbox.png);background-position: left top;border:flat;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当有新版本时，自动更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已开启</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/setting_other.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>其他设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件安装后，在桌面添加快捷方式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WorkerNote</name>
    <message>
        <source>正在等待其他软件管理程序（%1）结束…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>磁盘空间不足：需要 %1，可用 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件包的安装脚本出错：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修复没有全部完成，dpkg 仍然报告：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下载失败：网络连接中断或软件源无法访问，请检查网络后重试</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>aboutDialog</name>
    <message>
        <source>软件中心-关于</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>主程序版本：</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发现新版本，可点击“更新至新版本&quot;进行更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版权所有 © 软件中心开发者</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background-image: url(:/img/btn_c.png);border:none;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>继续(9)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
