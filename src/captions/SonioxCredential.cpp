#include "captions/SonioxCredential.h"

#include "account/DesktopAuthValue.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonConfiguration.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace tarvex {

namespace {

constexpr qint64 microsecondsPerSecond = 1000000;

// The checked members of a grant, as read; nothing of it outlives the constructor.
struct Grant
{
    QString connectionId;
    QString classroomId;
    QString state;
    QString serverTime;
    QString connectBy;
    QString safeReleaseAt;
    qint64 maxDurationSeconds = 0;
    QString apiKey;
    QString websocketUrl;
    QString expiresAt;
};

Grant decode(const QByteArray &data)
{
    const JsonObjectReader grant(StrictJson::parseObject(data));
    const JsonObjectReader temporary = grant.object(QStringLiteral("temporaryCredential"));
    return Grant{
        grant.string(QStringLiteral("connectionId")),
        grant.string(QStringLiteral("classroomId")),
        grant.string(QStringLiteral("state")),
        grant.string(QStringLiteral("serverTime")),
        grant.string(QStringLiteral("connectBy")),
        grant.string(QStringLiteral("safeReleaseAt")),
        grant.integer(QStringLiteral("maxDurationSeconds")),
        temporary.string(QStringLiteral("apiKey")),
        temporary.string(QStringLiteral("websocketUrl")),
        temporary.string(QStringLiteral("expiresAt")),
    };
}

// 16 to 4096 printable ASCII characters (U+0021 to U+007E): no space, no control, nothing else.
bool isTemporaryKey(const QString &key)
{
    if (key.size() < 16 || key.size() > 4096)
        return false;
    for (QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Seconds from `earlier` to `later` in whole microseconds. Dates are doubles counted from 2001,
// so a difference of exactly 10 ms can come out a hair under or over; the time rules' bounds are
// meant exactly.
qint64 microsecondsBetween(Date earlier, Date later)
{
    return std::llround(later.secondsSince(earlier) * double(microsecondsPerSecond));
}

[[noreturn]] void refuse()
{
    throw SonioxFailure(SonioxFailure::invalidCredential);
}

} // namespace

SonioxCredential::SonioxCredential(const QByteArray &productionData, const QString &classroomID,
                                   double receivedAt, const QStringList &allowedEndpoints)
{
    if (productionData.size() > maxGrantBytes)
        refuse();
    Grant grant;
    try {
        grant = decode(productionData);
    } catch (const StrictJsonError &) {
        // The reason names a member, never a value; the caller still learns only the refusal.
        refuse();
    }
    if (!DesktopAuthValue::isOpaqueID(grant.connectionId))
        refuse();
    if (!DesktopAuthValue::isOpaqueID(grant.classroomId) || grant.classroomId != classroomID)
        refuse();
    if (grant.state != QLatin1String("ISSUED"))
        refuse();
    if (!isTemporaryKey(grant.apiKey))
        refuse();
    if (grant.maxDurationSeconds < 1 || grant.maxDurationSeconds > 7200)
        refuse();

    const std::optional<Date> serverTime = Iso8601::parse(grant.serverTime);
    const std::optional<Date> connectBy = Iso8601::parse(grant.connectBy);
    const std::optional<Date> expiresAt = Iso8601::parse(grant.expiresAt);
    const std::optional<Date> safeReleaseAt = Iso8601::parse(grant.safeReleaseAt);
    if (!serverTime || !connectBy || !expiresAt || !safeReleaseAt)
        refuse();

    // The service gives the client at most 65 s to connect, the key lives exactly that long, and
    // the connection's safe release leaves a margin of 15 s to an hour after the longest stream.
    const qint64 connectWindow = microsecondsBetween(*serverTime, *connectBy);
    if (connectWindow <= 0 || connectWindow > 65 * microsecondsPerSecond)
        refuse();
    if (std::llabs(microsecondsBetween(*connectBy, *expiresAt)) >= 10000)
        refuse();
    // The key may end a little before connectBy; one that has ended by the moment of issue could
    // only fail later as expired, so it is refused here.
    if (microsecondsBetween(*serverTime, *expiresAt) <= 0)
        refuse();
    const qint64 releaseMargin = microsecondsBetween(*connectBy, *safeReleaseAt) -
                                 grant.maxDurationSeconds * microsecondsPerSecond;
    if (releaseMargin < 15 * microsecondsPerSecond || releaseMargin > 3600 * microsecondsPerSecond)
        refuse();
    if (microsecondsBetween(*serverTime, *safeReleaseAt) > 10865 * microsecondsPerSecond)
        refuse();

    if (!QUrl(grant.websocketUrl, QUrl::StrictMode).isValid())
        refuse();
    const std::optional<SonioxPolicy> policy =
        SonioxPolicy::forEndpoint(grant.websocketUrl, allowedEndpoints);
    if (!policy)
        refuse();

    m_connectionID = QUuid::createUuid();
    m_serverConnectionID = grant.connectionId;
    m_serverClock = *serverTime;
    m_receivedAt = receivedAt;
    m_secret = grant.apiKey;
    m_expiresAt = *expiresAt;
    m_endpoint = policy->endpoint();
    m_model = policy->model();
    m_maxDuration = grant.maxDurationSeconds;
}

QString SonioxCredential::configuration(const LessonConfiguration &lesson,
                                        double monotonicNow) const
{
    const Date now = m_serverClock.addingSeconds(monotonicNow - m_receivedAt);
    if (!(m_expiresAt > now))
        throw SonioxFailure(SonioxFailure::expiredCredential);
    if (lesson.sourceLanguage != LessonLanguage::english ||
        lesson.targetLanguage != LessonLanguage::simplifiedChinese)
        throw SonioxFailure(SonioxFailure::unsupportedLanguage);

    const QJsonObject message{
        {QStringLiteral("api_key"), m_secret},
        {QStringLiteral("model"), m_model},
        {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
        {QStringLiteral("sample_rate"), 16000},
        {QStringLiteral("num_channels"), 1},
        {QStringLiteral("language_hints"), QJsonArray{QStringLiteral("en")}},
        {QStringLiteral("enable_endpoint_detection"), true},
        {QStringLiteral("translation"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("one_way")},
                     {QStringLiteral("target_language"), QStringLiteral("zh")}}},
    };
    return QString::fromUtf8(StrictJson::write(message));
}

QByteArray SonioxCredential::upgradeAuthorization() const
{
    return QByteArrayLiteral("Bearer ") + m_secret.toUtf8();
}

QString SonioxCredential::description() const
{
    return QStringLiteral("SonioxCredential(redacted)");
}

QString SonioxCredential::debugDescription() const
{
    return description();
}

QDebug operator<<(QDebug debug, const SonioxCredential &credential)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << credential.debugDescription();
    return debug;
}

} // namespace tarvex
