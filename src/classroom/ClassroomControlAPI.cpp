/*
 * Builds the classroom requests, sends them through the injected exchange and decodes what comes
 * back. A public operation checks the arguments that go into a path or choose an action, then
 * passes a path and an optional body to request(), directly or by way of state(). request()
 * returns the bytes that ServiceEnvelope takes from the reply, and the caller decodes them into a
 * snapshot, the capabilities or a credential. Checks come before the send, so a refused value
 * costs no traffic. The members are const after construction, so calls that overlap share no
 * changing state.
 */
#include "classroom/ClassroomControlAPI.h"

#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomValidation.h"
#include "classroom/ServiceEnvelope.h"
#include "lesson/LessonConfiguration.h"
#include "support/StrictJson.h"
#include "support/async/Clock.h"

#include <QStringList>

#include <utility>

namespace tarvex {

namespace {

// Turns a failed check into INVALID_REQUEST, the one code this client raises for its own
// arguments.
void requireValid(bool check)
{
    if (!check)
        throw ClassroomFailure(ClassroomFailure::invalidRequest);
}

// The service's two-letter code of a lesson language.
QString serviceCode(LessonLanguage language)
{
    switch (language) {
    case LessonLanguage::english:
        return QStringLiteral("en");
    case LessonLanguage::simplifiedChinese:
        return QStringLiteral("zh");
    case LessonLanguage::french:
        return QStringLiteral("fr");
    case LessonLanguage::japanese:
        return QStringLiteral("ja");
    case LessonLanguage::spanish:
        return QStringLiteral("es");
    }
    // Reached only by a value outside the enumerators, which gives a null string. The switch has
    // no default, so a compiler that checks switches can point out a language added without a
    // code.
    return {};
}

// 8 to 128 bytes of ASCII letters, digits, "-", "_", "." and ":".
bool isIdempotencyKey(const QString &key)
{
    // size() counts UTF-16 units; they equal bytes only because the loop below admits nothing but
    // ASCII. An empty key already fails here.
    if (key.size() < 8 || key.size() > 128)
        return false;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.' ||
                             u == u':';
        if (!allowed)
            return false;
    }
    return true;
}

// Identifiers are checked before they are put into a path, so a path is always one of the fixed
// forms and cannot reach another endpoint.
QString classroomPath(const QString &classroomID)
{
    requireValid(ClassroomValidation::id(classroomID));
    return QStringLiteral("/api/v1/classrooms/") + classroomID;
}

} // namespace

ClassroomControlAPI::ClassroomControlAPI(const DesktopAuthConfiguration &configuration,
                                         Authenticate authenticate, std::shared_ptr<Clock> clock,
                                         QStringList speechEndpoints)
    : m_origin(configuration.origin()), m_authenticate(std::move(authenticate)),
      m_clock(std::move(clock)), m_speechEndpoints(std::move(speechEndpoints))
{ }

Task<QByteArray> ClassroomControlAPI::request(QString path, std::optional<QJsonObject> body)
{
    HttpsRequest request;
    request.url = m_origin;
    // The path goes on a copy of the origin, so m_origin stays as it was for the next call.
    request.url.setPath(path);
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // The presence of a body decides, not its content: the empty object that notify() passes still
    // makes a POST, while nullopt leaves the method HttpsRequest starts with.
    if (body) {
        request.method = QByteArrayLiteral("POST");
        request.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        request.body = StrictJson::write(*body);
    }
    request.replyLimit = ServiceEnvelope::maxBytes;
    request.timeout = requestTimeout;
    const HttpsReply reply = co_await m_authenticate(std::move(request));
    co_return ServiceEnvelope::data(reply);
}

// The parameters are taken by value because the coroutine keeps its own copies across the
// suspension; a reference to a caller's temporary could dangle by then.
Task<ClassroomState> ClassroomControlAPI::state(QString path, std::optional<QJsonObject> body)
{
    const QByteArray data = co_await request(std::move(path), std::move(body));
    const ClassroomState snapshot = ClassroomState::decode(data);
    // Runs before the return, so a snapshot that validate() throws on never reaches a caller.
    snapshot.validate();
    co_return snapshot;
}

Task<ClassroomState> ClassroomControlAPI::current()
{
    co_return co_await state(QStringLiteral("/api/v1/classrooms/current"), std::nullopt);
}

Task<ClassroomState> ClassroomControlAPI::get(QString classroomID)
{
    co_return co_await state(classroomPath(classroomID), std::nullopt);
}

Task<ClassroomCapabilities> ClassroomControlAPI::capabilities()
{
    // Calls request() directly, since this reply holds no classroom snapshot for state() to
    // decode.
    const QByteArray data = co_await request(QStringLiteral("/api/v1/languages"), std::nullopt);
    co_return ClassroomCapabilities::decode(data);
}

Task<ClassroomState> ClassroomControlAPI::create(LessonConfiguration configuration)
{
    // Any input other than systemAudio is sent as "MICROPHONE", so a further kind of input would
    // need its own case here. English to Japanese from system audio with saving on gives "en",
    // "ja", "SYSTEM_AUDIO" and true.
    const QJsonObject body{
        {QStringLiteral("sourceLanguage"), serviceCode(configuration.sourceLanguage)},
        {QStringLiteral("targetLanguage"), serviceCode(configuration.targetLanguage)},
        {QStringLiteral("audioSource"), configuration.input == LessonInput::systemAudio
                                            ? QStringLiteral("SYSTEM_AUDIO")
                                            : QStringLiteral("MICROPHONE")},
        {QStringLiteral("saveTranscript"), configuration.saveText},
    };
    co_return co_await state(QStringLiteral("/api/v1/classrooms"), body);
}

Task<SonioxCredential> ClassroomControlAPI::issue(QString classroomID, QString action, QString key)
{
    // The action becomes the last part of a path below, so only these exact words are let through.
    const QStringList actions{QStringLiteral("connect"), QStringLiteral("resume"),
                              QStringLiteral("reconnect")};
    requireValid(actions.contains(action));
    requireValid(isIdempotencyKey(key));
    // Needed besides the check in classroomPath(), because "connect" puts the identifier into the
    // body and never calls that function.
    requireValid(ClassroomValidation::id(classroomID));

    QString path;
    QJsonObject body{{QStringLiteral("idempotencyKey"), key}};
    // For a classroom X, "connect" posts to "/api/v1/connections" with X in the body, while
    // "resume" posts to "/api/v1/classrooms/X/resume" with only the key in the body.
    if (action == QLatin1String("connect")) {
        path = QStringLiteral("/api/v1/connections");
        body.insert(QStringLiteral("classroomId"), classroomID);
    } else {
        path = classroomPath(classroomID) + QLatin1Char('/') + action;
    }
    // The credential pairs the service's clock with the moment the request left, not with when
    // the reply came back, so its key never looks younger than it is.
    const double sentAt = m_clock->now();
    const QByteArray data = co_await request(std::move(path), std::move(body));
    co_return SonioxCredential(data, classroomID, sentAt, m_speechEndpoints);
}

Task<ClassroomState> ClassroomControlAPI::notify(QString classroomID, QString intent)
{
    const QStringList intents{QStringLiteral("pause"), QStringLiteral("finish"),
                              QStringLiteral("heartbeat")};
    // The intent ends the path as the action does in issue(), so it is held to a fixed list as
    // well.
    requireValid(intents.contains(intent));
    co_return co_await state(classroomPath(classroomID) + QLatin1Char('/') + intent, QJsonObject());
}

} // namespace tarvex
