#pragma once

#include "support/EventWait.h"
#include "support/FakeTarvexService.h"
#include "support/JobResult.h"
#include "support/OpenedLinks.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsTransport.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarvex {

// A whole account as the application builds it, against the fake service: the real sign-in
// client over TLS, a token store on `backend` whose calls run on `secretCalls`, and a browser
// that records what it is asked to open. Wall time starts at 2030-01-01T12:00:00Z and moves with
// the manual clock; `skew` moves the wall clock alone, as when the computer sleeps through a
// timer.
struct SignInHarness
{
    SignInHarness(FakeTarvexService &service, std::shared_ptr<SecretBackend> backend,
                  QString secretService = {}, Executor &secretCalls = mainExecutor())
        : service(service), transport(clock, {service.origin()},
                                      TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(service.origin(), {service.origin()})),
          backend(std::move(backend)),
          secretService(secretService.isEmpty() ? configuration.secretService()
                                                : std::move(secretService)),
          secretCalls(secretCalls)
    {
        start();
    }

    // A new controller over the same keychain, as after a restart of the application.
    void start()
    {
        controller.reset();
        identityEvents.clear();
        opened.clear();
        controller = std::make_unique<AccountController>(
            configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
            std::make_shared<SecretServiceTokenStore>(
                secretService, SecretServiceTokenStore::currentDeviceRefreshAccount(), backend,
                secretCalls),
            std::nullopt,
            [this](QUrl url) {
                opened.append(url);
                return OpenedLinks::answer(browserAccepts);
            },
            WallClock([this] {
                return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate)
                    .addMSecs(qint64((clock.now() + skew) * 1000));
            }),
            clock);
        QObject::connect(controller.get(), &AccountController::identityInvalidated,
                         [this] { identityEvents.append(QStringLiteral("invalidated")); });
        QObject::connect(controller.get(), &AccountController::identityRestored,
                         [this] { identityEvents.append(QStringLiteral("restored")); });
    }

    AccountController &account() { return *controller; }

    // Runs an operation of the controller to its end on the real sockets.
    template <class Operation>
    void run(Operation operation)
    {
        const JobHandle<void> job = spawn(mainExecutor(), std::move(operation));
        jobResult(finished(job));
    }
    void login(InterfaceLanguage language = InterfaceLanguage::english)
    {
        run([this, language] { return controller->login(language); });
    }
    void retry()
    {
        run([this] { return controller->retry(); });
    }
    // Waits on the real sockets until `done` holds; false when it never did.
    template <class Condition>
    static bool until(Condition done)
    {
        const bool reached = waitUntil(done);
        drainMainExecutor();
        return reached;
    }
    // The sign-in road has ended, one way or another.
    bool settled()
    {
        return until([this] {
            return !controller->isWaiting() &&
                   controller->phase() != AccountController::Phase::restoring &&
                   !controller->summaryBusy() && !controller->devicesBusy();
        });
    }
    bool requestsArrive(const QByteArray &method, const QString &path, int count)
    {
        return until([&] { return service.requests(method, path).size() >= count; }) &&
               service.requests(method, path).size() == count;
    }

    FakeTarvexService &service;
    ManualClock clock;
    double skew = 0;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    std::shared_ptr<SecretBackend> backend;
    QString secretService;
    Executor &secretCalls;
    bool browserAccepts = true;
    QList<QUrl> opened;
    QStringList identityEvents;
    std::unique_ptr<AccountController> controller;
};

// The service's documents of a sign-in, with the harness's times.
namespace signInDocuments {

inline const QString accessToken = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
inline const QString refreshToken = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
inline const QString rotatedToken = QStringLiteral("R0tatedRefreshTokenR0tatedRefreshToken12345");

inline QString path(const char *ending)
{
    return FakeTarvexService::signInPath(QString::fromLatin1(ending));
}
inline const QString devicesPath = QStringLiteral("/api/v1/login-devices");

// An exchange reply (or, with `activation` empty, a refresh reply) for session "session_1-a".
inline QByteArray
tokens(const QString &refresh = refreshToken,
       const QByteArray &activation =
           R"(,"activationRequired":true,"activationExpiresAt":"2030-01-01T12:05:00Z")")
{
    return R"({"accessToken":")" + accessToken.toUtf8() + R"(","refreshToken":")" +
           refresh.toUtf8() +
           R"(","accessExpiresAt":"2030-01-01T12:15:00.250Z","refreshExpiresAt":"2030-02-01T12:00:00Z","sessionId":"session_1-a")" +
           activation + "}";
}

inline QByteArray activation(const QByteArray &status)
{
    return R"({"status":")" + status + R"(","activationExpiresAt":"2030-01-01T12:05:00Z"})";
}

inline const QByteArray readyMembership =
    R"({"status":"ready","data":{"mode":"none","availability":"available"}})";

inline QByteArray me(const QByteArray &user = "user-1", const QByteArray &session = "session_1-a",
                     const QByteArray &deviceStatus = "active",
                     const QByteArray &membership = readyMembership)
{
    return R"({"user":{"id":")" + user + R"(","name":"Ada"},"device":{"id":")" + session +
           R"(","deviceId":"device_1","createdAt":"2030-01-01T00:00:00Z","lastSeenAt":"2030-01-01T00:00:00Z","expiresAt":"2030-02-01T00:00:00Z","status":")" +
           deviceStatus + R"("},"membership":)" + membership + "}";
}

inline const QByteArray devices =
    R"({"status":"ready","data":{"maxActiveClients":2,"activeCount":1,"clients":[{"id":"client_1","kind":"desktop","name":"Tarvex Linux","admittedAt":"2030-01-01T00:00:00Z","lastVerifiedAt":"2030-01-01T00:00:00Z","expiresAt":"2030-02-01T00:00:00Z","status":"active","isCurrent":true,"canRevoke":true}]}})";

inline QByteArray statusReply(const QByteArray &status)
{
    return R"({"status":")" + status + R"("})";
}

inline QByteArray failure(const QByteArray &code)
{
    return R"({"error":")" + code + R"("})";
}

} // namespace signInDocuments

} // namespace tarvex
