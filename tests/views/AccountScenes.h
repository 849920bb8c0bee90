#pragma once

#include "account/SignInHarness.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeSecretBackend.h"

#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "views/account/AccountViewModel.h"

#include <QTest>

#include <memory>

namespace tarvex {

// The account screen's model over a real account controller that signs in against the fake
// service, and the roads that bring it into each state the screen distinguishes.
struct AccountScene
{
    using Reply = FakeTarvexService::Reply;

    AccountScene() : harness(service, backend)
    {
        model = std::make_unique<AccountViewModel>(harness.account(), preferences);
    }
    // A sign-in still waiting ends with its controller: the expiry sleep it cancels finishes on
    // the main executor, while the clock it sleeps on is still there.
    ~AccountScene()
    {
        model.reset();
        harness.controller.reset();
        drainMainExecutor();
    }

    AccountController &account() { return harness.account(); }

    // A restart of the application over the same keychain; the model follows the new controller.
    void restart()
    {
        model.reset();
        harness.start();
        model = std::make_unique<AccountViewModel>(harness.account(), preferences);
    }

    void reachWaiting()
    {
        service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        harness.login();
    }

    // A whole browser sign-in with "me" and the client list as given.
    bool signIn(const QByteArray &me, const QByteArray &devices)
    {
        using namespace signInDocuments;
        reachWaiting();
        service.script("POST", path("exchange"), Reply::json(200, tokens()));
        service.script("POST", path("activate"), Reply::json(200, activation("active")));
        service.script("GET", path("me"), Reply::json(200, me));
        service.script("GET", devicesPath, Reply::json(200, devices));
        if (!account().handleCallback(service.signInCallback(harness.configuration.redirectURI())))
            return false;
        return harness.settled() && account().phase() == AccountController::Phase::signedIn;
    }

    // The "me" reply of session "session_1-a" with the user's fields and membership as given.
    static QByteArray me(const QByteArray &user, const QByteArray &membership)
    {
        return R"({"user":{"id":"user-1")" + user +
               R"(},"device":{"id":"session_1-a","deviceId":"device_1","createdAt":"2030-01-01T00:00:00Z","lastSeenAt":"2030-01-01T00:00:00Z","expiresAt":"2030-02-01T00:00:00Z","status":"active"},"membership":)" +
               membership + "}";
    }

    // A ready membership with a quota of `availableMs` ending at `endsAt`.
    static QByteArray quotaMembership(const QByteArray &availableMs, const QByteArray &endsAt,
                                      bool blocked, const QByteArray &mode = "subscription")
    {
        return R"({"status":"ready","data":{"mode":")" + mode +
               R"(","availability":"available","plan":{"kind":"subscription","planId":"pro","version":"1","currency":"usd","amount":1200,"quotaMs":"108000000"},"subscription":{"status":"active","cancelAtPeriodEnd":true,"blocked":false},"quota":{"startsAt":"2030-01-01T00:00:00Z","endsAt":")" +
               endsAt +
               R"(","grantedMs":"108000000","verifiedDebitMs":"0","heldMs":"0","unresolvedMs":"0","availableMs":")" +
               availableMs + R"(","blocked":)" + (blocked ? "true" : "false") + "}}}";
    }

    static QByteArray client(const QByteArray &id, const QByteArray &kind, const QByteArray &name,
                             const QByteArray &status, bool current, bool canRevoke,
                             const QByteArray &admittedAt = "2030-01-01T08:30:00Z")
    {
        return R"({"id":")" + id + R"(","kind":")" + kind + '"' +
               (name.isEmpty() ? QByteArray() : R"(,"name":")" + name + '"') +
               R"(,"admittedAt":")" + admittedAt +
               R"(","lastVerifiedAt":"2030-01-01T09:00:00Z","expiresAt":"2030-02-01T00:00:00Z","status":")" +
               status + R"(","isCurrent":)" + (current ? "true" : "false") + R"(,"canRevoke":)" +
               (canRevoke ? "true" : "false") + "}";
    }

    static QByteArray devices(qint64 activeCount, const QList<QByteArray> &clients)
    {
        return R"({"status":"ready","data":{"maxActiveClients":2,"activeCount":)" +
               QByteArray::number(activeCount) + R"(,"clients":[)" + clients.join(',') + "]}}";
    }

    static QByteArray thisComputer()
    {
        return client("client_1", "MAC", "Tarvex Linux", "active", true, true);
    }

    // Brings the account into one of the states the screen tells apart, by its name in
    // `states()`; false when the road did not end there.
    bool reach(const QString &state)
    {
        using namespace signInDocuments;
        using Phase = AccountController::Phase;
        const QByteArray ada = R"(,"name":"Ada Lovelace","email":"ada@example.org")";
        const QByteArray ready = quotaMembership("45000000", "2030-03-31T16:00:00.000Z", false);
        service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
        if (state == u"signed out")
            return account().phase() == Phase::signedOut;
        if (state == u"waiting") {
            reachWaiting();
            return account().phase() == Phase::waiting;
        }
        if (state == u"exchanging") {
            reachWaiting();
            // The exchange is held open, so the sign-in stays in this phase.
            service.script("POST", path("exchange"), Reply::hold());
            return account().handleCallback(
                       service.signInCallback(harness.configuration.redirectURI())) &&
                   account().phase() == Phase::exchanging;
        }
        if (state == u"unavailable") {
            service.script("POST", path("start"),
                           Reply::json(503, failure("AUTH_TEMPORARILY_UNAVAILABLE")));
            harness.login();
            return account().phase() == Phase::unavailable;
        }
        if (state == u"unavailable, stored session") {
            if (!signIn(me(ada, ready), devices(1, {thisComputer()})))
                return false;
            restart();
            // A rate-limited refresh keeps the stored sign-in for a later retry.
            service.script("POST", path("refresh"), Reply::json(429, failure("AUTH_RATE_LIMITED")));
            harness.retry();
            return harness.settled() && account().phase() == Phase::unavailable &&
                   account().hasStoredSession();
        }
        if (state == u"expired") {
            reachWaiting();
            harness.clock.advance(600);
            return harness.requestsArrive("POST", path("cancel"), 1) && harness.settled() &&
                   account().phase() == Phase::expired;
        }
        if (state == u"cleanup pending") {
            if (!signIn(me(ada, ready), devices(1, {thisComputer()})))
                return false;
            service.script("POST", path("logout"), Reply::json(503, failure("AUTH_UNAVAILABLE")));
            model->requestLogout();
            model->confirmLogout();
            return harness.requestsArrive("POST", path("logout"), 1) &&
                   harness.until([this] { return account().hasPendingCleanup(); });
        }
        if (state == u"signed in")
            return signIn(me(ada, ready), devices(1, {thisComputer()}));
        if (state == u"blocked quota")
            return signIn(me(R"(,"email":"grace@example.org")",
                             quotaMembership("0", "2030-03-31T16:00:00Z", true, "sandbox")),
                          devices(1, {thisComputer()}));
        if (state == u"two clients")
            return signIn(
                me(ada, ready),
                devices(2, {thisComputer(), client("client_2", "WEB", "", "ACTIVE", false, true),
                            client("client_3", "WEB", "Old laptop", "revoked", false, false)}));
        if (state == u"refreshing") {
            if (!signIn(me(ada, ready), devices(1, {thisComputer()})))
                return false;
            // The identity load waits on a held "me": the card shows its progress row.
            service.script("GET", path("me"), Reply::hold());
            model->retry();
            return harness.until([this] { return account().summaryBusy(); }) &&
                   model->hasIdentity();
        }
        return false;
    }

    static QStringList states()
    {
        return {"signed out",
                "waiting",
                "exchanging",
                "unavailable",
                "unavailable, stored session",
                "expired",
                "cleanup pending",
                "signed in",
                "blocked quota",
                "two clients",
                "refreshing"};
    }

    FakeTarvexService service;
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    SignInHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    std::unique_ptr<AccountViewModel> model;
};

} // namespace tarvex
