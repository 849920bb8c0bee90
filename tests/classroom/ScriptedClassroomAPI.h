#pragma once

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
#include <memory>
#include <stdexcept>
#include <variant>

namespace tarvex::test {

// The classroom endpoints as a test scripts them: each call of "current", "get" or "notify" is
// recorded with the time it was made, and answered with the next scripted answer for that
// operation, else with `fallback`; calls of a held operation wait until the test answers them,
// whatever happens to the caller meanwhile, as a reply already on its way would.
class ScriptedClassroomAPI final : public ClassroomControlServing
{
public:
    using Answer = std::variant<ClassroomState, std::exception_ptr>;

    struct Call
    {
        QString operation;
        // The classroom of "get" and "notify"; the intent of "notify".
        QString classroomID;
        QString intent;
        double at = 0;
    };

    explicit ScriptedClassroomAPI(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) { }

    // The answer of every unscripted call; an empty snapshot unless set.
    Answer fallback = ClassroomState{};
    QList<Call> calls;

    void script(const QString &operation, Answer answer) { m_script[operation].append(answer); }
    void hold(const QString &operation, bool held = true)
    {
        if (held)
            m_held.insert(operation);
        else
            m_held.remove(operation);
    }
    // Answers the oldest held call; false when none waits.
    bool answerHeld(const Answer &answer)
    {
        if (m_waiting.isEmpty())
            return false;
        const Latch<ClassroomState> latch = m_waiting.takeFirst();
        if (const auto *state = std::get_if<ClassroomState>(&answer))
            latch.resolve(*state);
        else
            latch.fail(std::get<std::exception_ptr>(answer));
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

    Task<ClassroomState> current() override { return respond({QStringLiteral("current")}); }
    Task<ClassroomState> get(QString classroomID) override
    {
        return respond({QStringLiteral("get"), classroomID});
    }
    Task<ClassroomState> notify(QString classroomID, QString intent) override
    {
        return respond({QStringLiteral("notify"), classroomID, intent});
    }
    Task<ClassroomCapabilities> capabilities() override { throw std::logic_error("unscripted"); }
    Task<ClassroomState> create(LessonConfiguration) override
    {
        throw std::logic_error("unscripted");
    }
    Task<SonioxCredential> issue(QString, QString, QString) override
    {
        throw std::logic_error("unscripted");
    }

private:
    Task<ClassroomState> respond(Call call)
    {
        call.at = m_clock->now();
        calls.append(call);
        if (m_held.contains(call.operation)) {
            const Latch<ClassroomState> latch;
            m_waiting.append(latch);
            co_return co_await latch.value();
        }
        QList<Answer> &queue = m_script[call.operation];
        const Answer answer = queue.isEmpty() ? fallback : queue.takeFirst();
        if (const auto *state = std::get_if<ClassroomState>(&answer))
            co_return *state;
        std::rethrow_exception(std::get<std::exception_ptr>(answer));
    }

    const std::shared_ptr<Clock> m_clock;
    QHash<QString, QList<Answer>> m_script;
    QSet<QString> m_held;
    QList<Latch<ClassroomState>> m_waiting;
};

} // namespace tarvex::test
