<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!--
  Simplified Chinese "Localizable" table: its texts repeat the keys, so that a wording can be
  polished here without changing the code. A key missing here shows itself, which is the same text.
  How to add a key: see the comment at the top of Localizable_en.ts; add every key to both.
-->
<TS version="2.1" language="zh_Hans">
<context>
    <name>Localizable</name>
    <!-- Updates -->
    <message>
        <source>这份 Tarvex 的安装方式不支持自动更新。</source>
        <translation>这份 Tarvex 的安装方式不支持自动更新。</translation>
    </message>
    <message>
        <source>无法写入 Tarvex 的安装文件夹。</source>
        <translation>无法写入 Tarvex 的安装文件夹。</translation>
    </message>
    <message>
        <source>此版本的更新设置无效。</source>
        <translation>此版本的更新设置无效。</translation>
    </message>
    <message>
        <source>无法连接更新服务器，请稍后再试。</source>
        <translation>无法连接更新服务器，请稍后再试。</translation>
    </message>
    <message>
        <source>无法读取更新信息。</source>
        <translation>无法读取更新信息。</translation>
    </message>
    <message>
        <source>Tarvex 已是最新版本。</source>
        <translation>Tarvex 已是最新版本。</translation>
    </message>
    <message>
        <source>无法下载更新，请稍后再试。</source>
        <translation>无法下载更新，请稍后再试。</translation>
    </message>
    <message>
        <source>下载的更新未通过签名验证，已被删除。</source>
        <translation>下载的更新未通过签名验证，已被删除。</translation>
    </message>
    <message>
        <source>下载的更新已损坏或不安全，未被安装。</source>
        <translation>下载的更新已损坏或不安全，未被安装。</translation>
    </message>
    <message>
        <source>下载的更新与所提供的版本不符，未被安装。</source>
        <translation>下载的更新与所提供的版本不符，未被安装。</translation>
    </message>
    <message>
        <source>无法安装更新。</source>
        <translation>无法安装更新。</translation>
    </message>
    <message>
        <source>新版本未能启动，已继续使用原来的版本。</source>
        <translation>新版本未能启动，已继续使用原来的版本。</translation>
    </message>
    <!-- Languages of a lesson -->
    <message>
        <source>英语</source>
        <translation>英语</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>法语</source>
        <translation>法语</translation>
    </message>
    <message>
        <source>日语</source>
        <translation>日语</translation>
    </message>
    <message>
        <source>西班牙语</source>
        <translation>西班牙语</translation>
    </message>
    <!-- Lesson audio input -->
    <message>
        <source>系统声音</source>
        <translation>系统声音</translation>
    </message>
    <message>
        <source>所选设备不可用</source>
        <translation>所选设备不可用</translation>
    </message>
    <message>
        <source>系统默认输入（不可用）</source>
        <translation>系统默认输入（不可用）</translation>
    </message>
    <message>
        <source>MacBook 麦克风（模拟）</source>
        <translation>MacBook 麦克风（模拟）</translation>
    </message>
    <message>
        <source>外接麦克风（模拟）</source>
        <translation>外接麦克风（模拟）</translation>
    </message>
    <!-- Lesson phases -->
    <message>
        <source>就绪</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>正在连接</translation>
    </message>
    <message>
        <source>正在上课</source>
        <translation>正在上课</translation>
    </message>
    <message>
        <source>正在暂停</source>
        <translation>正在暂停</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>正在恢复</source>
        <translation>正在恢复</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>连接中断</translation>
    </message>
    <message>
        <source>字幕暂不可用</source>
        <translation>字幕暂不可用</translation>
    </message>
    <message>
        <source>正在结束</source>
        <translation>正在结束</translation>
    </message>
    <message>
        <source>文字保存失败</source>
        <translation>文字保存失败</translation>
    </message>
    <message>
        <source>已结束</source>
        <translation>已结束</translation>
    </message>
    <!-- Caption stream notices -->
    <message>
        <source>字幕服务尚未接入。</source>
        <translation>字幕服务尚未接入。</translation>
    </message>
    <message>
        <source>尚无此语言组合的模拟材料。可结束课堂，在设置中选择英语或法语 → 简体中文。</source>
        <translation>尚无此语言组合的模拟材料。可结束课堂，在设置中选择英语或法语 → 简体中文。</translation>
    </message>
    <message>
        <source>模拟连接已中断。已有字幕仍可阅读，重试后继续本堂课堂。</source>
        <translation>模拟连接已中断。已有字幕仍可阅读，重试后继续本堂课堂。</translation>
    </message>
    <message>
        <source>模拟字幕暂不可用。已有内容已保留，可以重试或结束课堂。</source>
        <translation>模拟字幕暂不可用。已有内容已保留，可以重试或结束课堂。</translation>
    </message>
    <message>
        <source>音频权限不可用。请在系统设置中检查权限后恢复课堂。</source>
        <translation>音频权限不可用。请在系统设置中检查权限后恢复课堂。</translation>
    </message>
    <message>
        <source>所选音频输入已不可用。已有确认文字已保留。</source>
        <translation>所选音频输入已不可用。已有确认文字已保留。</translation>
    </message>
    <message>
        <source>连接已中断。已有确认文字已保留，请显式恢复课堂。</source>
        <translation>连接已中断。已有确认文字已保留，请显式恢复课堂。</translation>
    </message>
    <message>
        <source>上一条连接尚未确认结束，请等待后再恢复课堂。</source>
        <translation>上一条连接尚未确认结束，请等待后再恢复课堂。</translation>
    </message>
    <message>
        <source>实时字幕服务不可用。已有确认文字已保留。</source>
        <translation>实时字幕服务不可用。已有确认文字已保留。</translation>
    </message>
    <message>
        <source>实时字幕尚不支持所选语言组合。</source>
        <translation>实时字幕尚不支持所选语言组合。</translation>
    </message>
    <message>
        <source>连接收尾超时。已保留确认文字，部分最后译文可能缺失。</source>
        <translation>连接收尾超时。已保留确认文字，部分最后译文可能缺失。</translation>
    </message>
    <message>
        <source>课堂已中断。已保留确认文字，请显式恢复课堂。</source>
        <translation>课堂已中断。已保留确认文字，请显式恢复课堂。</translation>
    </message>
    <message>
        <source>本次测试连接已达到时限，音频已停止。已有文字保留，可恢复或结束课堂。</source>
        <translation>本次测试连接已达到时限，音频已停止。已有文字保留，可恢复或结束课堂。</translation>
    </message>
    <message>
        <source>本机音频已停止，服务器尚未确认。请重试状态查询。</source>
        <translation>本机音频已停止，服务器尚未确认。请重试状态查询。</translation>
    </message>
    <message>
        <source>本条连接已达到时限或额度边界，音频已停止。请查看额度后显式恢复。</source>
        <translation>本条连接已达到时限或额度边界，音频已停止。请查看额度后显式恢复。</translation>
    </message>
    <message>
        <source>设备登录已失效，音频已停止。请重新登录。</source>
        <translation>设备登录已失效，音频已停止。请重新登录。</translation>
    </message>
    <!-- Lesson start failures -->
    <message>
        <source>模拟权限被拒绝。请检查输入选择后重试；当前未请求系统权限。</source>
        <translation>模拟权限被拒绝。请检查输入选择后重试；当前未请求系统权限。</translation>
    </message>
    <message>
        <source>模拟输入设备不可用。请选择其他输入设备后重试。</source>
        <translation>模拟输入设备不可用。请选择其他输入设备后重试。</translation>
    </message>
    <message>
        <source>模拟可用额度不足，暂时无法开始课堂。此提示不代表真实账户额度。</source>
        <translation>模拟可用额度不足，暂时无法开始课堂。此提示不代表真实账户额度。</translation>
    </message>
    <message>
        <source>模拟课堂服务暂时不可用，请稍后重试。</source>
        <translation>模拟课堂服务暂时不可用，请稍后重试。</translation>
    </message>
    <message>
        <source>没有所选音源的采集权限。请在系统设置中检查权限后重试。</source>
        <translation>没有所选音源的采集权限。请在系统设置中检查权限后重试。</translation>
    </message>
    <message>
        <source>所选音频输入不可用。请检查设备后重试。</source>
        <translation>所选音频输入不可用。请检查设备后重试。</translation>
    </message>
    <message>
        <source>无法建立实时字幕连接。请检查网络后重试。</source>
        <translation>无法建立实时字幕连接。请检查网络后重试。</translation>
    </message>
    <message>
        <source>上一条连接尚未确认结束，请等待后重试。</source>
        <translation>上一条连接尚未确认结束，请等待后重试。</translation>
    </message>
    <message>
        <source>实时字幕服务暂不可用，请稍后重试。</source>
        <translation>实时字幕服务暂不可用，请稍后重试。</translation>
    </message>
    <message>
        <source>请先登录 Tarvex 账户，再开始课堂。</source>
        <translation>请先登录 Tarvex 账户，再开始课堂。</translation>
    </message>
    <message>
        <source>当前账户尚未开通会员，暂时无法开始课堂。请开通会员后重试。</source>
        <translation>当前账户尚未开通会员，暂时无法开始课堂。请开通会员后重试。</translation>
    </message>
    <message>
        <source>本期可用额度不足，暂时无法开始课堂。请查看额度后重试。</source>
        <translation>本期可用额度不足，暂时无法开始课堂。请查看额度后重试。</translation>
    </message>
    <message>
        <source>付款正在确认中，暂时无法开始课堂。请稍后重试。</source>
        <translation>付款正在确认中，暂时无法开始课堂。请稍后重试。</translation>
    </message>
    <message>
        <source>账户的使用权限已被暂停，暂时无法开始课堂。请查看账户状态。</source>
        <translation>账户的使用权限已被暂停，暂时无法开始课堂。请查看账户状态。</translation>
    </message>
    <!-- Audio input failures -->
    <message>
        <source>麦克风权限未开启。请在系统设置中允许 Tarvex 使用麦克风。</source>
        <translation>麦克风权限未开启。请在系统设置中允许 Tarvex 使用麦克风。</translation>
    </message>
    <message>
        <source>系统音频权限未开启。请在系统设置的屏幕与系统音频录制中允许 Tarvex。</source>
        <translation>系统音频权限未开启。请在系统设置的屏幕与系统音频录制中允许 Tarvex。</translation>
    </message>
    <message>
        <source>系统尚未开放音频采集。请检查权限；如系统提示，请退出并重新打开 Tarvex。</source>
        <translation>系统尚未开放音频采集。请检查权限；如系统提示，请退出并重新打开 Tarvex。</translation>
    </message>
    <message>
        <source>音频输入正在使用或收尾，请稍后重试。</source>
        <translation>音频输入正在使用或收尾，请稍后重试。</translation>
    </message>
    <message>
        <source>所选麦克风不可用。请连接设备或重新选择。</source>
        <translation>所选麦克风不可用。请连接设备或重新选择。</translation>
    </message>
    <message>
        <source>输入设备已断开或默认输入已改变。测试已停止，请重新选择。</source>
        <translation>输入设备已断开或默认输入已改变。测试已停止，请重新选择。</translation>
    </message>
    <message>
        <source>输入格式已改变。测试已停止，请重新测试。</source>
        <translation>输入格式已改变。测试已停止，请重新测试。</translation>
    </message>
    <message>
        <source>无法开始音频测试。请检查输入设备及系统权限后重试。</source>
        <translation>无法开始音频测试。请检查输入设备及系统权限后重试。</translation>
    </message>
    <message>
        <source>无法处理当前音频格式。测试已停止，请重新测试。</source>
        <translation>无法处理当前音频格式。测试已停止，请重新测试。</translation>
    </message>
    <message>
        <source>Mac 即将睡眠，音频测试已停止。唤醒后请重新测试。</source>
        <translation>Mac 即将睡眠，音频测试已停止。唤醒后请重新测试。</translation>
    </message>
    <!-- Audio input status -->
    <message>
        <source>正在准备课堂音频…</source>
        <translation>正在准备课堂音频…</translation>
    </message>
    <message>
        <source>正在采集所选课堂音频。</source>
        <translation>正在采集所选课堂音频。</translation>
    </message>
    <message>
        <source>正在停止课堂音频…</source>
        <translation>正在停止课堂音频…</translation>
    </message>
    <message>
        <source>点击测试以检查所选输入。</source>
        <translation>点击测试以检查所选输入。</translation>
    </message>
    <message>
        <source>正在请求权限并准备输入…</source>
        <translation>正在请求权限并准备输入…</translation>
    </message>
    <message>
        <source>已检测到声音。输入测试仅在本机处理音频。</source>
        <translation>已检测到声音。输入测试仅在本机处理音频。</translation>
    </message>
    <message>
        <source>暂未检测到声音。请讲话或播放声音。</source>
        <translation>暂未检测到声音。请讲话或播放声音。</translation>
    </message>
    <message>
        <source>正在停止测试…</source>
        <translation>正在停止测试…</translation>
    </message>
    <!-- Resume wait -->
    <message>
        <source>%d 秒后可再查询</source>
        <translation>%d 秒后可再查询</translation>
    </message>
    <!-- Lesson record export -->
    <message>
        <source>上课时间</source>
        <translation>上课时间</translation>
    </message>
    <message>
        <source>课堂时长</source>
        <translation>课堂时长</translation>
    </message>
    <message>
        <source>未正常结束 · 导出已保存的文字。</source>
        <translation>未正常结束 · 导出已保存的文字。</translation>
    </message>
    <message>
        <source>已保存文字快照 · 课堂尚未结束。</source>
        <translation>已保存文字快照 · 课堂尚未结束。</translation>
    </message>
    <message>
        <source>课堂记录</source>
        <translation>课堂记录</translation>
    </message>
    <!-- Cloud records -->
    <message>
        <source>本机副本 · 云端已删除</source>
        <translation>本机副本 · 云端已删除</translation>
    </message>
    <message>
        <source>已上传 · 可离线阅读</source>
        <translation>已上传 · 可离线阅读</translation>
    </message>
    <message>
        <source>云端 · 尚未下载</source>
        <translation>云端 · 尚未下载</translation>
    </message>
    <message>
        <source>旧本机记录</source>
        <translation>旧本机记录</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>云端容量已满，本机文字仍然保留。</source>
        <translation>云端容量已满，本机文字仍然保留。</translation>
    </message>
    <message>
        <source>这份记录超过云端单份大小限制，本机文字仍然保留。</source>
        <translation>这份记录超过云端单份大小限制，本机文字仍然保留。</translation>
    </message>
    <message>
        <source>另一台设备修改了名称，请选择要保留的名称。</source>
        <translation>另一台设备修改了名称，请选择要保留的名称。</translation>
    </message>
    <message>
        <source>这份云端记录已删除，本机副本仍可阅读。</source>
        <translation>这份云端记录已删除，本机副本仍可阅读。</translation>
    </message>
    <message>
        <source>云端已有不同的快照，请保留本机记录或作为新记录上传。</source>
        <translation>云端已有不同的快照，请保留本机记录或作为新记录上传。</translation>
    </message>
    <message>
        <source>请登录已验证账户后使用云端记录。</source>
        <translation>请登录已验证账户后使用云端记录。</translation>
    </message>
    <message>
        <source>原课程已失效，请重新选择课程或未分类。</source>
        <translation>原课程已失效，请重新选择课程或未分类。</translation>
    </message>
    <message>
        <source>操作过于频繁，请稍后重试。</source>
        <translation>操作过于频繁，请稍后重试。</translation>
    </message>
    <message>
        <source>暂时无法连接云端，已保存的本机文字仍可阅读。</source>
        <translation>暂时无法连接云端，已保存的本机文字仍可阅读。</translation>
    </message>
    <message>
        <source>网页共享音频</source>
        <translation>网页共享音频</translation>
    </message>
    <!-- Stored records -->
    <message>
        <source>系统声音（模拟）</source>
        <translation>系统声音（模拟）</translation>
    </message>
    <!-- Sign-in and the stored session -->
    <message>
        <source>无法连接账户服务。请检查网络后重试。</source>
        <translation>无法连接账户服务。请检查网络后重试。</translation>
    </message>
    <message>
        <source>登录响应无法验证，请重新登录。</source>
        <translation>登录响应无法验证，请重新登录。</translation>
    </message>
    <message>
        <source>无法安全创建登录请求，请重试。</source>
        <translation>无法安全创建登录请求，请重试。</translation>
    </message>
    <message>
        <source>无法读取钥匙串。请解锁钥匙串后重试。</source>
        <translation>无法读取钥匙串。请解锁钥匙串后重试。</translation>
    </message>
    <message>
        <source>无法保存登录凭证，未保持登录。请检查钥匙串后重新登录。</source>
        <translation>无法保存登录凭证，未保持登录。请检查钥匙串后重新登录。</translation>
    </message>
    <message>
        <source>无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。</source>
        <translation>无法删除钥匙串凭证。本机已停止使用，请在网站撤销这台电脑。</translation>
    </message>
    <message>
        <source>登录请求已过期，请重新登录。</source>
        <translation>登录请求已过期，请重新登录。</translation>
    </message>
    <message>
        <source>登录请求已取消。</source>
        <translation>登录请求已取消。</translation>
    </message>
    <message>
        <source>你的账号已在其他设备登录，此设备已退出。请重新登录。</source>
        <translation>你的账号已在其他设备登录，此设备已退出。请重新登录。</translation>
    </message>
    <message>
        <source>请更新 Tarvex 后重新登录。</source>
        <translation>请更新 Tarvex 后重新登录。</translation>
    </message>
    <message>
        <source>此 Mac 的登录已被撤销，请重新登录。</source>
        <translation>这台电脑的登录已被撤销，请重新登录。</translation>
    </message>
    <message>
        <source>登录已过期，请重新登录。</source>
        <translation>登录已过期，请重新登录。</translation>
    </message>
    <message>
        <source>登录请求过于频繁，请稍后重试。</source>
        <translation>登录请求过于频繁，请稍后重试。</translation>
    </message>
    <message>
        <source>账户服务暂时不可用，请稍后重试。</source>
        <translation>账户服务暂时不可用，请稍后重试。</translation>
    </message>
    <message>
        <source>自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。</source>
        <translation>自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。</translation>
    </message>
    <message>
        <source>服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。</source>
        <translation>服务器撤销尚未确认。请重试，或在网站设备列表撤销这台电脑。</translation>
    </message>
    <message>
        <source>尚未登录</source>
        <translation>尚未登录</translation>
    </message>
    <message>
        <source>正在打开浏览器…</source>
        <translation>正在打开浏览器…</translation>
    </message>
    <message>
        <source>等待浏览器确认</source>
        <translation>等待浏览器确认</translation>
    </message>
    <message>
        <source>正在完成登录…</source>
        <translation>正在完成登录…</translation>
    </message>
    <message>
        <source>正在激活此 Mac…</source>
        <translation>正在激活这台电脑…</translation>
    </message>
    <message>
        <source>正在恢复登录…</source>
        <translation>正在恢复登录…</translation>
    </message>
    <message>
        <source>已登录</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>账户服务暂时不可用</source>
        <translation>账户服务暂时不可用</translation>
    </message>
    <message>
        <source>登录已取消</source>
        <translation>登录已取消</translation>
    </message>
    <message>
        <source>登录请求已过期</source>
        <translation>登录请求已过期</translation>
    </message>
    <message>
        <source>设备登录已被撤销</source>
        <translation>设备登录已被撤销</translation>
    </message>
    <message>
        <source>无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销旧 Mac 登录。</source>
        <translation>无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销这台电脑的旧登录。</translation>
    </message>
    <message>
        <source>暂时无法获取登录客户端，请重试。</source>
        <translation>暂时无法获取登录客户端，请重试。</translation>
    </message>
    <message>
        <source>退出客户端失败，请重试。</source>
        <translation>退出客户端失败，请重试。</translation>
    </message>
    <message>
        <source>无法打开默认浏览器，请重试。</source>
        <translation>无法打开默认浏览器，请重试。</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>有效</translation>
    </message>
    <message>
        <source>试用中</source>
        <translation>试用中</translation>
    </message>
    <message>
        <source>待处理付款</source>
        <translation>待处理付款</translation>
    </message>
    <message>
        <source>付款待确认</source>
        <translation>付款待确认</translation>
    </message>
    <message>
        <source>状态待确认</source>
        <translation>状态待确认</translation>
    </message>
    <message>
        <source>暂时无法获取会员信息</source>
        <translation>暂时无法获取会员信息</translation>
    </message>
    <message>
        <source>开发权益</source>
        <translation>开发权益</translation>
    </message>
    <message>
        <source>体验权益</source>
        <translation>体验权益</translation>
    </message>
    <message>
        <source>会员</source>
        <translation>会员</translation>
    </message>
    <message>
        <source>Pro 测试权益</source>
        <translation>Pro 测试权益</translation>
    </message>
    <message>
        <source>未开通会员</source>
        <translation>未开通会员</translation>
    </message>
    <message>
        <source>暂时无法获取额度</source>
        <translation>暂时无法获取额度</translation>
    </message>
    <message>
        <source>暂无可用权益</source>
        <translation>暂无可用权益</translation>
    </message>
    <message>
        <source>剩余 %@ 小时</source>
        <translation>剩余 %@ 小时</translation>
    </message>
    <message>
        <source>Tarvex 账户</source>
        <translation>Tarvex 账户</translation>
    </message>
    <message>
        <source>登录后查看额度</source>
        <translation>登录后查看额度</translation>
    </message>
    <message>
        <source>无法打开默认浏览器。请重试打开，或取消登录。</source>
        <translation>无法打开默认浏览器。请重试打开，或取消登录。</translation>
    </message>
    <message>
        <source>此登录回跳已失效。请从 App 重新发起登录。</source>
        <translation>此登录回跳已失效。请从 App 重新发起登录。</translation>
    </message>
    <message>
        <source>会员信息暂时不可用，请重试。</source>
        <translation>会员信息暂时不可用，请重试。</translation>
    </message>
    <message>
        <source>登录结果无法确认，已尝试撤销。请重新登录。</source>
        <translation>登录结果无法确认，已尝试撤销。请重新登录。</translation>
    </message>
    <!-- Course directory -->
    <message>
        <source>未分类</source>
        <translation>未分类</translation>
    </message>
    <message>
        <source>课程目录暂不可用</source>
        <translation>课程目录暂不可用</translation>
    </message>
    <message>
        <source>课程目录刷新失败，可使用缓存或未分类继续。</source>
        <translation>课程目录刷新失败，可使用缓存或未分类继续。</translation>
    </message>
    <message>
        <source>查词</source>
        <translation>查词</translation>
    </message>
    <message>
        <source>系统查词（⇧⌘D）</source>
        <translation>查词（Ctrl+Shift+D）</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>正在查询…</translation>
    </message>
    <message>
        <source>词典中没有“%@”的释义。</source>
        <translation>词典中没有“%@”的释义。</translation>
    </message>
    <message>
        <source>无法连接本地词典服务。</source>
        <translation>无法连接本地词典服务。</translation>
    </message>
    <message>
        <source>课堂状态：%@</source>
        <translation>课堂状态：%@</translation>
    </message>
    <!-- Account screen -->
    <message>
        <source>账户</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>管理账户、会员与登录设备。</source>
        <translation>管理账户、会员与登录设备。</translation>
    </message>
    <message>
        <source>正在更新账户信息…</source>
        <translation>正在更新账户信息…</translation>
    </message>
    <message>
        <source>登录 Tarvex</source>
        <translation>登录 Tarvex</translation>
    </message>
    <message>
        <source>在浏览器中确认账号后，即可回到 Tarvex。</source>
        <translation>在浏览器中确认账号后，即可回到 Tarvex。</translation>
    </message>
    <message>
        <source>正在安全连接你的账户。</source>
        <translation>正在安全连接你的账户。</translation>
    </message>
    <message>
        <source>在此 Mac 查看你的会员与额度。</source>
        <translation>在这台电脑查看你的会员与额度。</translation>
    </message>
    <message>
        <source>最多登录两个客户端，新登录会退出最早登录的客户端。</source>
        <translation>最多登录两个客户端，新登录会退出最早登录的客户端。</translation>
    </message>
    <message>
        <source>在浏览器中登录</source>
        <translation>在浏览器中登录</translation>
    </message>
    <message>
        <source>重新打开浏览器</source>
        <translation>重新打开浏览器</translation>
    </message>
    <message>
        <source>取消登录</source>
        <translation>取消登录</translation>
    </message>
    <message>
        <source>刷新账户</source>
        <translation>刷新账户</translation>
    </message>
    <message>
        <source>重试获取账户</source>
        <translation>重试获取账户</translation>
    </message>
    <message>
        <source>管理会员</source>
        <translation>管理会员</translation>
    </message>
    <message>
        <source>退出此 Mac</source>
        <translation>退出这台电脑</translation>
    </message>
    <message>
        <source>会员管理会在网站打开，请确认浏览器中的账号。</source>
        <translation>会员管理会在网站打开，请确认浏览器中的账号。</translation>
    </message>
    <message>
        <source>重试清理登录</source>
        <translation>重试清理登录</translation>
    </message>
    <message>
        <source>查看网站设备</source>
        <translation>查看网站设备</translation>
    </message>
    <message>
        <source>本机文字记录保留在此 Mac，不会因登录或退出自动同步。</source>
        <translation>本机文字记录保留在这台电脑，不会因登录或退出自动同步。</translation>
    </message>
    <message>
        <source>退出此 Mac？</source>
        <translation>退出这台电脑？</translation>
    </message>
    <message>
        <source>这会清除本机登录并尝试撤销此设备会话。浏览器登录和本机文字记录保留。</source>
        <translation>这会清除本机登录并尝试撤销此设备会话。浏览器登录和本机文字记录保留。</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>会员与额度</source>
        <translation>会员与额度</translation>
    </message>
    <message>
        <source>沙盒权益，仅供测试。</source>
        <translation>沙盒权益，仅供测试。</translation>
    </message>
    <message>
        <source>当前权益暂不可用于新课堂，请在网站查看详情。</source>
        <translation>当前权益暂不可用于新课堂，请在网站查看详情。</translation>
    </message>
    <message>
        <source>当前额度有效至 %@</source>
        <translation>当前额度有效至 %@</translation>
    </message>
    <message>
        <source>当前订阅将在本期结束后取消。</source>
        <translation>当前订阅将在本期结束后取消。</translation>
    </message>
    <message>
        <source>已登录 %d / %d</source>
        <translation>已登录 %d / %d</translation>
    </message>
    <message>
        <source>查看登录客户端</source>
        <translation>查看登录客户端</translation>
    </message>
    <message>
        <source>最多登录两个客户端，新登录会退出最早登录的客户端。此 Mac 与同电脑浏览器分别计数。</source>
        <translation>最多登录两个客户端，新登录会退出最早登录的客户端。这台电脑与其上的浏览器分别计数。</translation>
    </message>
    <message>
        <source>浏览器</source>
        <translation>浏览器</translation>
    </message>
    <message>
        <source>当前客户端</source>
        <translation>当前客户端</translation>
    </message>
    <message>
        <source>登录于 %@</source>
        <translation>登录于 %@</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>退出客户端</source>
        <translation>退出客户端</translation>
    </message>
    <message>
        <source>退出此客户端？</source>
        <translation>退出此客户端？</translation>
    </message>
</context>
</TS>
