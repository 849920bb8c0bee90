<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!--
  English "Localizable" table: the key of every user-visible text is its Simplified Chinese
  wording; a key missing here is shown in Chinese, so every key the code uses needs an entry.
  How to add a key: add a <message> to the "Localizable" context below, in the group it belongs to.
  <source> is the key, the Simplified Chinese text exactly as the code writes it (same punctuation,
  full-width marks included); <translation> is the text to show. Write & < > as &amp; &lt; &gt;.
  Keep the placeholders of formatted keys ("%d", "%@", "%2$@", "%%"...) in the translation.
  Add the key to both tables (Localizable_en.ts and Localizable_zh_Hans.ts). The build compiles
  the tables with lrelease; never run lupdate on them, the code does not use tr().
-->
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <!-- Updates -->
    <message>
        <source>这份 Tarvex 的安装方式不支持自动更新。</source>
        <translation>This copy of Tarvex is not installed in a way that lets it update itself.</translation>
    </message>
    <message>
        <source>无法写入 Tarvex 的安装文件夹。</source>
        <translation>Tarvex cannot write to its installation folder.</translation>
    </message>
    <message>
        <source>此版本的更新设置无效。</source>
        <translation>The update settings of this build are not valid.</translation>
    </message>
    <message>
        <source>无法连接更新服务器，请稍后再试。</source>
        <translation>Could not reach the update server. Try again later.</translation>
    </message>
    <message>
        <source>无法读取更新信息。</source>
        <translation>The update information could not be read.</translation>
    </message>
    <message>
        <source>Tarvex 已是最新版本。</source>
        <translation>Tarvex is up to date.</translation>
    </message>
    <message>
        <source>无法下载更新，请稍后再试。</source>
        <translation>The update could not be downloaded. Try again later.</translation>
    </message>
    <message>
        <source>下载的更新未通过签名验证，已被删除。</source>
        <translation>The downloaded update failed its signature check and was deleted.</translation>
    </message>
    <message>
        <source>下载的更新已损坏或不安全，未被安装。</source>
        <translation>The downloaded update is damaged or unsafe and was not installed.</translation>
    </message>
    <message>
        <source>下载的更新与所提供的版本不符，未被安装。</source>
        <translation>The downloaded update is not the version that was offered and was not installed.</translation>
    </message>
    <message>
        <source>无法安装更新。</source>
        <translation>The update could not be installed.</translation>
    </message>
    <message>
        <source>新版本未能启动，已继续使用原来的版本。</source>
        <translation>The new version did not start, so the previous version was kept.</translation>
    </message>
    <message>
        <source>yyyy年M月d日 AP h:mm</source>
        <translation>MMM d, yyyy, h:mm AP</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>Software Update</translation>
    </message>
    <message>
        <source>更新尚未开放</source>
        <translation>Updates Not Available</translation>
    </message>
    <message>
        <source>自动检查新版本</source>
        <translation>Check for New Versions Automatically</translation>
    </message>
    <message>
        <source>正在检查…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>发现新版本 %@</source>
        <translation>New version %@</translation>
    </message>
    <message>
        <source>正在下载…</source>
        <translation>Downloading…</translation>
    </message>
    <message>
        <source>正在验证和准备更新…</source>
        <translation>Verifying and Preparing Update…</translation>
    </message>
    <message>
        <source>更新已准备好</source>
        <translation>Update Ready</translation>
    </message>
    <message>
        <source>正在安装并重新打开…</source>
        <translation>Installing and Relaunching…</translation>
    </message>
    <message>
        <source>检查结果</source>
        <translation>Update Result</translation>
    </message>
    <message>
        <source>允许 Tarvex 在启动时及每天检查新版本？下载与安装都由你确认。</source>
        <translation>Allow Tarvex to check for updates at launch and daily? You choose when to download and install.</translation>
    </message>
    <message>
        <source>课堂和保存完成后即可安装。</source>
        <translation>Installation is available after the lesson and saving finish.</translation>
    </message>
    <message>
        <source>自动更新尚未开放。请保留当前安装，等待发行验收完成。</source>
        <translation>Automatic updates are not available yet. Keep this installation until release validation is complete.</translation>
    </message>
    <message>
        <source>官网下载</source>
        <translation>Website Downloads</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>暂不开启</source>
        <translation>Not Now</translation>
    </message>
    <message>
        <source>开启自动检查</source>
        <translation>Enable Automatic Checks</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>查看版本说明</source>
        <translation>View Release Information</translation>
    </message>
    <message>
        <source>下载更新</source>
        <translation>Download Update</translation>
    </message>
    <message>
        <source>取消安装</source>
        <translation>Cancel Installation</translation>
    </message>
    <message>
        <source>安装并重新打开</source>
        <translation>Install and Relaunch</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Current Version</translation>
    </message>
    <message>
        <source>自动检查更新</source>
        <translation>Check for Updates Automatically</translation>
    </message>
    <message>
        <source>上次检查</source>
        <translation>Last Checked</translation>
    </message>
    <message>
        <source>有新版本</source>
        <translation>Update Available</translation>
    </message>
    <message>
        <source>下载和安装需要你确认</source>
        <translation>You choose when to download and install</translation>
    </message>
    <message>
        <source>等待发行验收</source>
        <translation>Awaiting Release Validation</translation>
    </message>
    <message>
        <source>检查更新…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>有新版本…</source>
        <translation>Update Available…</translation>
    </message>
    <message>
        <source>安装已完成。</source>
        <translation>Installation finished.</translation>
    </message>
    <!-- Languages of a lesson -->
    <message>
        <source>英语</source>
        <translation>English</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>Simplified Chinese</translation>
    </message>
    <message>
        <source>法语</source>
        <translation>French</translation>
    </message>
    <message>
        <source>日语</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>西班牙语</source>
        <translation>Spanish</translation>
    </message>
    <!-- Lesson audio input -->
    <message>
        <source>系统声音</source>
        <translation>System Audio</translation>
    </message>
    <message>
        <source>所选设备不可用</source>
        <translation>Selected device unavailable</translation>
    </message>
    <message>
        <source>系统默认输入（不可用）</source>
        <translation>System default input (unavailable)</translation>
    </message>
    <message>
        <source>MacBook 麦克风（模拟）</source>
        <translation>Built-in microphone (simulated)</translation>
    </message>
    <message>
        <source>外接麦克风（模拟）</source>
        <translation>External microphone (simulated)</translation>
    </message>
    <!-- Lesson phases -->
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>正在上课</source>
        <translation>In class</translation>
    </message>
    <message>
        <source>正在暂停</source>
        <translation>Pausing</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>正在恢复</source>
        <translation>Resuming</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>字幕暂不可用</source>
        <translation>Captions unavailable</translation>
    </message>
    <message>
        <source>正在结束</source>
        <translation>Ending</translation>
    </message>
    <message>
        <source>文字保存失败</source>
        <translation>Couldn't save text</translation>
    </message>
    <message>
        <source>已结束</source>
        <translation>Ended</translation>
    </message>
    <!-- Caption stream notices -->
    <message>
        <source>字幕服务尚未接入。</source>
        <translation>No caption service is connected yet.</translation>
    </message>
    <message>
        <source>尚无此语言组合的模拟材料。可结束课堂，在设置中选择英语或法语 → 简体中文。</source>
        <translation>There's no simulated material for this language pair yet. End the lesson and choose English or French → Simplified Chinese in Settings.</translation>
    </message>
    <message>
        <source>模拟连接已中断。已有字幕仍可阅读，重试后继续本堂课堂。</source>
        <translation>The simulated connection was interrupted. Your captions are still here to read; retry to carry on with this lesson.</translation>
    </message>
    <message>
        <source>模拟字幕暂不可用。已有内容已保留，可以重试或结束课堂。</source>
        <translation>Simulated captions aren't available right now. Everything so far has been kept; you can retry or end the lesson.</translation>
    </message>
    <message>
        <source>音频权限不可用。请在系统设置中检查权限后恢复课堂。</source>
        <translation>Audio permission isn't available. Check the permission in your system settings, then resume the lesson.</translation>
    </message>
    <message>
        <source>所选音频输入已不可用。已有确认文字已保留。</source>
        <translation>The selected audio input is no longer available. Confirmed text has been kept.</translation>
    </message>
    <message>
        <source>连接已中断。已有确认文字已保留，请显式恢复课堂。</source>
        <translation>The connection was lost. Confirmed text has been kept; resume the lesson to continue.</translation>
    </message>
    <message>
        <source>上一条连接尚未确认结束，请等待后再恢复课堂。</source>
        <translation>The service hasn't yet confirmed that the previous connection has ended. Please wait before resuming the lesson.</translation>
    </message>
    <message>
        <source>实时字幕服务不可用。已有确认文字已保留。</source>
        <translation>The live caption service is unavailable. Confirmed text has been kept.</translation>
    </message>
    <message>
        <source>实时字幕尚不支持所选语言组合。</source>
        <translation>Live captions don't support the selected language pair yet.</translation>
    </message>
    <message>
        <source>连接收尾超时。已保留确认文字，部分最后译文可能缺失。</source>
        <translation>Closing the connection timed out. Confirmed text has been kept, but the last few translations may be missing.</translation>
    </message>
    <message>
        <source>课堂已中断。已保留确认文字，请显式恢复课堂。</source>
        <translation>The lesson was interrupted. Confirmed text has been kept; resume the lesson to continue.</translation>
    </message>
    <message>
        <source>本次测试连接已达到时限，音频已停止。已有文字保留，可恢复或结束课堂。</source>
        <translation>This test connection has reached its time limit and audio has stopped. Your text has been kept; you can resume or end the lesson.</translation>
    </message>
    <message>
        <source>本机音频已停止，服务器尚未确认。请重试状态查询。</source>
        <translation>Audio on this computer has stopped, but the server hasn't confirmed it yet. Please check the status again.</translation>
    </message>
    <message>
        <source>本条连接已达到时限或额度边界，音频已停止。请查看额度后显式恢复。</source>
        <translation>This connection has reached its time or allowance limit and audio has stopped. Check your allowance, then resume the lesson.</translation>
    </message>
    <message>
        <source>设备登录已失效，音频已停止。请重新登录。</source>
        <translation>This computer's sign-in is no longer valid and audio has stopped. Please sign in again.</translation>
    </message>
    <!-- Lesson start failures -->
    <message>
        <source>模拟权限被拒绝。请检查输入选择后重试；当前未请求系统权限。</source>
        <translation>Simulated permission was denied. Check your input choice and try again; no system permission was requested.</translation>
    </message>
    <message>
        <source>模拟输入设备不可用。请选择其他输入设备后重试。</source>
        <translation>The simulated input device is unavailable. Choose another input device and try again.</translation>
    </message>
    <message>
        <source>模拟可用额度不足，暂时无法开始课堂。此提示不代表真实账户额度。</source>
        <translation>The simulated allowance is too low to start a lesson. This doesn't reflect your real account allowance.</translation>
    </message>
    <message>
        <source>模拟课堂服务暂时不可用，请稍后重试。</source>
        <translation>The simulated classroom service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>没有所选音源的采集权限。请在系统设置中检查权限后重试。</source>
        <translation>Tarvex isn't allowed to capture the selected audio source. Check the permission in your system settings and try again.</translation>
    </message>
    <message>
        <source>所选音频输入不可用。请检查设备后重试。</source>
        <translation>The selected audio input is unavailable. Check the device and try again.</translation>
    </message>
    <message>
        <source>无法建立实时字幕连接。请检查网络后重试。</source>
        <translation>Couldn't connect to live captions. Check your network connection and try again.</translation>
    </message>
    <message>
        <source>上一条连接尚未确认结束，请等待后重试。</source>
        <translation>The service hasn't yet confirmed that the previous connection has ended. Please wait, then try again.</translation>
    </message>
    <message>
        <source>实时字幕服务暂不可用，请稍后重试。</source>
        <translation>The live caption service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>请先登录 Tarvex 账户，再开始课堂。</source>
        <translation>Sign in to your Tarvex account before starting a lesson.</translation>
    </message>
    <message>
        <source>当前账户尚未开通会员，暂时无法开始课堂。请开通会员后重试。</source>
        <translation>This account doesn't have a membership, so the lesson can't start. Get a membership, then try again.</translation>
    </message>
    <message>
        <source>本期可用额度不足，暂时无法开始课堂。请查看额度后重试。</source>
        <translation>There isn't enough allowance left in this period to start a lesson. Check your allowance and try again.</translation>
    </message>
    <message>
        <source>付款正在确认中，暂时无法开始课堂。请稍后重试。</source>
        <translation>Your payment is still being confirmed, so the lesson can't start yet. Please try again shortly.</translation>
    </message>
    <message>
        <source>账户的使用权限已被暂停，暂时无法开始课堂。请查看账户状态。</source>
        <translation>Your account's access has been suspended, so the lesson can't start. Check your account status.</translation>
    </message>
    <!-- Audio input failures -->
    <message>
        <source>麦克风权限未开启。请在系统设置中允许 Tarvex 使用麦克风。</source>
        <translation>Microphone access is turned off. Allow Tarvex to use the microphone in your system settings.</translation>
    </message>
    <message>
        <source>系统音频权限未开启。请在系统设置的屏幕与系统音频录制中允许 Tarvex。</source>
        <translation>System audio access is turned off. Allow Tarvex under screen and system audio recording in your system settings.</translation>
    </message>
    <message>
        <source>系统尚未开放音频采集。请检查权限；如系统提示，请退出并重新打开 Tarvex。</source>
        <translation>The system hasn't made audio capture available yet. Check the permission; if the system asks you to, quit and reopen Tarvex.</translation>
    </message>
    <message>
        <source>音频输入正在使用或收尾，请稍后重试。</source>
        <translation>The audio input is in use or still shutting down. Please try again shortly.</translation>
    </message>
    <message>
        <source>所选麦克风不可用。请连接设备或重新选择。</source>
        <translation>The selected microphone is unavailable. Connect it or choose another one.</translation>
    </message>
    <message>
        <source>输入设备已断开或默认输入已改变。测试已停止，请重新选择。</source>
        <translation>The input device was disconnected or the default input changed. The test has stopped; please choose an input again.</translation>
    </message>
    <message>
        <source>输入格式已改变。测试已停止，请重新测试。</source>
        <translation>The input format changed. The test has stopped; please run it again.</translation>
    </message>
    <message>
        <source>无法开始音频测试。请检查输入设备及系统权限后重试。</source>
        <translation>Couldn't start the audio test. Check the input device and system permissions, then try again.</translation>
    </message>
    <message>
        <source>无法处理当前音频格式。测试已停止，请重新测试。</source>
        <translation>The current audio format can't be processed. The test has stopped; please run it again.</translation>
    </message>
    <message>
        <source>Mac 即将睡眠，音频测试已停止。唤醒后请重新测试。</source>
        <translation>The computer is about to sleep, so the audio test has stopped. Run it again once it wakes.</translation>
    </message>
    <!-- Audio input status -->
    <message>
        <source>正在准备课堂音频…</source>
        <translation>Preparing lesson audio…</translation>
    </message>
    <message>
        <source>正在采集所选课堂音频。</source>
        <translation>Capturing the selected lesson audio.</translation>
    </message>
    <message>
        <source>正在停止课堂音频…</source>
        <translation>Stopping lesson audio…</translation>
    </message>
    <message>
        <source>点击测试以检查所选输入。</source>
        <translation>Click Test Input to check the selected input.</translation>
    </message>
    <message>
        <source>正在请求权限并准备输入…</source>
        <translation>Requesting permission and preparing the input…</translation>
    </message>
    <message>
        <source>已检测到声音。输入测试仅在本机处理音频。</source>
        <translation>Sound detected. The input test processes audio only on this computer.</translation>
    </message>
    <message>
        <source>暂未检测到声音。请讲话或播放声音。</source>
        <translation>No sound detected yet. Speak or play some sound.</translation>
    </message>
    <message>
        <source>正在停止测试…</source>
        <translation>Stopping the test…</translation>
    </message>
    <!-- Resume wait -->
    <message>
        <source>%d 秒后可再查询</source>
        <translation>Check again in %d s</translation>
    </message>
    <!-- Lesson record export -->
    <message>
        <source>上课时间</source>
        <translation>Lesson time</translation>
    </message>
    <message>
        <source>课堂时长</source>
        <translation>Lesson length</translation>
    </message>
    <message>
        <source>未正常结束 · 导出已保存的文字。</source>
        <translation>Did not end normally · Exporting the saved text.</translation>
    </message>
    <message>
        <source>已保存文字快照 · 课堂尚未结束。</source>
        <translation>Snapshot of the saved text · The lesson has not ended yet.</translation>
    </message>
    <message>
        <source>课堂记录</source>
        <translation>Lesson Record</translation>
    </message>
    <!-- Cloud records -->
    <message>
        <source>本机副本 · 云端已删除</source>
        <translation>Copy on this computer · Deleted in the cloud</translation>
    </message>
    <message>
        <source>已上传 · 可离线阅读</source>
        <translation>Uploaded · Readable offline</translation>
    </message>
    <message>
        <source>云端 · 尚未下载</source>
        <translation>In the cloud · Not downloaded yet</translation>
    </message>
    <message>
        <source>旧本机记录</source>
        <translation>Older record on this computer</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>On this computer</translation>
    </message>
    <message>
        <source>云端容量已满，本机文字仍然保留。</source>
        <translation>Cloud storage is full. The text on this computer is kept.</translation>
    </message>
    <message>
        <source>这份记录超过云端单份大小限制，本机文字仍然保留。</source>
        <translation>This record is larger than the cloud allows for a single record. The text on this computer is kept.</translation>
    </message>
    <message>
        <source>另一台设备修改了名称，请选择要保留的名称。</source>
        <translation>Another device changed the name. Choose the name to keep.</translation>
    </message>
    <message>
        <source>另一台设备刚修改过这份云端记录，请再删除一次。</source>
        <translation>Another device has just changed this cloud record. Delete it again to delete its latest version.</translation>
    </message>
    <message>
        <source>云端同步状态无法读取，已清除并重新开始同步。</source>
        <translation>The cloud sync state could not be read. It was cleared, and syncing starts afresh.</translation>
    </message>
    <message>
        <source>这份云端记录已删除，本机副本仍可阅读。</source>
        <translation>This cloud record was deleted. The copy on this computer can still be read.</translation>
    </message>
    <message>
        <source>云端已有不同的快照，请保留本机记录或作为新记录上传。</source>
        <translation>The cloud already holds a different version. Keep the record on this computer, or upload it as a new record.</translation>
    </message>
    <message>
        <source>请登录已验证账户后使用云端记录。</source>
        <translation>Sign in with a verified account to use cloud records.</translation>
    </message>
    <message>
        <source>原课程已失效，请重新选择课程或未分类。</source>
        <translation>The original course no longer exists. Choose another course, or Uncategorized.</translation>
    </message>
    <message>
        <source>操作过于频繁，请稍后重试。</source>
        <translation>Too many requests. Please try again in a moment.</translation>
    </message>
    <message>
        <source>云端记录暂未开放，本机记录仍可阅读。</source>
        <translation>Cloud records aren't available yet. Records on this computer can still be read.</translation>
    </message>
    <message>
        <source>暂时无法连接云端，已保存的本机文字仍可阅读。</source>
        <translation>The cloud can't be reached right now. Text saved on this computer can still be read.</translation>
    </message>
    <message>
        <source>网页共享音频</source>
        <translation>Shared browser tab audio</translation>
    </message>
    <!-- Stored records -->
    <message>
        <source>系统声音（模拟）</source>
        <translation>System audio (simulated)</translation>
    </message>
    <!-- Sign-in and the stored session -->
    <message>
        <source>无法连接账户服务。请检查网络后重试。</source>
        <translation>Couldn't reach the account service. Check your network and try again.</translation>
    </message>
    <message>
        <source>登录响应无法验证，请重新登录。</source>
        <translation>The sign-in response couldn't be verified. Please sign in again.</translation>
    </message>
    <message>
        <source>无法安全创建登录请求，请重试。</source>
        <translation>Couldn't create a secure sign-in request. Please try again.</translation>
    </message>
    <message>
        <source>无法读取钥匙串。请解锁钥匙串后重试。</source>
        <translation>Couldn't read the keyring. Unlock it and try again.</translation>
    </message>
    <message>
        <source>无法保存登录凭证，未保持登录。请检查钥匙串后重新登录。</source>
        <translation>Couldn't save the sign-in credentials, so you were not kept signed in. Check the keyring and sign in again.</translation>
    </message>
    <message>
        <source>无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。</source>
        <translation>Couldn't delete the credentials from the keyring. This computer has stopped using the account; revoke it on the website.</translation>
    </message>
    <message>
        <source>登录请求已过期，请重新登录。</source>
        <translation>The sign-in request has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>登录请求已取消。</source>
        <translation>The sign-in request was cancelled.</translation>
    </message>
    <message>
        <source>你的账号已在其他设备登录，此设备已退出。请重新登录。</source>
        <translation>Your account was signed in on another device, so this device has been signed out. Please sign in again.</translation>
    </message>
    <message>
        <source>请更新 Tarvex 后重新登录。</source>
        <translation>Please update Tarvex, then sign in again.</translation>
    </message>
    <message>
        <source>此 Mac 的登录已被撤销，请重新登录。</source>
        <translation>This computer's sign-in was revoked. Please sign in again.</translation>
    </message>
    <message>
        <source>登录已过期，请重新登录。</source>
        <translation>Your sign-in has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>登录请求过于频繁，请稍后重试。</source>
        <translation>Too many sign-in requests. Please try again later.</translation>
    </message>
    <message>
        <source>账户服务暂时不可用，请稍后重试。</source>
        <translation>The account service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。</source>
        <translation>The automatic restore could not be confirmed, and the old sign-in was revoked. Please sign in again in the browser.</translation>
    </message>
    <message>
        <source>服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。</source>
        <translation>The server has not yet confirmed the revocation. Try again, or revoke this computer in the website's device list.</translation>
    </message>
    <message>
        <source>尚未登录</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>正在打开浏览器…</source>
        <translation>Opening the browser…</translation>
    </message>
    <message>
        <source>等待浏览器确认</source>
        <translation>Waiting for the browser</translation>
    </message>
    <message>
        <source>正在完成登录…</source>
        <translation>Finishing sign-in…</translation>
    </message>
    <message>
        <source>正在激活此 Mac…</source>
        <translation>Activating this computer…</translation>
    </message>
    <message>
        <source>正在恢复登录…</source>
        <translation>Restoring sign-in…</translation>
    </message>
    <message>
        <source>已登录</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>账户服务暂时不可用</source>
        <translation>The account service is temporarily unavailable</translation>
    </message>
    <message>
        <source>登录已取消</source>
        <translation>Sign-in cancelled</translation>
    </message>
    <message>
        <source>登录请求已过期</source>
        <translation>The sign-in request has expired</translation>
    </message>
    <message>
        <source>设备登录已被撤销</source>
        <translation>This device's sign-in was revoked</translation>
    </message>
    <message>
        <source>无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销旧 Mac 登录。</source>
        <translation>Couldn't read the old credentials, and the server has not confirmed the revocation. Check the website and revoke this computer's old sign-in.</translation>
    </message>
    <message>
        <source>暂时无法获取登录客户端，请重试。</source>
        <translation>Couldn't load the signed-in clients. Please try again.</translation>
    </message>
    <message>
        <source>退出客户端失败，请重试。</source>
        <translation>Couldn't sign out the client. Please try again.</translation>
    </message>
    <message>
        <source>无法打开默认浏览器，请重试。</source>
        <translation>Couldn't open the default browser. Please try again.</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>试用中</source>
        <translation>On trial</translation>
    </message>
    <message>
        <source>待处理付款</source>
        <translation>Payment pending</translation>
    </message>
    <message>
        <source>付款待确认</source>
        <translation>Payment awaiting confirmation</translation>
    </message>
    <message>
        <source>状态待确认</source>
        <translation>Status awaiting confirmation</translation>
    </message>
    <message>
        <source>暂时无法获取会员信息</source>
        <translation>Membership information is temporarily unavailable</translation>
    </message>
    <message>
        <source>开发权益</source>
        <translation>Developer access</translation>
    </message>
    <message>
        <source>体验权益</source>
        <translation>Trial access</translation>
    </message>
    <message>
        <source>会员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>Pro 测试权益</source>
        <translation>Pro test access</translation>
    </message>
    <message>
        <source>未开通会员</source>
        <translation>No membership</translation>
    </message>
    <message>
        <source>暂时无法获取额度</source>
        <translation>Allowance temporarily unavailable</translation>
    </message>
    <message>
        <source>暂无可用权益</source>
        <translation>No access available</translation>
    </message>
    <message>
        <source>剩余 %@ 小时</source>
        <translation>%@ hours left</translation>
    </message>
    <message>
        <source>Tarvex 账户</source>
        <translation>Tarvex Account</translation>
    </message>
    <message>
        <source>登录后查看额度</source>
        <translation>Sign in to see your allowance</translation>
    </message>
    <message>
        <source>无法打开默认浏览器。请重试打开，或取消登录。</source>
        <translation>The default browser could not be opened. Try opening it again, or cancel the sign-in.</translation>
    </message>
    <message>
        <source>此登录回跳已失效。请从 App 重新发起登录。</source>
        <translation>This sign-in link is no longer valid. Start the sign-in again from the app.</translation>
    </message>
    <message>
        <source>会员信息暂时不可用，请重试。</source>
        <translation>Membership details are temporarily unavailable. Please try again.</translation>
    </message>
    <message>
        <source>登录结果无法确认，已尝试撤销。请重新登录。</source>
        <translation>The sign-in could not be confirmed and has been withdrawn. Please sign in again.</translation>
    </message>
    <!-- Course directory -->
    <message>
        <source>未分类</source>
        <translation>Uncategorized</translation>
    </message>
    <message>
        <source>课程目录暂不可用</source>
        <translation>Course list unavailable</translation>
    </message>
    <message>
        <source>课程目录刷新失败，可使用缓存或未分类继续。</source>
        <translation>Couldn't refresh the course list. You can continue with the saved list or Uncategorized.</translation>
    </message>
    <message>
        <source>查词</source>
        <translation>Look Up</translation>
    </message>
    <message>
        <source>系统查词（⇧⌘D）</source>
        <translation>Look up a word (Ctrl+Shift+D)</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>Looking up…</translation>
    </message>
    <message>
        <source>词典中没有“%@”的释义。</source>
        <translation>The dictionary has no entry for “%@”.</translation>
    </message>
    <message>
        <source>无法连接本地词典服务。</source>
        <translation>The local dictionary server is not available.</translation>
    </message>
    <message>
        <source>课堂状态：%@</source>
        <translation>Lesson status: %@</translation>
    </message>
    <!-- Floating caption panel -->
    <message>
        <source>悬浮字幕</source>
        <translation>Floating Captions</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>结束课堂并完成文字保存</source>
        <translation>End the lesson and finish saving its text</translation>
    </message>
    <message>
        <source>隐藏字幕</source>
        <translation>Hide Captions</translation>
    </message>
    <message>
        <source>隐藏字幕，课堂继续</source>
        <translation>Hide captions; the lesson goes on</translation>
    </message>
    <message>
        <source>打开主窗口</source>
        <translation>Open Main Window</translation>
    </message>
    <message>
        <source>回到最新</source>
        <translation>Back to Latest</translation>
    </message>
    <message>
        <source>阅读已固定</source>
        <translation>Reading is paused here</translation>
    </message>
    <message>
        <source>暂无字幕。</source>
        <translation>No captions yet.</translation>
    </message>
    <message>
        <source>等待语音字幕…</source>
        <translation>Waiting for speech captions…</translation>
    </message>
    <message>
        <source>等待模拟字幕…</source>
        <translation>Waiting for simulated captions…</translation>
    </message>
    <message>
        <source>未提供译文</source>
        <translation>No translation provided</translation>
    </message>
    <message>
        <source>翻译中…</source>
        <translation>Translating…</translation>
    </message>
    <message>
        <source>调整字幕窗口大小</source>
        <translation>Resize Caption Window</translation>
    </message>
    <message>
        <source>拖动调整大小；聚焦后可使用方向键</source>
        <translation>Drag to resize; when focused, use the arrow keys</translation>
    </message>
    <!-- Classroom screen -->
    <message>
        <source>实时双语课堂</source>
        <translation>Live Bilingual Classroom</translation>
    </message>
    <message>
        <source>正在本机保存已确认文字 · 不保存音频。</source>
        <translation>Saving confirmed text on this computer · No audio is saved.</translation>
    </message>
    <message>
        <source>本堂不保存文字 · 结束后清除当前文本。</source>
        <translation>Text is not saved for this lesson · The current text is cleared when it ends.</translation>
    </message>
    <message>
        <source>本堂用量待核对；运行时长仅供显示。</source>
        <translation>Usage for this lesson is not verified yet; the running time is for display only.</translation>
    </message>
    <message>
        <source>本堂已核对用量 %@</source>
        <translation>Verified usage for this lesson: %@</translation>
    </message>
    <message>
        <source>运行时长 %@，仅供显示</source>
        <translation>Running time %@, for display only</translation>
    </message>
    <message>
        <source>暂停或恢复本堂课堂（⇧⌘P）</source>
        <translation>Pause or resume this lesson (Ctrl+Shift+P)</translation>
    </message>
    <message>
        <source>显示悬浮字幕</source>
        <translation>Show Floating Captions</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>刷新课堂状态</source>
        <translation>Refresh Lesson Status</translation>
    </message>
    <message>
        <source>文字未能保存，当前内容仍保留在内存中。请重试保存。</source>
        <translation>The text could not be saved; the current content is still kept in memory. Please try saving again.</translation>
    </message>
    <message>
        <source>重试保存</source>
        <translation>Retry Saving</translation>
    </message>
    <message>
        <source>课堂已暂停，连接暂未允许恢复。请稍后再试。</source>
        <translation>The lesson is paused, and the connection does not allow resuming yet. Please try again later.</translation>
    </message>
    <message>
        <source>连接已停止，暂未允许恢复。请稍后再试。</source>
        <translation>The connection has stopped, and resuming is not allowed yet. Please try again later.</translation>
    </message>
    <message>
        <source>可以重新查询并尝试恢复课堂。</source>
        <translation>You can check again and try to resume the lesson.</translation>
    </message>
    <message>
        <source>本机已暂停，连接仍待确认。%d 秒后可再查询。</source>
        <translation>Paused on this computer; the connection is still to be confirmed. You can check again in %d s.</translation>
    </message>
    <message>
        <source>本机已停止，连接仍待确认。%d 秒后可再查询。</source>
        <translation>Stopped on this computer; the connection is still to be confirmed. You can check again in %d s.</translation>
    </message>
    <message>
        <source>原文修订中</source>
        <translation>Source being revised</translation>
    </message>
    <message>
        <source>原文已确认 · 译文待确认</source>
        <translation>Source confirmed · Translation pending</translation>
    </message>
    <message>
        <source>阅读已固定 · 课堂继续</source>
        <translation>Reading pinned · The lesson continues</translation>
    </message>
    <message>
        <source>正在阅读较早内容</source>
        <translation>Reading earlier text</translation>
    </message>
    <!-- Lesson screens -->
    <message>
        <source>开始课堂</source>
        <translation>Start Lesson</translation>
    </message>
    <message>
        <source>把课堂里的每句话，读得更清楚。</source>
        <translation>Read every sentence of the lesson more clearly.</translation>
    </message>
    <message>
        <source>课堂配置</source>
        <translation>Lesson Setup</translation>
    </message>
    <message>
        <source>修改设置</source>
        <translation>Change Settings</translation>
    </message>
    <message>
        <source>音频输入</source>
        <translation>Audio Input</translation>
    </message>
    <message>
        <source>课程</source>
        <translation>Course</translation>
    </message>
    <message>
        <source>保存本次文字记录</source>
        <translation>Save This Lesson's Transcript</translation>
    </message>
    <message>
        <source>在这台 Mac 保留原文、译文和时间戳。</source>
        <translation>Keeps the original text, translation and timestamps on this computer.</translation>
    </message>
    <message>
        <source>不保存音频。每堂默认开启，可在开始前关闭。</source>
        <translation>Audio is never saved. On by default for every lesson; you can turn it off before starting.</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>重试开始课堂</source>
        <translation>Retry Starting Lesson</translation>
    </message>
    <message>
        <source>开始真实双语课堂</source>
        <translation>Start a live bilingual lesson</translation>
    </message>
    <message>
        <source>启动失败：%@</source>
        <translation>Start failed: %@</translation>
    </message>
    <message>
        <source>单次连接最长 2 小时 · 使用当前账户的会员额度。</source>
        <translation>Each connection lasts up to 2 hours · Uses this account's membership allowance.</translation>
    </message>
    <message>
        <source>取消连接</source>
        <translation>Cancel Connecting</translation>
    </message>
    <message>
        <source>刷新状态</source>
        <translation>Refresh Status</translation>
    </message>
    <message>
        <source>账户有其他课堂尚未确认结束，请等待后重试。</source>
        <translation>Another lesson on this account has not been confirmed as ended. Please wait and try again.</translation>
    </message>
    <message>
        <source>已找到本设备的上堂状态。点击开始可继续；不会自动采集音频。</source>
        <translation>Found the previous lesson of this computer. Start to continue it; audio is not captured automatically.</translation>
    </message>
    <message>
        <source>结束上堂课堂</source>
        <translation>End Previous Lesson</translation>
    </message>
    <message>
        <source>原课程 · 请重新选择</source>
        <translation>Previous course · Please choose again</translation>
    </message>
    <message>
        <source>正在使用缓存课程目录</source>
        <translation>Using the cached course list</translation>
    </message>
    <message>
        <source>刷新课程</source>
        <translation>Refresh Courses</translation>
    </message>
    <message>
        <source>去网页管理课程</source>
        <translation>Manage Courses on the Web</translation>
    </message>
    <message>
        <source>系统默认</source>
        <translation>System Default</translation>
    </message>
    <message>
        <source>没有可用麦克风</source>
        <translation>No microphone available</translation>
    </message>
    <message>
        <source>正在切换…</source>
        <translation>Switching…</translation>
    </message>
    <message>
        <source>切换课堂音源，无需结束课堂</source>
        <translation>Switch the audio source without ending the lesson</translation>
    </message>
    <message>
        <source>课堂音源</source>
        <translation>Lesson Audio Source</translation>
    </message>
    <message>
        <source>收听对麦克风说的话</source>
        <translation>Listens to speech through your microphone</translation>
    </message>
    <message>
        <source>采集电脑播放的声音</source>
        <translation>Captures what this computer plays</translation>
    </message>
    <!-- Account screen -->
    <message>
        <source>账户</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>管理账户、会员与登录设备。</source>
        <translation>Manage your account, membership and signed-in devices.</translation>
    </message>
    <message>
        <source>正在更新账户信息…</source>
        <translation>Updating account information…</translation>
    </message>
    <message>
        <source>登录 Tarvex</source>
        <translation>Sign in to Tarvex</translation>
    </message>
    <message>
        <source>在浏览器中确认账号后，即可回到 Tarvex。</source>
        <translation>Confirm your account in the browser, then come back to Tarvex.</translation>
    </message>
    <message>
        <source>正在安全连接你的账户。</source>
        <translation>Connecting securely to your account.</translation>
    </message>
    <message>
        <source>在此 Mac 查看你的会员与额度。</source>
        <translation>See your membership and allowance on this computer.</translation>
    </message>
    <message>
        <source>最多登录两个客户端，新登录会退出最早登录的客户端。</source>
        <translation>Up to two clients can be signed in; a new sign-in signs out the earliest one.</translation>
    </message>
    <message>
        <source>在浏览器中登录</source>
        <translation>Sign In with Browser</translation>
    </message>
    <message>
        <source>重新打开浏览器</source>
        <translation>Open Browser Again</translation>
    </message>
    <message>
        <source>取消登录</source>
        <translation>Cancel Sign-In</translation>
    </message>
    <message>
        <source>刷新账户</source>
        <translation>Refresh Account</translation>
    </message>
    <message>
        <source>重试获取账户</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>管理会员</source>
        <translation>Manage Membership</translation>
    </message>
    <message>
        <source>退出此 Mac</source>
        <translation>Sign Out This Computer</translation>
    </message>
    <message>
        <source>会员管理会在网站打开，请确认浏览器中的账号。</source>
        <translation>Membership is managed on the website. Check which account the browser is signed in to.</translation>
    </message>
    <message>
        <source>重试清理登录</source>
        <translation>Retry Sign-Out Cleanup</translation>
    </message>
    <message>
        <source>查看网站设备</source>
        <translation>View Devices on Website</translation>
    </message>
    <message>
        <source>本机文字记录保留在此 Mac，不会因登录或退出自动同步。</source>
        <translation>Lesson text stays on this computer and is not synced automatically when you sign in or out.</translation>
    </message>
    <message>
        <source>退出此 Mac？</source>
        <translation>Sign out this computer?</translation>
    </message>
    <message>
        <source>这会清除本机登录并尝试撤销此设备会话。浏览器登录和本机文字记录保留。</source>
        <translation>This removes the sign-in from this computer and tries to revoke its session. Your browser sign-in and the lesson text on this computer are kept.</translation>
    </message>
    <message>
        <source>会员与额度</source>
        <translation>Membership and Allowance</translation>
    </message>
    <message>
        <source>沙盒权益，仅供测试。</source>
        <translation>Sandbox access, for testing only.</translation>
    </message>
    <message>
        <source>当前权益暂不可用于新课堂，请在网站查看详情。</source>
        <translation>Your current access can't be used for new lessons. See the website for details.</translation>
    </message>
    <message>
        <source>当前额度有效至 %@</source>
        <translation>Current allowance valid until %@</translation>
    </message>
    <message>
        <source>当前订阅将在本期结束后取消。</source>
        <translation>Your subscription will be cancelled at the end of this period.</translation>
    </message>
    <message>
        <source>已登录 %d / %d</source>
        <translation>%d of %d signed in</translation>
    </message>
    <message>
        <source>查看登录客户端</source>
        <translation>Show Signed-In Clients</translation>
    </message>
    <message>
        <source>最多登录两个客户端，新登录会退出最早登录的客户端。此 Mac 与同电脑浏览器分别计数。</source>
        <translation>Up to two clients can be signed in; a new sign-in signs out the earliest one. This computer and a browser on it count separately.</translation>
    </message>
    <message>
        <source>浏览器</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>当前客户端</source>
        <translation>This Client</translation>
    </message>
    <message>
        <source>登录于 %@</source>
        <translation>Signed in %@</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>退出客户端</source>
        <translation>Sign Out Client</translation>
    </message>
    <message>
        <source>退出此客户端？</source>
        <translation>Sign out this client?</translation>
    </message>
    <!-- Settings screen -->
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>让字幕适合你的阅读习惯。</source>
        <translation>Make captions fit the way you read.</translation>
    </message>
    <message>
        <source>字幕阅读</source>
        <translation>Caption Reading</translation>
    </message>
    <message>
        <source>显示内容</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>双语</source>
        <translation>Both</translation>
    </message>
    <message>
        <source>原文</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>译文</source>
        <translation>Translation</translation>
    </message>
    <message>
        <source>原文字号</source>
        <translation>Original Size</translation>
    </message>
    <message>
        <source>译文字号</source>
        <translation>Translation Size</translation>
    </message>
    <message>
        <source>%d pt</source>
        <translation>%d pt</translation>
    </message>
    <message>
        <source>背景透明度</source>
        <translation>Transparency</translation>
    </message>
    <message>
        <source>仅调整悬浮背景，文字始终清晰。桌面开启高对比度时使用稳定背景。</source>
        <translation>Only the floating background changes; the text always stays clear. When the desktop's high-contrast setting is on, a solid background is used.</translation>
    </message>
    <message>
        <source>界面</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>浅色</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>深色</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Interface Language</translation>
    </message>
    <message>
        <source>立即应用，与课堂原文和字幕语言无关。</source>
        <translation>Applies at once; it does not change a lesson's spoken or caption language.</translation>
    </message>
    <message>
        <source>选择会保留在本机。开始课堂才会将所选音频发送至字幕服务，不保存音频。</source>
        <translation>Your choices stay on this computer. Audio is sent to the caption service only once a lesson starts, and it is never saved.</translation>
    </message>
    <message>
        <source>阅读预览</source>
        <translation>Reading Preview</translation>
    </message>
    <message>
        <source>示例</source>
        <translation>Sample</translation>
    </message>
    <message>
        <source>调整设置，预览会立即更新。示例不会开始课堂。</source>
        <translation>The preview follows your settings at once. The sample does not start a lesson.</translation>
    </message>
    <message>
        <source>下一堂课堂</source>
        <translation>Next Lesson</translation>
    </message>
    <message>
        <source>课堂进行中。请结束课堂后修改音频和字幕设置。</source>
        <translation>A lesson is under way. End it to change the audio and caption settings.</translation>
    </message>
    <message>
        <source>音频来源</source>
        <translation>Audio Source</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>系统音频</source>
        <translation>System Audio</translation>
    </message>
    <message>
        <source>系统音频需要屏幕与系统音频录制权限。仅处理声音，不保存或传输屏幕画面。</source>
        <translation>System audio records what this computer plays, through its sound server. No permission is needed; only the sound is processed, and nothing else is recorded.</translation>
    </message>
    <message>
        <source>输入设备</source>
        <translation>Input Device</translation>
    </message>
    <message>
        <source>系统默认输入：%@</source>
        <translation>System default input: %@</translation>
    </message>
    <message>
        <source>原文语言</source>
        <translation>Spoken Language</translation>
    </message>
    <message>
        <source>字幕语言</source>
        <translation>Caption Language</translation>
    </message>
    <message>
        <source>测试输入</source>
        <translation>Test Input</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop Test</translation>
    </message>
    <message>
        <source>输入音量</source>
        <translation>Input Level</translation>
    </message>
    <message>
        <source>峰值 %d%%</source>
        <translation>Peak %d%%</translation>
    </message>
    <message>
        <source>重新检查</source>
        <translation>Check Again</translation>
    </message>
    <message>
        <source>打开系统设置</source>
        <translation>Open System Settings</translation>
    </message>
    <message>
        <source>无法读取输入设备。请重新检查。</source>
        <translation>The input devices could not be read. Check again.</translation>
    </message>
    <message>
        <source>未找到可用麦克风。请连接输入设备。</source>
        <translation>No microphone was found. Connect an input device.</translation>
    </message>
    <message>
        <source>输入测试仅在本机处理音频，并在 60 秒后自动停止；开始课堂才会连接字幕服务。</source>
        <translation>The input test processes audio only on this computer and stops by itself after 60 seconds; the caption service is contacted only when a lesson starts.</translation>
    </message>
    <!-- Records screen -->
    <message>
        <source>“%@”及其全部文字片段将从这台 Mac 删除，云端记录和其他设备不受影响。</source>
        <translation>“%@” and all of its text will be deleted from this computer. The cloud record and other devices are not affected.</translation>
    </message>
    <message>
        <source>上传到云端</source>
        <translation>Upload to Cloud</translation>
    </message>
    <message>
        <source>下载正文</source>
        <translation>Download Text</translation>
    </message>
    <message>
        <source>云端存储 · %@</source>
        <translation>Cloud storage · %@</translation>
    </message>
    <message>
        <source>云端记录操作</source>
        <translation>Cloud Record Actions</translation>
    </message>
    <message>
        <source>仅导出已保存的文字快照，在本机生成文件。</source>
        <translation>Only the saved text snapshot is exported; the file is made on this computer.</translation>
    </message>
    <message>
        <source>从云端删除</source>
        <translation>Delete from Cloud</translation>
    </message>
    <message>
        <source>从云端删除这堂记录？</source>
        <translation>Delete this lesson from the cloud?</translation>
    </message>
    <message>
        <source>作为新记录上传</source>
        <translation>Upload as New Record</translation>
    </message>
    <message>
        <source>保存名称</source>
        <translation>Save Name</translation>
    </message>
    <message>
        <source>保存本机副本</source>
        <translation>Save Local Copy</translation>
    </message>
    <message>
        <source>保留云端名称</source>
        <translation>Keep Cloud Name</translation>
    </message>
    <message>
        <source>修改记录名称</source>
        <translation>Rename Record</translation>
    </message>
    <message>
        <source>先保存在本机，所选文字可手动上传并跨设备阅读。</source>
        <translation>Saved on this computer first; upload chosen lessons to read them on your other devices.</translation>
    </message>
    <message>
        <source>删除本机副本</source>
        <translation>Delete Local Copy</translation>
    </message>
    <message>
        <source>删除本机副本？</source>
        <translation>Delete the local copy?</translation>
    </message>
    <message>
        <source>删除记录</source>
        <translation>Delete Record</translation>
    </message>
    <message>
        <source>刷新记录</source>
        <translation>Refresh Records</translation>
    </message>
    <message>
        <source>包含时间戳</source>
        <translation>Include Timestamps</translation>
    </message>
    <message>
        <source>原文与译文 · %@。点击上传即保存至云端，可在其他设备读取；不上传音频。</source>
        <translation>Original and translation · %@. Uploading saves them to the cloud to read on other devices; no audio is uploaded.</translation>
    </message>
    <message>
        <source>名称在另一台设备上已修改</source>
        <translation>The name was changed on another device</translation>
    </message>
    <message>
        <source>名称最多 200 个字符。</source>
        <translation>Names can be up to 200 characters.</translation>
    </message>
    <message>
        <source>复制全文</source>
        <translation>Copy All</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导出内容</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>导出课堂记录</source>
        <translation>Export Lesson Record</translation>
    </message>
    <message>
        <source>已取消导出，未保存文件。</source>
        <translation>Export cancelled; no file was saved.</translation>
    </message>
    <message>
        <source>开始课堂前开启保存，结束后就能在这里回看。</source>
        <translation>Turn on saving before a lesson starts, and read it here once it ends.</translation>
    </message>
    <message>
        <source>所有设备的云列表将移除此记录。这台 Mac 已保存的文字会保留为本机副本。</source>
        <translation>The record will be removed from the cloud list on all devices. The text saved on this computer stays as a local copy.</translation>
    </message>
    <message>
        <source>所选内容暂无已确认文字，请选择其他内容。</source>
        <translation>The chosen content has no confirmed text yet. Choose other content.</translation>
    </message>
    <message>
        <source>提交我的名称</source>
        <translation>Submit My Name</translation>
    </message>
    <message>
        <source>正在安装更新，安装完成后即可继续。</source>
        <translation>An update is being installed. You can continue once it has finished.</translation>
    </message>
    <message>
        <source>正在保存记录的更改，完成后即可继续。</source>
        <translation>A change to a record is being saved. You can continue once it has been saved.</translation>
    </message>
    <message>
        <source>云端操作进行中，完成后即可继续。</source>
        <translation>A cloud operation is in progress. You can continue once it has finished.</translation>
    </message>
    <message>
        <source>暂时无法连接云端，稍后才能继续。</source>
        <translation>The cloud can't be reached right now. You can continue later.</translation>
    </message>
    <message>
        <source>搜索标题或正文</source>
        <translation>Search titles or text</translation>
    </message>
    <message>
        <source>改名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>文件未能保存，请检查保存位置并重试。</source>
        <translation>The file could not be saved. Check the location and try again.</translation>
    </message>
    <message>
        <source>文件格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>暂时无法生成导出文件，请重试。</source>
        <translation>The export file could not be made. Please try again.</translation>
    </message>
    <message>
        <source>暂时无法读取本机记录，请重试。</source>
        <translation>Records on this computer could not be read. Please try again.</translation>
    </message>
    <message>
        <source>未保存译文</source>
        <translation>No translation saved</translation>
    </message>
    <message>
        <source>未正常结束 · 已写入的文字仍可阅读</source>
        <translation>Did not end normally · the saved text can still be read</translation>
    </message>
    <message>
        <source>未正常结束</source>
        <translation>Did not end normally</translation>
    </message>
    <message>
        <source>正在保存</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>正在生成文件…</source>
        <translation>Making the file…</translation>
    </message>
    <message>
        <source>正在读取记录…</source>
        <translation>Loading records…</translation>
    </message>
    <message>
        <source>正文在云端，打开后可保存本机并离线阅读。</source>
        <translation>The text is in the cloud. Download it to keep a copy here and read offline.</translation>
    </message>
    <message>
        <source>没有匹配的记录</source>
        <translation>No Matching Records</translation>
    </message>
    <message>
        <source>清除搜索</source>
        <translation>Clear Search</translation>
    </message>
    <message>
        <source>记录名称</source>
        <translation>Record Name</translation>
    </message>
    <message>
        <source>记录名称未能保存，请重试。</source>
        <translation>The record name could not be saved. Please try again.</translation>
    </message>
    <message>
        <source>记录未能删除，请重试。</source>
        <translation>The record could not be deleted. Please try again.</translation>
    </message>
    <message>
        <source>试试其他关键词，或清除搜索。</source>
        <translation>Try other words, or clear the search.</translation>
    </message>
    <message>
        <source>课堂 · %@</source>
        <translation>Lesson · %@</translation>
    </message>
    <message>
        <source>课堂结束后可删除记录</source>
        <translation>The record can be deleted after the lesson ends</translation>
    </message>
    <message>
        <source>课程选择未能保存，请重新选择。</source>
        <translation>The course choice could not be saved. Please choose again.</translation>
    </message>
    <message>
        <source>还没有保存的课堂</source>
        <translation>No Saved Lessons Yet</translation>
    </message>
    <message>
        <source>这堂记录尚无已确认文字。</source>
        <translation>This record has no confirmed text yet.</translation>
    </message>
    <message>
        <source>选择一堂记录，继续阅读。</source>
        <translation>Choose a record to read.</translation>
    </message>
    <message>
        <source>选择保存位置…</source>
        <translation>Choose Location…</translation>
    </message>
    <!-- Application shell -->
    <message>
        <source>结束课堂并退出？</source>
        <translation>End the Lesson and Quit?</translation>
    </message>
    <message>
        <source>继续上课</source>
        <translation>Continue Lesson</translation>
    </message>
    <message>
        <source>结束并退出</source>
        <translation>End and Quit</translation>
    </message>
    <message>
        <source>退出会结束当前课堂，并先完成本机文字保存。保存失败时会保留内容并取消退出。</source>
        <translation>Quitting ends the current lesson and first finishes saving its text on this computer. If saving fails, the text is kept and Tarvex stays open.</translation>
    </message>
    <message>
        <source>退出会结束当前课堂。本堂未开启保存，当前文字将被清除。</source>
        <translation>Quitting ends the current lesson. Saving is off for this lesson, so its text will be cleared.</translation>
    </message>
    <message>
        <source>课堂正在进行，请先结束课堂再注销。</source>
        <translation>A lesson is in progress. End it before you log out.</translation>
    </message>
    <!-- Main window and tray -->
    <message>
        <source>结束课堂</source>
        <translation>End Lesson</translation>
    </message>
    <message>
        <source>退出 Tarvex</source>
        <translation>Quit Tarvex</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>让每句话更清晰。</source>
        <translation>Every word, clearer.</translation>
    </message>
    <message>
        <source>查看账户与额度</source>
        <translation>View your account and allowance</translation>
    </message>
    <message>
        <source>账户，%@，%@，%@</source>
        <translation>Account, %@, %@, %@</translation>
    </message>
    <message>
        <source>主菜单</source>
        <translation>Main Menu</translation>
    </message>
    <message>
        <source>登录 Tarvex 账户后可用。</source>
        <translation>Available once you sign in to Tarvex.</translation>
    </message>
    <message>
        <source>这条记录暂无可用的云端操作。</source>
        <translation>No cloud action is available for this record.</translation>
    </message>
</context>
</TS>
