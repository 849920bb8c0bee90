#pragma once

#include "support/TestSonioxCredential.h"

#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomState.h"
#include "lesson/LessonConfiguration.h"
#include "support/async/Clock.h"
#include "support/async/Latch.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tarvex::test {

// The classroom endpoints as a test scripts them: each call is recorded with the time it was
// made, and answered with the next scripted answer for that operation, else with its fallback;
// calls of a held operation wait until the test answers or releases them, whatever happens to
// the caller meanwhile, as a reply already on its way would.
//
// Snapshots ("current", "get", "create", "notify") answer with a scripted ClassroomState; the
// capabilities with `capabilitiesReply`; "issue" with `credential` for the classroom. A scripted
// error fails any operation.
class ScriptedClassroomAPI final : public ClassroomControlServing
{
public:
    using Answer = std::variant<ClassroomState, std::exception_ptr>;

    struct Call
    {
        QString operation;
        // The classroom of "get", "issue" and "notify"; the intent of "notify" or the action of
        // "issue"; the idempotency key of "issue".
        QString classroomID;
        QString intent;
        QString key;
        double at = 0;
    };

    explicit ScriptedClassroomAPI(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) { }

    // The answer of every unscripted snapshot call; an empty snapshot unless set.
    Answer fallback = ClassroomState{};
    // What the service offers: English to Simplified Chinese, issuing credentials.
    ClassroomCapabilities capabilitiesReply = [] {
        ClassroomCapabilities offered;
        offered.languages = {{QStringLiteral("en")}, {QStringLiteral("zh")}};
        offered.issuance.enabled = true;
        offered.issuance.maxDurationSeconds = 3600;
        offered.serverTime = QStringLiteral("2030-01-01T08:00:00Z");
        return offered;
    }();
    // The credential issued for a classroom; by default one for the production endpoint.
    std::function<SonioxCredential(const QString &classroomID)> credential =
        [this](const QString &) { return testSonioxCredential(3600, m_clock->now()); };
    QList<Call> calls;

    void script(const QString &operation, Answer answer) { m_script[operation].append(answer); }
    void hold(const QString &operation, bool held = true)
    {
        if (held)
            m_held.insert(operation);
        else
            m_held.remove(operation);
    }
    // Answers the oldest held call: a snapshot call with the snapshot, any call with an error.
    bool answerHeld(const Answer &answer)
    {
        if (m_waiting.isEmpty())
            return false;
        m_waiting.takeFirst().resolve(answer);
        return true;
    }
    // Lets the oldest held call go on to its scripted answer.
    bool releaseHeld()
    {
        if (m_waiting.isEmpty())
            return false;
        m_waiting.takeFirst().resolve(std::nullopt);
        return true;
    }
    qsizetype heldCalls() const { return m_waiting.size(); }

    QList<Call> callsOf(const QString &operation) const
    {
        QList<Call> found;
        for (const Call &call : calls) {
            if (call.operation == operation)
                found.append(call);
        }
        return found;
    }
    QList<double> timesOf(const QString &operation) const
    {
        QList<double> times;
        for (const Call &call : callsOf(operation))
            times.append(call.at);
        return times;
    }
    // The operations called, in order.
    QStringList operations() const
    {
        QStringList names;
        for (const Call &call : calls)
            names.append(call.operation);
        return names;
    }

    Task<ClassroomState> current() override { return snapshotOf({QStringLiteral("current")}); }
    Task<ClassroomState> get(QString classroomID) override
    {
        return snapshotOf({QStringLiteral("get"), classroomID});
    }
    Task<ClassroomState> create(LessonConfiguration configuration) override
    {
        created.append(configuration);
        return snapshotOf({QStringLiteral("create")});
    }
    Task<ClassroomState> notify(QString classroomID, QString intent) override
    {
        return snapshotOf({QStringLiteral("notify"), classroomID, intent});
    }
    // Calls are made before they are awaited: GCC 12 destroys temporaries of an awaited
    // expression twice.
    Task<ClassroomCapabilities> capabilities() override
    {
        Task<std::optional<ClassroomState>> answered = respond({QStringLiteral("capabilities")});
        co_await std::move(answered);
        co_return capabilitiesReply;
    }
    Task<SonioxCredential> issue(QString classroomID, QString action, QString key) override
    {
        Task<std::optional<ClassroomState>> answered =
            respond({QStringLiteral("issue"), classroomID, action, key});
        co_await std::move(answered);
        co_return credential(classroomID);
    }

    // The configurations classrooms were created with.
    QList<LessonConfiguration> created;

private:
    // Records the call, waits while it is held, and gives its answer: the test's answer to a
    // held call, else the next scripted one, else none; an error is thrown.
    Task<std::optional<ClassroomState>> respond(Call call)
    {
        call.at = m_clock->now();
        calls.append(call);
        std::optional<Answer> answer;
        if (m_held.contains(call.operation)) {
            const Latch<std::optional<Answer>> latch;
            m_waiting.append(latch);
            answer = co_await latch.value();
        }
        if (!answer) {
            QList<Answer> &queue = m_script[call.operation];
            if (!queue.isEmpty())
                answer = queue.takeFirst();
        }
        if (!answer)
            co_return std::nullopt;
        if (const auto *state = std::get_if<ClassroomState>(&*answer))
            co_return *state;
        std::rethrow_exception(std::get<std::exception_ptr>(*answer));
    }
    Task<ClassroomState> snapshotOf(Call call)
    {
        Task<std::optional<ClassroomState>> answered = respond(std::move(call));
        const std::optional<ClassroomState> state = co_await std::move(answered);
        if (state)
            co_return *state;
        if (const auto *fallbackState = std::get_if<ClassroomState>(&fallback))
            co_return *fallbackState;
        std::rethrow_exception(std::get<std::exception_ptr>(fallback));
    }

    const std::shared_ptr<Clock> m_clock;
    QHash<QString, QList<Answer>> m_script;
    QSet<QString> m_held;
    QList<Latch<std::optional<Answer>>> m_waiting;
};

} // namespace tarvex::test
