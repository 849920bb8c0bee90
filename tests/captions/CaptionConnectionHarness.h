#pragma once

#include "CaptionFrames.h"
#include "CaptionReplies.h"

#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxCompletion.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxFailure.h"
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"
#include "support/ReadStreamInto.h"
#include "support/ScriptedCredentialProvider.h"
#include "support/ScriptedLessonAudio.h"
#include "support/ScriptedSonioxSocket.h"
#include "support/TestSonioxCredential.h"
#include "support/async/JobHandle.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QDateTime>
#include <QStringList>

#include <limits>
#include <memory>
#include <optional>

namespace tarvex::test {

// A caption connection on the main executor and a manual clock, wired to a scripted provider,
// socket and lesson audio, with a consumer that reads its events as they come. Nothing is built
// until the first use, so a test may change the request and the fakes first.
struct CaptionConnectionHarness
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // What the fakes and the waiters did, in order, where a test asks for it.
    QStringList journal;
    CaptionStreamRequest request = captionRequest();
    std::shared_ptr<ScriptedCredentialProvider> provider =
        std::make_shared<ScriptedCredentialProvider>(testSonioxCredential());
    std::shared_ptr<ScriptedSonioxSocket> socket = std::make_shared<ScriptedSonioxSocket>();
    std::shared_ptr<ScriptedLessonAudio> audio = std::make_shared<ScriptedLessonAudio>();
    std::unique_ptr<SonioxCaptionConnection> built;

    // The events the consumer read, and how the stream ended: "finished" or the failure's name.
    QList<CaptionEvent> received;
    std::optional<QString> eventsEnd;
    JobHandle<void> consumer;
    JobHandle<SonioxCompletion> completionJob;

    CaptionConnectionHarness() = default;
    explicit CaptionConnectionHarness(qint64 maxDurationSeconds)
        : provider(std::make_shared<ScriptedCredentialProvider>(
              testSonioxCredential(maxDurationSeconds)))
    { }

    ~CaptionConnectionHarness()
    {
        built.reset();
        drainMainExecutor();
        // Whatever a test left held is let go, so that every task ends.
        for (ScriptedOperation *operation :
             {&audio->startOperation, &audio->stopOperation, &socket->openOperation,
              &socket->sendOperation, &provider->operation}) {
            operation->hold(false);
            while (operation->answer()) { }
        }
        drainMainExecutor();
    }

    SonioxCaptionConnection &connection()
    {
        if (!built) {
            socket->journal = &journal;
            audio->journal = &journal;
            built = std::make_unique<SonioxCaptionConnection>(
                request, provider, socket, audio->startAction(), audio->stopAction(),
                mainExecutor(), clock,
                WallClock([] { return QDateTime::fromSecsSinceEpoch(1772352000, Qt::UTC); }));
            SonioxCaptionConnection *connection = built.get();
            completionJob =
                spawn(mainExecutor(), [connection] { return connection->completion(); });
        }
        return *built;
    }

    // Reads the events until the stream ends; or, once `stopAfter` events have been received in
    // all, stops reading and leaves the rest waiting, as a reader that hangs.
    void consume(qsizetype stopAfter = std::numeric_limits<qsizetype>::max())
    {
        AsyncStream<CaptionEvent> events = connection().events();
        consumer = spawn(mainExecutor(), [this, events, stopAfter]() -> Task<void> {
            try {
                Task<bool> reading = readStreamInto(events, received, std::size_t(stopAfter));
                const bool ended = co_await std::move(reading);
                if (ended)
                    eventsEnd = QStringLiteral("finished");
            } catch (const SonioxFailure &failure) {
                eventsEnd = failure.rawValue();
            }
            if (eventsEnd)
                journal.append(QStringLiteral("events.end"));
        });
        drainMainExecutor();
    }

    template <class Operation>
    auto run(Operation operation)
    {
        SonioxCaptionConnection *connection = &this->connection();
        auto job =
            spawn(mainExecutor(), [connection, operation] { return operation(*connection); });
        drainMainExecutor();
        return job;
    }

    void start()
    {
        run([](SonioxCaptionConnection &c) { return c.start(); });
    }

    // Starts with a consumer, and checks the connection became ready.
    bool startStreaming()
    {
        consume();
        start();
        return readiness() == QStringLiteral("ready");
    }

    // "ready", "waiting", or the name of the failure waitUntilReady() threw.
    QString readiness()
    {
        auto job = run([](SonioxCaptionConnection &c) { return c.waitUntilReady(); });
        if (!job.isFinished())
            return QStringLiteral("waiting");
        return describeJob(job, QStringLiteral("ready"));
    }

    // "running" until settled, then "serverFinished" or the failure's name.
    QString outcome()
    {
        connection();
        drainMainExecutor();
        if (!completionJob.isFinished())
            return QStringLiteral("running");
        return describe(jobResult(completionJob));
    }

    std::optional<QUuid> identity()
    {
        return jobResult(run([](SonioxCaptionConnection &c) { return c.identity(); }));
    }

    SonioxConnectionMetrics statistics()
    {
        return jobResult(run([](SonioxCaptionConnection &c) { return c.statistics(); }));
    }

    // The audio frames sent, and the text frames sent (the start message first).
    QList<QByteArray> sentAudio() const
    {
        QList<QByteArray> frames;
        for (const SonioxSocketMessage &message : socket->sent) {
            if (message.kind() == SonioxSocketMessage::Kind::binaryFrame)
                frames.append(message.bytes());
        }
        return frames;
    }
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const SonioxSocketMessage &message : socket->sent) {
            if (message.kind() == SonioxSocketMessage::Kind::textFrame)
                texts.append(message.text());
        }
        return texts;
    }
    // Every message sent after the start message, as "audio N" (the frame's first sample byte
    // pair is not meaningful, so frames are counted) or "end" for the end of the audio.
    QStringList sentAfterStart() const
    {
        QStringList kinds;
        int frames = 0;
        for (qsizetype i = 1; i < socket->sent.size(); ++i) {
            const SonioxSocketMessage &message = socket->sent[i];
            if (message.kind() == SonioxSocketMessage::Kind::binaryFrame)
                kinds.append(QStringLiteral("audio %1").arg(frames++));
            else
                kinds.append(message.text().isEmpty() ? QStringLiteral("end") : message.text());
        }
        return kinds;
    }

    static QString describe(const SonioxCompletion &completion)
    {
        return completion.isServerFinished() ? QStringLiteral("serverFinished")
                                             : completion.failure()->rawValue();
    }

    template <class T>
    static QString describeJob(const JobHandle<T> &job, const QString &success)
    {
        try {
            jobResult(job);
            return success;
        } catch (const SonioxFailure &failure) {
            return failure.rawValue();
        } catch (const SonioxControlWait &) {
            return QStringLiteral("SonioxControlWait");
        }
    }
};

} // namespace tarvex::test
