/*
 * Derives what the account screen shows from the controller's state each time a property is read,
 * so the only state kept here is the two pending confirmations and the running jobs. Changes in
 * the controller or in the interface language are both forwarded as one signal, which makes the
 * bound properties read again. Actions go the other way: simple ones call the controller directly,
 * while those that take time are started as jobs, and their outcome comes back through the
 * controller's own change signal. A logout or a revocation starts only from a pending request,
 * which is cleared before the job begins.
 */
#include "views/account/AccountViewModel.h"

#include "account/DesktopClientKind.h"
#include "controls/Design.h"
#include "lesson/AppPreferences.h"
#include "lesson/InterfaceLanguage.h"
#include "support/Graphemes.h"
#include "support/IcuText.h"
#include "support/Iso8601.h"
#include "support/async/MainExecutor.h"
#include "views/account/AccountTexts.h"

#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace tarvex {

namespace {

using Phase = AccountController::Phase;

const QString accountProduct = QStringLiteral("Tarvex 账户");
// The wire kind of a desktop client, whatever system it runs on.

// `text` (an internet date-time, with or without fractional seconds) in the language's locale
// and the computer's time zone, or nothing when it does not parse.
std::optional<QString> dateText(const QString &text, InterfaceLanguage language, bool withTime)
{
    // Unreadable text gives nothing instead of a made-up date, and each caller decides how to
    // leave the date out.
    const std::optional<Date> date = Iso8601::parse(text);
    if (!date)
        return std::nullopt;
    const icu::Locale locale =
        IcuText::locale(language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh-Hans")
                                                                         : QStringLiteral("en"));
    // The ICU factories hand over ownership of a raw pointer and may return null, hence the smart
    // pointer and the check before use.
    std::unique_ptr<icu::DateFormat> format(
        withTime ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                           icu::DateFormat::kShort, locale)
                 : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format)
        return std::nullopt;
    // The format takes ownership of the zone, so it must not be deleted here. The system zone is
    // read on each call, so a change of zone shows the next time a text is built.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(QTimeZone::systemTimeZoneId().toStdString())));
    icu::UnicodeString formatted;
    // ICU counts time in milliseconds since 1970, so 1.5 seconds is passed as 1500.
    format->format(date->secondsSince1970() * 1000.0, formatted);
    // Both string types hold UTF-16, so the buffer can be read as QChar. The length is passed
    // because the buffer need not end in a null, and QString copies the characters before the
    // local goes away.
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

} // namespace

// Both sources feed the single signal that every property names as its notifier. The language has
// to be one of them because several getters return text that is already localized.
AccountViewModel::AccountViewModel(AccountController &controller, AppPreferences &preferences,
                                   QObject *parent)
    : QObject(parent), m_controller(&controller), m_preferences(preferences), m_jobs(mainExecutor())
{
    connect(&controller, &AccountController::changed, this, &AccountViewModel::changed);
    connect(&preferences, &AppPreferences::interfaceLanguageChanged, this,
            &AccountViewModel::changed);
}

double AccountViewModel::sidePadding(double width)
{
    return Design::pagePadding(width, 760);
}

double AccountViewModel::signedOutMinimumHeight(double visibleHeight, double sidePadding)
{
    // What remains of the visible height after the fixed parts and the padding at top and bottom:
    // 800 with padding 48 gives 800 - 64 - 36 - 96 = 604. A small window, such as 100 with padding
    // 24, would give -48 and is held at 0.
    return std::max(0.0, visibleHeight - 64 - 36 - 2 * sidePadding);
}

InterfaceLanguage AccountViewModel::language() const
{
    return m_preferences.interfaceLanguage();
}

// -- Sign-in panel ---------------------------------------------------------------------------

bool AccountViewModel::isConnecting() const
{
    // A phase that is not listed counts as not connecting, so a phase added later must be listed
    // here if it should show progress.
    switch (m_controller->phase()) {
    case Phase::openingBrowser:
    case Phase::exchanging:
    case Phase::activating:
    case Phase::restoring:
        return true;
    default:
        return false;
    }
}

// Wider than connecting: a refresh of the account summary also counts, even when already signed
// in.
bool AccountViewModel::showsProgress() const
{
    return isConnecting() || m_controller->summaryBusy();
}

QString AccountViewModel::panelSymbol() const
{
    if (showsProgress())
        return {};
    return m_controller->isWaiting() ? QStringLiteral("arrow.up.forward.app")
                                     : QStringLiteral("person.crop.circle");
}

QString AccountViewModel::panelTitle() const
{
    // A running refresh is named ahead of the phase, which may still read as signed out or signed
    // in meanwhile. The result is a key, not a localized text.
    if (m_controller->summaryBusy())
        return QStringLiteral("正在更新账户信息…");
    if (m_controller->phase() == Phase::signedOut)
        return QStringLiteral("登录 Tarvex");
    return m_controller->statusKey();
}

QString AccountViewModel::panelSubtitle() const
{
    // Waiting for the browser is tested first, since it needs the user to act, while the
    // connecting text only reports progress.
    if (m_controller->isWaiting())
        return QStringLiteral("在浏览器中确认账号后，即可回到 Tarvex。");
    if (isConnecting())
        return QStringLiteral("正在安全连接你的账户。");
    // A notice row says what happened; the invitation would only compete with it.
    if (m_controller->noticeKey() || m_controller->callbackNoticeKey())
        return {};
    return QStringLiteral("在此 Mac 查看你的会员与额度。");
}

AccountViewModel::PanelActions AccountViewModel::panelActions() const
{
    // The order decides overlaps. Waiting wins over a stored session, and a stored session wins
    // over progress, so its actions stay available during a restore. No actions are offered only
    // when progress runs without a stored session.
    if (m_controller->isWaiting())
        return PanelActions::waiting;
    if (m_controller->hasStoredSession())
        return PanelActions::stored;
    if (showsProgress())
        return PanelActions::none;
    return PanelActions::signIn;
}

bool AccountViewModel::offersSignInRetry() const
{
    // A local block rules the retry out, even though the phase is the same.
    return m_controller->phase() == Phase::unavailable && !m_controller->localBlocked();
}

bool AccountViewModel::storedRetryFirst() const
{
    return m_controller->phase() == Phase::unavailable || m_controller->phase() == Phase::revoked;
}

QString AccountViewModel::refreshLabel() const
{
    return m_controller->phase() == Phase::signedIn ? QStringLiteral("刷新账户")
                                                    : QStringLiteral("重试获取账户");
}

// -- Notices and clean-up --------------------------------------------------------------------

QStringList AccountViewModel::notices() const
{
    // A key the clean-up warning already shows, or the callback row already shows, is not
    // repeated.
    const std::optional<QString> cleanup = m_controller->cleanupNoticeKey();
    const std::optional<QString> callback = m_controller->callbackNoticeKey();
    const std::optional<QString> notice = m_controller->noticeKey();
    QStringList rows;
    // These compare optionals, so an absent key never equals a present one. With callback A,
    // notice A and clean-up B there is one row, A; if all three are A there are none.
    if (callback && callback != cleanup)
        rows.append(*callback);
    if (notice && notice != callback && notice != cleanup)
        rows.append(*notice);
    return rows;
}

QString AccountViewModel::cleanupWarning() const
{
    // The controller's own key wins; the general warning stands in when it has none.
    return m_controller->cleanupNoticeKey().value_or(
        QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。"));
}

// -- Account card ----------------------------------------------------------------------------

QString AccountViewModel::accountTitle() const
{
    const auto &identity = m_controller->identity();
    // Falls straight from the name to the product text, without trying the email as the avatar
    // letter does.
    if (identity && identity->user.name && !identity->user.name->isEmpty())
        return *identity->user.name;
    return localized(language(), accountProduct);
}

QString AccountViewModel::avatarLetter() const
{
    const auto &identity = m_controller->identity();
    QString name;
    if (identity && identity->user.name && !identity->user.name->isEmpty())
        name = *identity->user.name;
    else if (identity && identity->user.email)
        name = *identity->user.email;
    else
        name = localized(language(), accountProduct);
    // Takes a whole user-perceived character, so a letter with combining marks is not cut apart.
    return Graphemes::prefix(name, 1).toUpper();
}

QString AccountViewModel::email() const
{
    const auto &identity = m_controller->identity();
    // Empty both without an identity and without an email; hasEmail tells whether an email is
    // there.
    return identity ? identity->user.email.value_or(QString()) : QString();
}

bool AccountViewModel::hasEmail() const
{
    const auto &identity = m_controller->identity();
    return identity && identity->user.email.has_value();
}

bool AccountViewModel::statusPositive() const
{
    return m_controller->phase() == Phase::signedIn;
}

QString AccountViewModel::membershipTitle() const
{
    return AccountTexts::membershipTitle(*m_controller, language());
}

QString AccountViewModel::allowance() const
{
    return AccountTexts::allowance(*m_controller, language());
}

bool AccountViewModel::allowanceProminent() const
{
    return m_controller->phase() == Phase::signedIn && !m_controller->summaryBusy();
}

QStringList AccountViewModel::membershipDetails() const
{
    const auto &identity = m_controller->identity();
    // Nothing is listed during a refresh or outside a signed-in phase, which keeps these lines in
    // step with the prominent allowance.
    if (!allowanceProminent() || !identity || !identity->membership.data)
        return {};
    const DesktopMembership &membership = *identity->membership.data;
    const InterfaceLanguage shown = language();
    QStringList lines;
    if (membership.mode == u"sandbox")
        lines.append(localized(shown, QStringLiteral("沙盒权益，仅供测试。")));
    if (membership.quota) {
        if (membership.quota->blocked)
            lines.append(
                localized(shown, QStringLiteral("当前权益暂不可用于新课堂，请在网站查看详情。")));
        // An end date that cannot be read drops only this line; the others still appear.
        if (const auto ends = dateText(membership.quota->endsAt, shown, false))
            lines.append(text(shown, QStringLiteral("当前额度有效至 %@"), {*ends}));
    }
    if (membership.subscription && membership.subscription->cancelAtPeriodEnd)
        lines.append(localized(shown, QStringLiteral("当前订阅将在本期结束后取消。")));
    return lines;
}

// -- Login clients ---------------------------------------------------------------------------

QString AccountViewModel::devicesCount() const
{
    const auto &devices = m_controller->loginDevices();
    if (!devices)
        return {};
    return text(language(), QStringLiteral("已登录 %d / %d"),
                {devices->activeCount, devices->maxActiveClients});
}

QString AccountViewModel::clientTitle(const DesktopLoginDevices::Client &client) const
{
    // A name reported for the client is shown as it is, without translation; the kind only matters
    // when there is none.
    if (client.name)
        return *client.name;
    if (client.kind == desktopClientKind)
        return QStringLiteral("Tarvex Linux");
    return localized(language(), QStringLiteral("浏览器"));
}

QVariantList AccountViewModel::clients() const
{
    const auto &devices = m_controller->loginDevices();
    if (!devices)
        return {};
    const InterfaceLanguage shown = language();
    QVariantList rows;
    for (const DesktopLoginDevices::Client &client : devices->clients) {
        // The status is compared without regard to case. Skipped clients leave no gap, so a row's
        // position does not match its place in the controller's list, and actions must go by id.
        if (client.status.toUpper() != u"ACTIVE")
            continue;
        const std::optional<QString> admitted = dateText(client.admittedAt, shown, true);
        rows.append(QVariantMap{
            {QStringLiteral("id"), client.id},
            {QStringLiteral("title"), clientTitle(client)},
            {QStringLiteral("symbol"), client.kind == desktopClientKind
                                           ? QStringLiteral("desktopcomputer")
                                           : QStringLiteral("globe")},
            {QStringLiteral("isCurrent"), client.isCurrent},
            {QStringLiteral("canRevoke"), client.canRevoke},
            {QStringLiteral("admitted"),
             admitted ? text(shown, QStringLiteral("登录于 %@"), {*admitted}) : QString()},
            {QStringLiteral("revokeName"), localized(shown, QStringLiteral("退出客户端")) + u' ' +
                                               client.name.value_or(client.kind)},
        });
    }
    return rows;
}

// -- Actions ---------------------------------------------------------------------------------

template <class Operation>
void AccountViewModel::start(Operation operation)
{
    // The caller returns without the operation's result. The controller is checked inside the job
    // because the guarded pointer becomes null if the controller is destroyed before this body
    // runs.
    m_jobs.spawn([this, operation]() -> Task<void> {
        if (!m_controller)
            co_return;
        co_await operation(*m_controller);
    });
}

void AccountViewModel::login()
{
    // The language is read now and copied into the job, so a later switch does not alter a login
    // already asked for.
    const InterfaceLanguage shown = language();
    start([shown](AccountController &account) { return account.login(shown); });
}

void AccountViewModel::reopenBrowser()
{
    m_controller->reopenBrowser();
}

void AccountViewModel::cancelLogin()
{
    m_controller->cancelLogin(false);
}

void AccountViewModel::retry()
{
    // With no stored sign-in there is no account to fetch again: what failed was the sign-in
    // itself, so trying again signs in again rather than only clearing the notice.
    if (!m_controller->hasStoredSession() && m_controller->phase() == Phase::unavailable &&
        m_controller->canLogin()) {
        login();
        return;
    }
    // Every other case is left to the controller, including a stored session whose account could
    // not be fetched.
    start([](AccountController &account) { return account.retry(); });
}

void AccountViewModel::openMembership()
{
    m_controller->openMembership(language());
}

void AccountViewModel::openDevices()
{
    m_controller->openDevices(language());
}

void AccountViewModel::retryCleanup()
{
    start([](AccountController &account) { return account.retryCleanup(); });
}

void AccountViewModel::loadLoginDevices()
{
    start([](AccountController &account) { return account.loadLoginDevices(); });
}

void AccountViewModel::requestLogout()
{
    // Asking again while the question is open changes nothing and sends no second signal.
    if (m_confirmingLogout)
        return;
    m_confirmingLogout = true;
    emit changed();
}

void AccountViewModel::confirmLogout()
{
    if (!m_confirmingLogout)
        return;
    // Cleared before the job starts, so a second confirmation stops at the guard above and one
    // request leads to one logout.
    m_confirmingLogout = false;
    emit changed();
    start([](AccountController &account) { return account.logout(); });
}

void AccountViewModel::dismissLogout()
{
    if (!m_confirmingLogout)
        return;
    m_confirmingLogout = false;
    emit changed();
}

void AccountViewModel::requestRevoke(const QString &id)
{
    const auto &devices = m_controller->loginDevices();
    if (!devices)
        return;
    for (const DesktopLoginDevices::Client &client : devices->clients) {
        if (client.id == id) {
            // Keeps a copy, not a reference into the list, so the pending confirmation survives a
            // reload of the devices. An id that is not found leaves any earlier request as it was.
            m_deviceToRevoke = client;
            emit changed();
            return;
        }
    }
}

void AccountViewModel::confirmRevoke()
{
    if (!m_deviceToRevoke)
        return;
    // Takes the client out and empties the field in one step, before the signal. Listeners then
    // see the confirmation closed, a repeated confirm finds nothing, and the job carries its own
    // copy.
    const DesktopLoginDevices::Client client = *std::exchange(m_deviceToRevoke, std::nullopt);
    emit changed();
    start([client](AccountController &account) { return account.revokeLoginDevice(client); });
}

void AccountViewModel::dismissRevoke()
{
    if (!m_deviceToRevoke)
        return;
    // Forgets the client without touching the controller, so nothing is signed out.
    m_deviceToRevoke.reset();
    emit changed();
}

} // namespace tarvex
