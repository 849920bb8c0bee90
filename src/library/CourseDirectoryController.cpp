/*
 * Keeps one owner's course directory in memory, serving a cached copy first and letting the
 * service confirm or replace it. An account change clears the fields, reads the stored entry and
 * starts a refresh; the refresh sends a conditional request and judges the reply against the
 * account before taking it. Stored entries and reply bodies pass the same size, strict JSON and
 * snapshot checks. The offline flag stays true until a refresh succeeds, and name lookups use it
 * to tell a cached directory from a confirmed one.
 */
#include "library/CourseDirectoryController.h"

#include "account/AccountController.h"
#include "account/AuthenticatedEndpoints.h"
#include "support/DefaultsStore.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/StrictJson.h"
#include "support/UnicodeProperties.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/MainExecutor.h"

#include <QStringDecoder>

#include <exception>

namespace tarvex {

namespace {

// The user identifier is appended as it stands, so user "u7" is stored under
// "tarvex.course-directory.v1.u7". Changing this text leaves existing entries unread.
const QString cachePrefix = QStringLiteral("tarvex.course-directory.v1.");

// The directory of a course reply body: a "ready" envelope whose data is a usable directory.
std::optional<AccountCourseDirectory> readReply(const QByteArray &body)
{
    if (body.size() > CourseDirectoryController::maxBytes)
        return std::nullopt;
    try {
        const JsonObjectReader envelope(
            StrictJson::parseObject(body, CourseDirectoryController::maxBytes));
        // Both members are read before the status is judged, so an unreadable one and a status
        // other than "ready" end in the same empty result.
        const QString status = envelope.string(QStringLiteral("status"));
        AccountCourseDirectory directory =
            AccountCourseDirectory::fromJson(envelope.object(QStringLiteral("data")));
        if (status != u"ready" || !directory.isValidSnapshot())
            return std::nullopt;
        return directory;
    } catch (const StrictJsonError &) {
        return std::nullopt; // an unreadable reply is a failed refresh, reported by the caller
    }
}

// The reply's entity tag when it can be kept: valid UTF-8 (so that the tag sent back is the
// very bytes received) and acceptable.
std::optional<QString> entityTag(const HttpsReply &reply)
{
    const std::optional<QByteArray> header = reply.header("ETag");
    // An empty result does not fail the refresh: the directory is kept without a tag, and the next
    // request is then unconditional.
    if (!header || header->size() > CourseDirectoryController::maxEntityTagBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the header count as an error instead of
    // being held back for more input. The conversion happens when the QString is built, so
    // hasError() has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString tag = decoder(*header);
    if (decoder.hasError() || !CourseDirectoryController::isAcceptableEntityTag(tag))
        return std::nullopt;
    return tag;
}

} // namespace

const qint64 CourseDirectoryController::maxBytes =
    AuthenticatedEndpoints::courseDirectoryReplyLimit;
const QString CourseDirectoryController::failureNotice =
    QStringLiteral("课程目录刷新失败，可使用缓存或未分类继续。");

CourseDirectoryController::Cache
CourseDirectoryController::Cache::fromJson(const JsonObjectReader &json)
{
    Cache cache;
    // Only the JSON shape is settled here; restoreCache() still checks the snapshot and the tag
    // before using either.
    cache.directory = AccountCourseDirectory::fromJson(json.object(QStringLiteral("directory")));
    cache.etag = json.optionalString(QStringLiteral("etag"));
    return cache;
}

QJsonObject CourseDirectoryController::Cache::toJson() const
{
    QJsonObject json{{QStringLiteral("directory"), directory.toJson()}};
    if (etag)
        json.insert(QStringLiteral("etag"), *etag);
    return json;
}

QString CourseDirectoryController::cacheKey(const QString &owner)
{
    return cachePrefix + owner;
}

bool CourseDirectoryController::isAcceptableEntityTag(QStringView tag)
{
    // The limit counts UTF-8 bytes, not UTF-16 units: 400 characters of three bytes each make 1200
    // bytes and are refused, though the view's length is only 400.
    if (tag.toUtf8().size() > maxEntityTagBytes)
        return false;
    const QList<char32_t> scalars = UnicodeProperties::scalars(tag);
    return std::none_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        return UnicodeProperties::isControl(scalar) || UnicodeProperties::isFormat(scalar);
    });
}

CourseDirectoryController::CourseDirectoryController(AccountController &account,
                                                     DefaultsStore &storage,
                                                     DesktopAuthConfiguration configuration,
                                                     QObject *parent)
    : QObject(parent), m_account(account), m_storage(storage),
      m_configuration(std::move(configuration)), m_refreshes(mainExecutor())
{ }

void CourseDirectoryController::setDirectory(std::optional<AccountCourseDirectory> directory)
{
    m_directory = std::move(directory);
    emit changed();
}

void CourseDirectoryController::invalidate()
{
    // The running refresh is ended before the fields are cleared. It then no longer reaches its
    // own reset of m_busy, so that is done here; otherwise canRefresh() would stay false.
    m_refreshes.advance();
    m_task = JobHandle<void>();
    assign(m_busy, false);
    assign(m_owner, std::nullopt);
    setDirectory(std::nullopt);
    assign(m_etag, std::nullopt);
    assign(m_offline, true);
    assign(m_notice, std::nullopt);
}

void CourseDirectoryController::accountChanged()
{
    invalidate();
    const std::optional<DesktopMeResult> &identity = m_account.identity();
    // The owner is set before refresh() is called, because refresh() compares it with the identity
    // and would come back here if they differed. The cache is restored before it too, so that the
    // request can carry the cached tag.
    assign(m_owner, identity ? std::optional(identity->user.id) : std::nullopt);
    if (m_owner)
        restoreCache(*m_owner);
    refresh();
}

void CourseDirectoryController::restoreCache(const QString &owner)
{
    // Whatever is wrong with an entry, it is ignored silently: the refresh that follows decides.
    const std::optional<QByteArray> data = m_storage.dataValue(cacheKey(owner));
    if (!data || data->size() > maxBytes)
        return;
    Cache cache;
    try {
        // Parsed into a local value, so a bad entry leaves the directory and tag as invalidate()
        // left them.
        cache = Cache::fromJson(JsonObjectReader(StrictJson::parseObject(*data, maxBytes)));
    } catch (const StrictJsonError &) {
        return;
    }
    // An unacceptable tag rejects the whole entry here, whereas in a fresh reply it costs only the
    // tag.
    if (!cache.directory.isValidSnapshot() || (cache.etag && !isAcceptableEntityTag(*cache.etag)))
        return;
    // m_offline is left true: the restored directory supplies names but is not yet confirmed.
    setDirectory(std::move(cache.directory));
    assign(m_etag, cache.etag);
}

bool CourseDirectoryController::canRefresh() const
{
    return !m_busy && !m_account.isSimulated() && !m_account.localBlocked() &&
           m_account.identity().has_value();
}

void CourseDirectoryController::refresh()
{
    if (!canRefresh())
        return;
    // canRefresh() has already required an identity, so it can be dereferenced.
    const QString user = m_account.identity()->user.id;
    // accountChanged() takes the new owner and calls refresh() again; the identifiers then match,
    // so the detour is made once.
    if (m_owner != user) {
        accountChanged();
        return;
    }
    m_refreshes.advance();
    const quint64 generation = m_account.accountGeneration();
    // Set before the job is spawned, so a further call is dropped from this point on.
    assign(m_busy, true);
    assign(m_notice, std::nullopt);
    m_task = m_refreshes.spawn([this, generation, user]() -> Task<void> {
        Task<void> refreshing = performRefresh(generation, user);
        co_await std::move(refreshing);
    });
}

bool CourseDirectoryController::isStale(quint64 accountGeneration, const QString &owner) const
{
    const std::optional<DesktopMeResult> &identity = m_account.identity();
    // The generation catches what the identifier cannot: a refresh begun in generation 4 is stale
    // in generation 5 even if the same user is signed in.
    return m_account.accountGeneration() != accountGeneration || m_owner != owner || !identity ||
           identity->user.id != owner;
}

Task<void> CourseDirectoryController::performRefresh(quint64 accountGeneration, QString owner)
{
    HttpsRequest request;
    request.url = m_configuration.origin();
    request.url.setPath(QStringLiteral("/api/v1/courses"));
    request.timeout = 60;
    // A tag is only ever stored beside its directory and is cleared with it, so a 304 refers to
    // the directory held here.
    if (m_etag)
        request.headers.emplaceBack("If-None-Match", m_etag->toUtf8());

    // Every failure of the request, the broker's own included, is judged below: dropped when
    // stale, otherwise a failed refresh.
    Task<HttpsReply> sending = m_account.authenticatedRequest(std::move(request));
    const Outcome<HttpsReply> reply = co_await attempt(std::move(sending));
    // invalidate() or accountChanged() advance the refreshes, which ends this job at its wait
    // for the reply; a cancellation that came without a wait finds the fields settled.
    const bool cancelled = co_await isCancelled();
    if (cancelled || isStale(accountGeneration, owner)) {
        // Should the account have moved on without either, this refresh must still not leave
        // the picker busy.
        assign(m_busy, false);
        co_return;
    }
    // A failed refresh leaves the directory and its tag in place; only the offline flag and the
    // notice tell of it.
    const bool succeeded = reply.hasValue() && accept(reply.value(), owner);
    assign(m_offline, !succeeded);
    assign(m_busy, false);
    if (!succeeded)
        assign(m_notice, failureNotice);
}

bool CourseDirectoryController::accept(const HttpsReply &reply, const QString &owner)
{
    // Nothing is rewritten, as memory and cache entry already match the tag sent. Without a
    // directory to confirm, a 304 counts as a failure.
    if (reply.status == 304)
        return m_directory.has_value();
    if (reply.status != 200)
        return false;
    std::optional<AccountCourseDirectory> directory = readReply(reply.body);
    if (!directory)
        return false;
    // Copied before the directory is moved away below. A reply without a usable tag clears the
    // former one, so an old tag is never paired with the new directory.
    const Cache cache{*directory, entityTag(reply)};
    setDirectory(std::move(directory));
    assign(m_etag, cache.etag);
    m_storage.setValue(cacheKey(owner), StrictJson::write(cache.toJson()));
    return true;
}

QString CourseDirectoryController::name(const std::optional<QString> &id,
                                        const std::optional<QString> &snapshot) const
{
    if (!id)
        return QStringLiteral("未分类");
    if (m_directory) {
        for (const AccountCourse &course : m_directory->courses) {
            if (course.id == *id)
                return course.name;
        }
        // A cached directory lacking the course proves nothing, so the snapshot is used: a missing
        // course with snapshot "Algebra" shows "Algebra" while offline, and as uncategorised once
        // a refresh has succeeded.
        if (!m_offline)
            return QStringLiteral("未分类");
    }
    return snapshot.value_or(QStringLiteral("课程目录暂不可用"));
}

bool CourseDirectoryController::invalid(const std::optional<QString> &id) const
{
    if (!id || !m_directory || m_offline)
        return false;
    return std::none_of(m_directory->courses.begin(), m_directory->courses.end(),
                        [&](const AccountCourse &course) { return course.id == *id; });
}

QUrl CourseDirectoryController::managementURL() const
{
    QUrl url = m_configuration.origin();
    // setPath() replaces any path of the origin; language "en" gives "/en/courses".
    url.setPath(u'/' + m_accountLanguage + QStringLiteral("/courses"));
    return url;
}

} // namespace tarvex
