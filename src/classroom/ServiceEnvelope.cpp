/*
 * Turns one service reply into either the compact JSON of its payload or a thrown
 * ClassroomFailure. Size is checked before parsing and parsing before the success test, and only a
 * reply that fails that test has its code and delay read.
 */
#include "classroom/ServiceEnvelope.h"

#include "classroom/ClassroomFailure.h"
#include "support/DecimalText.h"
#include "support/HttpsReply.h"
#include "support/StrictJson.h"

#include <QJsonObject>

#include <optional>

namespace tarvex {

namespace {

// 1 to 80 bytes of "A" to "Z", "0" to "9" and "_".
bool isWellFormedCode(const QString &code)
{
    // The length counts UTF-16 units, which equals bytes for the codes that pass, since the loop
    // lets only ASCII through.
    if (code.isEmpty() || code.size() > 80)
        return false;
    for (QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'))
            return false;
    }
    return true;
}

// The header wins; an HTTP date there does not parse, and the body's whole number stands in.
std::optional<qint64> retryDelay(const HttpsReply &reply, const QJsonObject &body)
{
    if (const std::optional<QByteArray> header = reply.header("Retry-After")) {
        // A number parsed here is final: if it is out of range the reply is refused, even when the
        // body holds a usable one.
        if (const auto seconds = DecimalText::toInteger(QString::fromLatin1(*header)))
            return seconds;
    }
    return StrictJson::wholeNumber(body.value(QStringLiteral("retryAfterSeconds")));
}

} // namespace

QByteArray ServiceEnvelope::data(const HttpsReply &reply)
{
    if (reply.body.size() > maxBytes)
        throw ClassroomFailure(ClassroomFailure::invalidResponse);
    QJsonObject body;
    try {
        body = StrictJson::parseObject(reply.body);
    } catch (const StrictJsonError &) {
        throw ClassroomFailure(ClassroomFailure::invalidResponse);
    }

    // Both halves are needed: a 200 reply whose "status" is not "ready" goes on to the failure
    // path below.
    const bool success = reply.status >= 200 && reply.status <= 299 &&
                         body.value(QStringLiteral("status")) == QStringLiteral("ready");
    if (success) {
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (data.isObject())
            return StrictJson::write(data.toObject());
        if (data.isArray())
            return StrictJson::write(data.toArray());
        throw ClassroomFailure(ClassroomFailure::invalidResponse);
    }

    const QJsonValue codeValue = body.value(QStringLiteral("code"));
    QString code =
        codeValue.isString() ? codeValue.toString() : ClassroomFailure::controlUnavailable;
    const std::optional<qint64> delay = retryDelay(reply, body);
    // This precedes the status mapping, so a 401 with a delay of 0 reports an invalid response,
    // not "AUTH_REQUIRED".
    if (delay && (*delay < 1 || *delay > ClassroomFailure::maxRetryAfterSeconds))
        throw ClassroomFailure(ClassroomFailure::invalidResponse);
    if (reply.status == 401)
        code = ClassroomFailure::authRequired;
    else if (!isWellFormedCode(code))
        code = ClassroomFailure::controlUnavailable;
    throw ClassroomFailure(code, delay);
}

} // namespace tarvex
