#pragma once

#include "account/DesktopAuthConfiguration.h"
#include "captions/SonioxPolicy.h"
#include "classroom/ClassroomControlServing.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;

// The JSON client of the service's classroom endpoints under "/api/v1/". Every request travels
// through one injected exchange, the account's authenticated request, which checks the address,
// attaches the bearer token and refreshes it; what it throws passes through here unchanged. No
// request is retried here. Main thread only; it keeps nothing between calls.
class ClassroomControlAPI final : public ClassroomControlServing
{
public:
    using Authenticate = std::function<Task<HttpsReply>(HttpsRequest)>;

    // Seconds before a control request is given up.
    static constexpr double requestTimeout = 12;

    // Only the configuration's origin is used. `clock` is the monotonic clock that dates issued
    // credentials; `speechEndpoints` are the speech endpoints a credential may name (a test's
    // local peer; the application keeps the compiled-in list).
    ClassroomControlAPI(const DesktopAuthConfiguration &configuration, Authenticate authenticate,
                        std::shared_ptr<Clock> clock,
                        QStringList speechEndpoints = SonioxPolicy::allowedEndpoints());

    Task<ClassroomState> current() override;
    Task<ClassroomState> get(QString classroomID) override;
    Task<ClassroomCapabilities> capabilities() override;
    Task<ClassroomState> create(LessonConfiguration configuration) override;
    Task<SonioxCredential> issue(QString classroomID, QString action, QString key) override;
    Task<ClassroomState> notify(QString classroomID, QString intent) override;

private:
    // Sends one request, a POST when there is a body and a GET otherwise, and returns the reply's
    // "data" bytes.
    Task<QByteArray> request(QString path, std::optional<QJsonObject> body);
    // A decoded and validated snapshot from the reply at `path`.
    Task<ClassroomState> state(QString path, std::optional<QJsonObject> body);

    const QUrl m_origin;
    const Authenticate m_authenticate;
    const std::shared_ptr<Clock> m_clock;
    const QStringList m_speechEndpoints;
};

} // namespace tarvex
