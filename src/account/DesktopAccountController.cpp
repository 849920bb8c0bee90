#include "account/DesktopAccountController.h"

#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopKeychainTokenStore.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "account/DesktopRefreshInput.h"
#include "support/DecimalText.h"
#include "support/HttpsTransport.h"
#include "support/Iso8601.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tarvex {

namespace {

const QString blockedNotice =
    QStringLiteral("无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。");
const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");
const QString unconfirmedCleanupNotice =
    QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");

bool isRevocationCode(const QString &code)
{
    return code == u"DEVICE_LIMIT_REPLACED" || code == u"DEVICE_REVOKED" ||
           code == u"CREDENTIAL_REPLACED" || code == u"REFRESH_REUSED";
}

// The failure code a reply names: its "error" member when that is a string, else its "code".
std::optional<QString> replyCode(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("error")).isString())
        return object.value(QLatin1String("error")).toString();
    if (object.value(QLatin1String("code")).isString())
        return object.value(QLatin1String("code")).toString();
    return std::nullopt;
}

std::optional<DesktopAuthFailure> authFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DesktopAuthFailure &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

DesktopAuthFailure authRequired()
{
    return DesktopAuthFailure(QStringLiteral("AUTH_REQUIRED"), 401);
}

} // namespace

QString DesktopAccountController::statusKey(Phase phase)
{
    switch (phase) {
    case Phase::signedOut:
        return QStringLiteral("尚未登录");
    case Phase::openingBrowser:
        return QStringLiteral("正在打开浏览器…");
    case Phase::waiting:
        return QStringLiteral("等待浏览器确认");
    case Phase::exchanging:
        return QStringLiteral("正在完成登录…");
    case Phase::activating:
        return QStringLiteral("正在激活此 Mac…");
    case Phase::restoring:
        return QStringLiteral("正在恢复登录…");
    case Phase::signedIn:
        return QStringLiteral("已登录");
    case Phase::unavailable:
        return QStringLiteral("账户服务暂时不可用");
    case Phase::cancelled:
        return QStringLiteral("登录已取消");
    case Phase::expired:
        return QStringLiteral("登录请求已过期");
    case Phase::revoked:
        return QStringLiteral("设备登录已被撤销");
    }
    return QString();
}

DesktopAccountController::DesktopAccountController(DesktopAuthConfiguration configuration,
                                                   std::shared_ptr<DesktopAuthServing> api,
                                                   std::shared_ptr<DesktopTokenStoring> store,
                                                   std::optional<AccountSummary> simulatedSummary,
                                                   std::function<bool(const QUrl &)> openBrowser,
                                                   WallClock wallClock, QObject *parent)
    : QObject(parent), m_simulatedSummary(std::move(simulatedSummary)),
      m_configuration(std::move(configuration)),
      m_ownClock(api ? nullptr : std::make_unique<SystemClock>()),
      m_ownTransport(api ? nullptr : std::make_unique<HttpsTransport>(*m_ownClock)),
      m_api(api ? std::move(api)
                : std::make_shared<DesktopAuthAPI>(m_configuration, *m_ownTransport)),
      m_store(store ? std::move(store)
                    : std::make_shared<DesktopKeychainTokenStore>(
                          m_configuration.keychainService(),
                          DesktopKeychainTokenStore::currentDeviceRefreshAccount())),
      m_openBrowser(openBrowser ? std::move(openBrowser)
                                : [](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_wallClock(std::move(wallClock)),
      m_recordReplyLimit(AuthenticatedEndpoints::unknownRecordReplyLimit)
{ }

// Teardown only releases the fields; a refresh still running finds the controller gone.
DesktopAccountController::~DesktopAccountController() = default;

bool DesktopAccountController::isWaiting() const
{
    return m_phase == Phase::openingBrowser || m_phase == Phase::waiting ||
           m_phase == Phase::exchanging || m_phase == Phase::activating;
}

bool DesktopAccountController::canLogin() const
{
    return !isSimulated() && !isWaiting() && m_phase != Phase::restoring &&
           m_phase != Phase::signedIn && !m_summaryBusy && !m_localBlocked;
}

bool DesktopAccountController::canRetry() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_localBlocked;
}

bool DesktopAccountController::isQuiescentForUpdate() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_devicesBusy &&
           !m_cleanupBusy && !m_refreshTask.isValid();
}

bool DesktopAccountController::isSignedIn() const
{
    return m_phase == Phase::signedIn && !m_localBlocked;
}

void DesktopAccountController::setGeneration(quint64 generation)
{
    m_generation = generation;
    bumpAccountGeneration();
}

void DesktopAccountController::bumpAccountGeneration()
{
    ++m_accountGeneration;
    emit changed();
}

void DesktopAccountController::invalidateIdentity()
{
    if (onIdentityInvalidated)
        onIdentityInvalidated();
}

bool DesktopAccountController::stillCurrent(quint64 generation, quint64 accountGeneration) const
{
    return m_generation == generation && m_accountGeneration == accountGeneration;
}

Date DesktopAccountController::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

void DesktopAccountController::setRecordSnapshotLimit(qint64 snapshotBytes)
{
    m_recordReplyLimit = snapshotBytes + AuthenticatedEndpoints::recordEnvelopeRoom;
}

// -- Token refresh and session end ----------------------------------------------------------

Task<void> DesktopAccountController::refreshCredentials()
{
    if (m_refreshLatch) {
        const Latch<void> joined = *m_refreshLatch;
        co_await joined.value();
        co_return;
    }
    const quint64 expected = m_generation;
    const QUuid id = QUuid::createUuid();
    const Latch<void> latch;
    QPointer<DesktopAccountController> self(this);
    m_refreshLatch = latch;
    m_refreshTaskID = id;
    m_refreshTask = spawn(mainExecutor(), [self, expected, latch]() -> Task<void> {
        if (!self) {
            latch.fail(std::make_exception_ptr(CancellationError()));
            co_return;
        }
        try {
            Task<void> running = self->performRefresh(expected);
            co_await std::move(running);
            latch.resolve();
        } catch (...) {
            latch.fail(std::current_exception());
        }
    });
    emit changed();
    std::exception_ptr error;
    try {
        co_await latch.value();
    } catch (...) {
        error = std::current_exception();
    }
    if (self && self->m_refreshTaskID == id) {
        self->m_refreshTask = JobHandle<void>();
        self->m_refreshLatch.reset();
        self->m_refreshTaskID.reset();
        emit self->changed();
    }
    if (error)
        std::rethrow_exception(error);
}

Task<void> DesktopAccountController::performRefresh(quint64 expected)
{
    QPointer<DesktopAccountController> self(this);
    const quint64 account = m_accountGeneration;
    if (m_pendingActivation)
        throw DesktopAuthFailure(QStringLiteral("LOGIN_ACTIVATION_REQUIRED"), 409);
    if (m_localBlocked)
        throw authRequired();
    const std::optional<QString> stored = m_store->read();
    if (!stored)
        throw authRequired();

    std::exception_ptr error;
    try {
        DesktopTokenResult result;
        Task<DesktopTokenResult> refreshing = m_api->refresh(DesktopRefreshInput{*stored});
        try {
            result = co_await std::move(refreshing);
        } catch (const CancellationError &) {
            // Only blockAndClear cancels a refresh; the aborted exchange is a broken connection.
            throw DesktopAuthFailure(DesktopAuthFailure::transport);
        }
        if (!self)
            co_return;
        if (m_generation != expected || m_accountGeneration != account || m_localBlocked) {
            Task<void> retiring = cleanup(FamilyCleanup{result.refreshToken});
            co_await std::move(retiring);
            throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
        }
        result.validate(m_wallClock);
        std::exception_ptr writeFailure;
        try {
            m_store->write(result.refreshToken);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure) {
            blockAndClear();
            Task<void> retiring = cleanup(FamilyCleanup{result.refreshToken});
            co_await std::move(retiring);
            std::rethrow_exception(writeFailure);
        }
        const std::optional<Date> expiresAt = Iso8601::parse(result.accessExpiresAt);
        assign(m_access, Access{result.accessToken, expiresAt.value_or(Date()), result.sessionId});
        assign(m_hasStoredSession, true);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error);
    Task<void> policy = refreshFailed(expected, stored, error);
    co_await std::move(policy);
}

Task<void> DesktopAccountController::refreshFailed(quint64 expected,
                                                   std::optional<QString> storedToken,
                                                   std::exception_ptr error)
{
    if (m_generation != expected)
        std::rethrow_exception(error);
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    const bool keepsSignIn =
        failure && (failure->value() == DesktopAuthFailure::transportBeforeSubmission ||
                    (failure->value() == DesktopAuthFailure::server &&
                     failure->code() == u"AUTH_RATE_LIMITED" && failure->status() == 429));
    if (keepsSignIn) {
        setPhase(Phase::unavailable);
        std::rethrow_exception(error);
    }
    QPointer<DesktopAccountController> self(this);
    if (failure && failure->requiresLogin()) {
        blockAndClear();
        setPhase(Phase::revoked);
        if (storedToken) {
            Task<void> retiring = cleanup(FamilyCleanup{*storedToken});
            co_await std::move(retiring);
        }
        std::rethrow_exception(error);
    }
    blockAndClear();
    if (storedToken) {
        Task<void> retiring = cleanup(FamilyCleanup{*storedToken});
        co_await std::move(retiring);
    }
    if (self && m_generation == expected)
        assign(m_noticeKey, uncertainNotice);
    std::rethrow_exception(error);
}

bool DesktopAccountController::deleteStoredItems()
{
    try {
        m_store->deletePending();
        m_store->remove();
        return true;
    } catch (const DesktopAuthFailure &) {
        return false; // the caller blocks the account and says so
    }
}

void DesktopAccountController::blockAndClear()
{
    bumpAccountGeneration();
    const JobHandle<void> refresh = m_refreshTask;
    m_refreshTask = JobHandle<void>();
    m_refreshLatch.reset();
    m_refreshTaskID.reset();
    refresh.cancel();
    invalidateIdentity();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    assign(m_pendingActivation, std::nullopt);
    assign(m_loginDevices, std::nullopt);
    assign(m_hasStoredSession, false);
    if (deleteStoredItems()) {
        assign(m_localBlocked, false);
        return;
    }
    assign(m_localBlocked, true);
    assign(m_cleanupNoticeKey, blockedNotice);
    assign(m_hasPendingCleanup, true);
}

void DesktopAccountController::show(std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (failure && failure->value() == DesktopAuthFailure::server &&
        isRevocationCode(failure->code()))
        assign(m_noticeKey, failure->messageKey());
    if (!m_noticeKey)
        assign(m_noticeKey, failure ? failure->messageKey()
                                    : QStringLiteral("账户服务暂时不可用，请稍后重试。"));
    if (m_phase != Phase::unavailable && m_phase != Phase::revoked)
        setPhase(Phase::unavailable);
}

Task<void> DesktopAccountController::logout()
{
    if (isSimulated())
        co_return;
    // The browser sign-in that would be copied here arrives with the browser sign-in itself;
    // until then no attempt can be open.
    setGeneration(m_generation + 1);
    invalidateIdentity();
    // A refresh in flight runs on, finds the generation moved and logs its fresh family out.
    m_refreshTask = JobHandle<void>();
    m_refreshLatch.reset();
    m_refreshTaskID.reset();
    m_expiryTask.cancel();
    m_expiryTask = JobHandle<void>();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    assign(m_summaryBusy, false);
    setPhase(Phase::signedOut);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    emit changed();
    Task<void> retiring = retireStoredSession(m_generation);
    co_await std::move(retiring);
}

Task<void> DesktopAccountController::retireStoredSession(quint64 expected)
{
    QPointer<DesktopAccountController> self(this);
    std::optional<QString> stored;
    bool readable = true;
    try {
        stored = m_store->read();
    } catch (const DesktopAuthFailure &) {
        readable = false; // its family stays unknown; the notices below say so
    }
    if (!readable) {
        assign(m_noticeKey, QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。"));
        m_unknownStoredFamily = true;
        assign(m_hasPendingCleanup, true);
        assign(m_cleanupNoticeKey,
               QStringLiteral("无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销旧 Mac 登录。"));
        blockAndClear();
    } else {
        blockAndClear();
        if (stored) {
            Task<void> retiring = cleanup(FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!self)
                co_return;
        }
    }
    if (m_generation == expected && m_localBlocked)
        assign(m_noticeKey, blockedNotice);
}

Task<void> DesktopAccountController::performCleanup(Cleanup item)
{
    if (const auto *family = std::get_if<FamilyCleanup>(&item)) {
        Task<void> loggingOut = m_api->logout(family->refreshToken);
        co_await std::move(loggingOut);
    } else {
        Task<void> cancelling = m_api->cancel(std::get<DesktopCancelInput>(item));
        co_await std::move(cancelling);
    }
}

Task<void> DesktopAccountController::cleanup(Cleanup item)
{
    QPointer<DesktopAccountController> self(this);
    // The server call runs as a job of its own: a clean-up is never its caller's to stop. The
    // refresh that asks for one has usually just been cancelled by its own blockAndClear(), and
    // the family it names must still be logged out.
    const Latch<bool> performed;
    spawn(mainExecutor(), [self, item, performed]() -> Task<void> {
        if (!self) {
            performed.resolve(false);
            co_return;
        }
        try {
            Task<void> performing = self->performCleanup(item);
            co_await std::move(performing);
            performed.resolve(true);
        } catch (...) {
            performed.resolve(false); // queued for the user's retry by the caller
        }
    });
    const bool succeeded = co_await performed.value();
    if (succeeded || !self)
        co_return;
    m_pendingCleanup.append(std::move(item));
    assign(m_hasPendingCleanup, true);
    if (!m_localBlocked)
        assign(m_cleanupNoticeKey, unconfirmedCleanupNotice);
}

Task<void> DesktopAccountController::retryCleanup()
{
    if (!canStartOperation() || m_cleanupBusy)
        co_return;
    QPointer<DesktopAccountController> self(this);
    assign(m_cleanupBusy, true);
    if (m_localBlocked) {
        if (!deleteStoredItems()) {
            assign(m_cleanupNoticeKey, blockedNotice);
            assign(m_cleanupBusy, false);
            co_return;
        }
        assign(m_localBlocked, false);
    }
    const QList<Cleanup> items = std::exchange(m_pendingCleanup, {});
    for (const Cleanup &item : items) {
        Task<void> retrying = cleanup(item);
        co_await std::move(retrying);
        if (!self)
            co_return;
    }
    assign(m_hasPendingCleanup,
           m_localBlocked || m_unknownStoredFamily || !m_pendingCleanup.isEmpty());
    if (!m_hasPendingCleanup)
        assign(m_cleanupNoticeKey, std::nullopt);
    assign(m_cleanupBusy, false);
}

// -- Authenticated request broker ------------------------------------------------------------

void DesktopAccountController::brokerFailed(quint64 generation, std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (m_generation != generation || !failure || !failure->requiresLogin())
        return;
    blockAndClear();
    setPhase(Phase::revoked);
    show(error);
}

Task<HttpsReply> DesktopAccountController::authenticatedRequest(HttpsRequest request)
{
    if (request.method.isEmpty())
        request.method = "GET";
    const std::optional<qint64> limit = AuthenticatedEndpoints::replyLimit(
        request.url, request.method, m_configuration.origin(), m_recordReplyLimit);
    if (!limit || isSimulated() || m_localBlocked || !m_identity)
        throw authRequired();
    request.replyLimit = *limit;

    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    std::exception_ptr error;
    try {
        if (!m_access || m_access->expiresAt.secondsSince2001 - now().secondsSince2001 <= 30) {
            Task<void> refreshing = refreshCredentials();
            co_await std::move(refreshing);
        }
        bool mayRetry = true;
        while (true) {
            if (!self || !stillCurrent(generation, accountGeneration) || !m_identity || !m_access ||
                m_localBlocked)
                throw CancellationError();
            HttpsRequest outgoing = request;
            outgoing.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                const QByteArray name = header.first.toLower();
                return name == "authorization" || name == "cookie" || name == "origin" ||
                       name == "accept";
            });
            outgoing.headers.emplaceBack("Authorization", "Bearer " + m_access->token.toUtf8());
            outgoing.headers.emplaceBack("Accept", "application/json");
            Task<HttpsReply> sending = m_api->authenticated(std::move(outgoing));
            HttpsReply reply = co_await std::move(sending);
            if (!self || !stillCurrent(generation, accountGeneration) || !m_identity ||
                m_localBlocked)
                throw CancellationError();
            const std::optional<QString> code = replyCode(reply.body);
            if (code && isRevocationCode(*code))
                throw DesktopAuthFailure(*code, reply.status);
            if (reply.status != 401)
                co_return reply;
            if (!mayRetry)
                throw authRequired();
            Task<void> refreshing = refreshCredentials();
            co_await std::move(refreshing);
            mayRetry = false;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        brokerFailed(generation, error);
    std::rethrow_exception(error);
}

// -- Login clients and membership texts ------------------------------------------------------

QUrl DesktopAccountController::serviceUrl(const QString &path) const
{
    QUrl url = m_configuration.origin();
    url.setPath(path);
    return url;
}

Task<void> DesktopAccountController::loadLoginDevices()
{
    if (!m_identity || m_devicesBusy)
        co_return;
    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    assign(m_devicesBusy, true);
    HttpsRequest request;
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices"));
    request.timeout = 60;
    bool failed = false;
    try {
        Task<HttpsReply> sending = authenticatedRequest(std::move(request));
        const HttpsReply reply = co_await std::move(sending);
        if (!self)
            co_return;
        if (reply.status != 200)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
        const auto envelope = DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(reply.body);
        if (!stillCurrent(generation, accountGeneration) || !m_identity) {
            assign(m_devicesBusy, false);
            co_return;
        }
        const DesktopLoginDevices &list = envelope.data;
        if (list.maxActiveClients != 2 || list.activeCount < 0 || list.activeCount > 2 ||
            list.clients.size() > 100)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        assign(m_loginDevices, std::optional(list));
    } catch (...) {
        failed = true; // every failure, the broker's included, becomes the notice below
    }
    if (!self)
        co_return;
    if (failed && m_generation == generation && m_phase != Phase::revoked)
        assign(m_noticeKey, QStringLiteral("暂时无法获取登录客户端，请重试。"));
    assign(m_devicesBusy, false);
}

Task<void> DesktopAccountController::revokeLoginDevice(DesktopLoginDevices::Client client)
{
    if (!client.canRevoke || m_devicesBusy)
        co_return;
    if (client.isCurrent) {
        Task<void> signingOut = logout();
        co_await std::move(signingOut);
        co_return;
    }
    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    HttpsRequest request;
    request.method = "POST";
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices/revoke"));
    request.timeout = 60;
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), client.id}})
                       .toJson(QJsonDocument::Compact);
    bool failed = false;
    try {
        Task<HttpsReply> sending = authenticatedRequest(std::move(request));
        const HttpsReply reply = co_await std::move(sending);
        if (!self || !stillCurrent(generation, accountGeneration))
            co_return;
        if (reply.status < 200 || reply.status > 299)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
    } catch (...) {
        failed = true; // every failure, the broker's included, becomes the notice below
    }
    if (!self)
        co_return;
    if (failed) {
        if (m_generation == generation && m_phase != Phase::revoked)
            assign(m_noticeKey, QStringLiteral("退出客户端失败，请重试。"));
        co_return;
    }
    Task<void> reloading = loadLoginDevices();
    co_await std::move(reloading);
}

bool DesktopAccountController::openPage(InterfaceLanguage language, const QString &page)
{
    const QString locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                            : QStringLiteral("en");
    return m_openBrowser(serviceUrl(u'/' + locale + page));
}

void DesktopAccountController::openMembership(InterfaceLanguage language)
{
    if (!openPage(language, QStringLiteral("/membership")))
        assign(m_noticeKey, QStringLiteral("无法打开默认浏览器，请重试。"));
}

void DesktopAccountController::openDevices(InterfaceLanguage language)
{
    if (!openPage(language, QStringLiteral("/account")))
        assign(m_cleanupNoticeKey, QStringLiteral("无法打开默认浏览器，请重试。"));
}

QString DesktopAccountController::subscriptionStatus(const QString &word)
{
    if (word == u"active")
        return QStringLiteral("有效");
    if (word == u"trialing")
        return QStringLiteral("试用中");
    if (word == u"past_due" || word == u"unpaid")
        return QStringLiteral("待处理付款");
    if (word == u"canceled" || word == u"incomplete_expired")
        return QStringLiteral("已结束");
    if (word == u"paused")
        return QStringLiteral("已暂停");
    if (word == u"incomplete")
        return QStringLiteral("付款待确认");
    return QStringLiteral("状态待确认");
}

const DesktopMembership *DesktopAccountController::shownMembership() const
{
    if (m_phase != Phase::signedIn || m_summaryBusy || !m_identity ||
        m_identity->membership.status != u"ready" || !m_identity->membership.data)
        return nullptr;
    return &*m_identity->membership.data;
}

QString DesktopAccountController::membershipTitle(InterfaceLanguage language) const
{
    const DesktopMembership *membership = shownMembership();
    if (!membership)
        return localized(language, QStringLiteral("暂时无法获取会员信息"));
    if (membership->developmentMembership)
        return localized(language, QStringLiteral("开发权益"));
    if (membership->experience || (membership->plan && membership->plan->kind == u"experience"))
        return localized(language, QStringLiteral("体验权益"));
    if (membership->subscription) {
        const std::optional<QString> planId =
            membership->plan ? membership->plan->planId : std::nullopt;
        QString plan;
        if (planId == u"basic")
            plan = QStringLiteral("Basic");
        else if (planId == u"pro")
            plan = QStringLiteral("Pro");
        else if (planId == u"max")
            plan = QStringLiteral("Max");
        else
            plan = localized(language, QStringLiteral("会员"));
        return plan + QStringLiteral(" · ") +
               localized(language, subscriptionStatus(membership->subscription->status));
    }
    if (membership->onlineTestMembership && membership->onlineTestMembership->planId == u"pro") {
        const std::optional<Date> endsAt = Iso8601::parse(membership->onlineTestMembership->endsAt);
        if (endsAt && *endsAt > now())
            return localized(language, QStringLiteral("Pro 测试权益"));
    }
    return localized(language, QStringLiteral("未开通会员"));
}

QString DesktopAccountController::allowance(InterfaceLanguage language) const
{
    const QString unavailable = localized(language, QStringLiteral("暂时无法获取额度"));
    const DesktopMembership *membership = shownMembership();
    if (!membership)
        return unavailable;
    if (!membership->quota)
        return localized(language, QStringLiteral("暂无可用权益"));
    // Exact decimal arithmetic: the service's millisecond counts are decimal text and a
    // binary double would round a half hour the wrong way now and then.
    const std::optional<QString> hours =
        DecimalText::nonNegativeQuotient(membership->quota->availableMs, 3600000, 1);
    if (!hours)
        return unavailable;
    const QLocale locale(language == InterfaceLanguage::simplifiedChinese
                             ? QStringLiteral("zh_CN")
                             : QStringLiteral("en_US"));
    return text(language, QStringLiteral("剩余 %@ 小时"), {DecimalText::grouped(*hours, locale)});
}

AccountSummary DesktopAccountController::summary(InterfaceLanguage language) const
{
    if (m_simulatedSummary)
        return AccountSummary{localized(language, m_simulatedSummary->name),
                              localized(language, m_simulatedSummary->label),
                              localized(language, m_simulatedSummary->allowance), true};
    const QString product = localized(language, QStringLiteral("Tarvex 账户"));
    AccountSummary summary;
    if (m_identity && m_identity->user.name && !m_identity->user.name->isEmpty())
        summary.name = *m_identity->user.name;
    else if (m_identity && m_identity->user.email)
        summary.name = *m_identity->user.email;
    else
        summary.name = product;
    summary.label = m_identity ? product : localized(language, statusKey());
    if (m_phase != Phase::signedIn || m_summaryBusy) {
        summary.allowance = localized(language, m_hasStoredSession || m_identity
                                                    ? QStringLiteral("暂时无法获取额度")
                                                    : QStringLiteral("登录后查看额度"));
    } else {
        summary.allowance = allowance(language);
    }
    summary.isSimulated = false;
    return summary;
}

} // namespace tarvex
