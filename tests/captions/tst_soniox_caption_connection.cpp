/*
 * Takes one SonioxCaptionConnection through opening, streaming, finishing and cancelling against a
 * scripted credential provider, socket, lesson audio and clock, and checks what its callers can
 * see. A test scripts an operation to hold or fail, acts, drains the main executor so that the
 * coroutines run on, and then compares. The same ending is looked at from several sides: the
 * outcome, the end of the event stream, the ready waiter and the result of finish(). Each test
 * builds its own Harness, so no state passes from one test to the next.
 */
#include "CaptionConnectionHarness.h"

#include "audio/AudioInputFailure.h"
#include "captions/SonioxControlWait.h"
#include "support/StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Harness = CaptionConnectionHarness;
using Setup = std::function<void(Harness &)>;

// Records in the journal how a waitUntilReady() and a completion() started now end.
void watchWaiters(Harness &harness)
{
    SonioxCaptionConnection *connection = &harness.connection();
    QStringList *journal = &harness.journal;
    spawn(mainExecutor(), [connection, journal]() -> Task<void> {
        try {
            co_await connection->waitUntilReady();
            journal->append(QStringLiteral("ready"));
        } catch (const SonioxFailure &failure) {
            journal->append(QStringLiteral("ready threw ") + failure.rawValue());
        }
    });
    // completion() hands the ending back as a value, so this coroutine needs no catch. It is
    // separate from the first so that the journal shows which of the two waiters is released
    // first.
    spawn(mainExecutor(), [connection, journal]() -> Task<void> {
        const SonioxCompletion completion = co_await connection->completion();
        journal->append(QStringLiteral("completion ") + Harness::describe(completion));
    });
    // Both coroutines must have reached their waits before the caller settles the connection;
    // otherwise the journal would show late waiters rather than released ones.
    drainMainExecutor();
}

} // namespace

// QTest keeps table values in QVariant, so addColumn() and QFETCH need this type to be known as a
// meta-type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Setup)

class SonioxCaptionConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void opensInOrderThenStreams()
    {
        Harness harness;
        // Holding the open stops the connection halfway: the credential has been asked for and the
        // URL opened, while everything that depends on an open socket is still to come.
        harness.socket->openOperation.hold();
        harness.consume();
        harness.start();
        QCOMPARE(harness.provider->requests,
                 (QList<std::pair<QUuid, QUuid>>{{testSessionID(), testGenerationID()}}));
        QCOMPARE(harness.socket->openedURLs, QList<QUrl>{harness.provider->issued->endpoint()});
        // The issued credential already has a connection ID, but it is not shown as the identity
        // until the socket is open.
        QCOMPARE(harness.identity(), std::nullopt);
        QCOMPARE(harness.audio->startCalls(), 0);
        QCOMPARE(harness.readiness(), QStringLiteral("waiting"));

        harness.socket->openOperation.answer();
        drainMainExecutor();
        QCOMPARE(harness.readiness(), QStringLiteral("ready"));
        QCOMPARE(harness.audio->startCalls(), 1);
        QCOMPARE(harness.identity(),
                 std::optional<QUuid>(harness.provider->issued->connectionID()));
        // The start message comes first, carrying the key; nothing else is sent before audio.
        QCOMPARE(harness.socket->sent.size(), 1);
        const QJsonObject start =
            QJsonDocument::fromJson(harness.sentTexts().value(0).toUtf8()).object();
        QCOMPARE(start.value("api_key").toString(), testSonioxKey);
        QCOMPARE(start.value("audio_format").toString(), QStringLiteral("pcm_s16le"));

        const AudioPCMFrame first = levelFrame(0, 0.1, 0.3);
        // A short frame of 160 samples is accepted after a full one: the 480 samples counted below
        // are 320 + 160.
        const AudioPCMFrame second = silentFrame(1, 160);
        harness.audio->push(first);
        harness.audio->push(second);
        drainMainExecutor();
        QCOMPARE(harness.sentAudio(), (QList<QByteArray>{first.bytes, second.bytes}));
        QCOMPARE(harness.statistics(), (SonioxConnectionMetrics{2, 480, 0, 0}));

        harness.socket->deliverText(reply({Tok("Hello")}));
        drainMainExecutor();
        QCOMPARE(harness.received.size(), 2);
        QCOMPARE(harness.received[0].connectionID, harness.identity());
        QCOMPARE(harness.received[0].sessionID, testSessionID());
        QCOMPARE(harness.outcome(), QStringLiteral("running"));
    }

    void orderlyFinish_data()
    {
        QTest::addColumn<bool>("audioEndsByItself");
        QTest::addColumn<bool>("closeBeforeEndIsSent");

        QTest::newRow("finish, end of audio sent, then the close") << false << false;
        QTest::newRow("finish, the close comes while the end of audio is sent") << false << true;
        QTest::newRow("the lesson audio ends by itself") << true << false;
    }

    void orderlyFinish()
    {
        QFETCH(bool, audioEndsByItself);
        QFETCH(bool, closeBeforeEndIsSent);
        Harness harness;
        QVERIFY(harness.startStreaming());
        harness.audio->push(silentFrame(0));
        drainMainExecutor();
        // Set only now, after the start message and frame 0 have gone, so that the send it catches
        // is the end of the audio.
        if (closeBeforeEndIsSent)
            harness.socket->sendOperation.hold();

        JobHandle<SonioxCompletion> finishing;
        if (audioEndsByItself)
            harness.audio->end();
        else
            finishing = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        drainMainExecutor();
        QCOMPARE(harness.sentAfterStart(), (QStringList{"audio 0", "end"}));

        // Replies after the end of the audio still become captions.
        harness.socket->deliverText(reply({Tok("Hello.")}));
        harness.socket->deliverText(reply({}, true));
        harness.socket->deliver(SonioxSocketMessage::closed(1000));
        drainMainExecutor();
        // The final reply and the close are both in, yet the connection keeps running until its
        // own send of the end has returned.
        if (closeBeforeEndIsSent) {
            QCOMPARE(harness.outcome(), QStringLiteral("running"));
            harness.socket->sendOperation.answer();
        }
        QCOMPARE(harness.outcome(), QStringLiteral("serverFinished"));
        if (finishing.isValid())
            QCOMPARE(Harness::describe(jobResult(finishing)), QStringLiteral("serverFinished"));
        QCOMPARE(harness.eventsEnd, QStringLiteral("finished"));
        // The pair as it came, then both sides again as the final reply settled them.
        QCOMPARE(harness.received.size(), 4);
        QVERIFY(std::get<CaptionEvent::Text>(harness.received[2].payload).confirmed);
        QCOMPARE(harness.socket->cancelCalls, 1);
        // A finished connection was never ready for a late waiter.
        QCOMPARE(harness.readiness(), QStringLiteral("earlyClose"));
        QCOMPARE(harness.identity(),
                 std::optional<QUuid>(harness.provider->issued->connectionID()));
    }

    void settlementReleasesInOrder_data()
    {
        QTest::addColumn<Setup>("settle");
        QTest::addColumn<QString>("failure");

        QTest::newRow("cancelled") << Setup([](Harness &h) {
            h.run([](SonioxCaptionConnection &c) { return c.cancel(); });
        }) << "cancelled";
        // 10.1 s is just past the 10 s allowed for the opening, counted from start().
        QTest::newRow("opening deadline")
            << Setup([](Harness &h) { h.clock->advance(10.1); }) << "timeout";
        // fail() ends the call that is already being held, where failNext() in the later tables
        // prepares a call that has not been made yet.
        QTest::newRow("provider refuses") << Setup([](Harness &h) {
            h.provider->operation.fail(SonioxFailure(SonioxFailure::invalidCredential));
        }) << "invalidCredential";
    }

    void settlementReleasesInOrder()
    {
        QFETCH(Setup, settle);
        QFETCH(QString, failure);
        Harness harness;
        harness.provider->operation.hold();
        harness.consume();
        harness.start();
        watchWaiters(harness);
        QVERIFY(harness.journal.isEmpty());

        settle(harness);
        drainMainExecutor();
        // The socket and the audio are let go and the event stream is ended before a waiter wakes,
        // so code that resumes after completion() finds that work done. The ready waiter is
        // released before the completion waiter.
        QCOMPARE(harness.journal, (QStringList{"socket.cancel", "audio.stop", "events.end",
                                               "ready threw " + failure, "completion " + failure}));
        QCOMPARE(harness.eventsEnd, failure);
    }

    void startTwiceStartsOnce()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        harness.start();
        QCOMPARE(harness.provider->requests.size(), 1);
        QCOMPARE(harness.audio->startCalls(), 1);
        // One watchdog sleeps.
        QCOMPARE(harness.clock->sleeperCount(), 1);
    }

    void endedBeforeStart_data()
    {
        QTest::addColumn<bool>("byFinish");
        QTest::newRow("cancel() before start()") << false;
        QTest::newRow("finish() before start()") << true;
    }

    // An ending that comes before start() is remembered. The later start() then asks for no
    // credential and leaves no watchdog on the clock, and finish() counts as a cancel because
    // there was no stream to finish.
    void endedBeforeStart()
    {
        QFETCH(bool, byFinish);
        Harness harness;
        harness.consume();
        if (byFinish) {
            auto finishing = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
            QCOMPARE(Harness::describe(jobResult(finishing)), QStringLiteral("cancelled"));
        } else {
            harness.run([](SonioxCaptionConnection &c) { return c.cancel(); });
        }
        harness.start();
        QCOMPARE(harness.provider->requests.size(), 0);
        QCOMPARE(harness.clock->sleeperCount(), 0);
        QCOMPARE(harness.readiness(), QStringLiteral("cancelled"));
        QCOMPARE(harness.outcome(), QStringLiteral("cancelled"));
        QCOMPARE(harness.eventsEnd, QStringLiteral("cancelled"));
    }

    void finishWhileOpening_data()
    {
        QTest::addColumn<bool>("atAudioStart");
        QTest::newRow("while the credential is asked for") << false;
        QTest::newRow("while the lesson audio starts") << true;
    }

    void finishWhileOpening()
    {
        QFETCH(bool, atAudioStart);
        Harness harness;
        ScriptedOperation &held =
            atAudioStart ? harness.audio->startOperation : harness.provider->operation;
        held.hold();
        harness.consume();
        harness.start();
        auto finishing = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        // finish() does not settle the connection by itself while a step of the opening is held;
        // the ending comes when that step returns.
        QCOMPARE(harness.outcome(), QStringLiteral("running"));

        // The hold is lifted before the answer so that a later call through the same operation is
        // not held in turn.
        held.hold(false);
        held.answer();
        QCOMPARE(Harness::describe(jobResult(finishing)), QStringLiteral("cancelled"));
        QCOMPARE(harness.readiness(), QStringLiteral("cancelled"));
        QCOMPARE(harness.sentAfterStart(), QStringList{});
        if (atAudioStart) {
            // Audio that started after the finish is stopped again.
            QVERIFY(harness.audio->stream().isTerminated());
            QCOMPARE(harness.audio->stopCalls(), 3);
        } else {
            QCOMPARE(harness.socket->openedURLs.size(), 0);
            QCOMPARE(harness.audio->startCalls(), 0);
        }
    }

    void finishTwiceKeepsTheFirstDeadline()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        auto first = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        // finish() and then the sender stop the audio; the end of the audio follows.
        QCOMPARE(harness.audio->stopCalls(), 2);
        QCOMPARE(harness.sentAfterStart(), QStringList{"end"});
        // The finish has 5 s. After 3 + 1.9 = 4.9 s it is still running, and after 5.05 s it has
        // timed out. Had the second finish() set a new deadline, only 2.05 s of it would have
        // passed by then.
        harness.clock->advance(3);
        auto second = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        QCOMPARE(harness.audio->stopCalls(), 2);
        harness.clock->advance(1.9);
        QCOMPARE(harness.outcome(), QStringLiteral("running"));
        harness.clock->advance(0.15);
        QCOMPARE(harness.outcome(), QStringLiteral("timeout"));
        QCOMPARE(Harness::describe(jobResult(first)), QStringLiteral("timeout"));
        QCOMPARE(Harness::describe(jobResult(second)), QStringLiteral("timeout"));
    }

    void settledConnectionStaysAsItWas()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        harness.socket->deliver(SonioxSocketMessage::closed(1011));
        drainMainExecutor();
        QCOMPARE(harness.outcome(), QStringLiteral("earlyClose"));
        const int stops = harness.audio->stopCalls();

        // Cancelling after the end returns at once, and finish() reports the ending already
        // reached: the first ending stays.
        auto cancelling = harness.run([](SonioxCaptionConnection &c) { return c.cancel(); });
        QVERIFY(cancelling.isFinished());
        auto finishing = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        QCOMPARE(Harness::describe(jobResult(finishing)), QStringLiteral("earlyClose"));
        QCOMPARE(harness.outcome(), QStringLiteral("earlyClose"));
        QCOMPARE(harness.eventsEnd, QStringLiteral("earlyClose"));
        QCOMPARE(harness.socket->cancelCalls, 1);
        QCOMPARE(harness.audio->stopCalls(), stops);
    }

    void controlWaitReachesTheReadyWaiter()
    {
        Harness harness;
        // A control wait is thrown as its own type and carries a number, which must reach the
        // ready waiter intact. finish() does not throw it but returns an ending described as
        // controlWaiting.
        harness.provider->operation.failNext(SonioxControlWait(30));
        harness.consume();
        harness.start();
        auto ready = harness.run([](SonioxCaptionConnection &c) { return c.waitUntilReady(); });
        try {
            jobResult(ready);
            QFAIL("the connection became ready");
        } catch (const SonioxControlWait &wait) {
            QCOMPARE(wait, SonioxControlWait(30));
        }
        auto finishing = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        QCOMPARE(Harness::describe(jobResult(finishing)), QStringLiteral("controlWaiting"));
        QCOMPARE(harness.eventsEnd, QStringLiteral("controlWaiting"));
    }

    void consumerThatStopsListeningCancels()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        // Cancelling the task that reads the events is enough to cancel the connection; nobody
        // calls cancel() on the connection itself.
        harness.consumer.cancel();
        drainMainExecutor();
        QCOMPARE(harness.outcome(), QStringLiteral("cancelled"));
        QCOMPARE(harness.socket->cancelCalls, 1);
        QVERIFY(harness.audio->stopCalls() >= 1);
    }

    void completionWaitsForTheCleanUp()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        // With the stop held, the clean-up stands still after the socket was cancelled and the
        // audio was asked to stop. Whatever has to wait for it can then be seen not to have
        // happened yet.
        harness.audio->stopOperation.hold();
        auto cancelling = harness.run([](SonioxCaptionConnection &c) { return c.cancel(); });
        auto completion = harness.run([](SonioxCaptionConnection &c) { return c.completion(); });
        QCOMPARE(harness.journal, (QStringList{"socket.cancel", "audio.stop"}));
        QVERIFY(!cancelling.isFinished());
        QVERIFY(!completion.isFinished());
        QCOMPARE(harness.eventsEnd, std::nullopt);

        harness.audio->stopOperation.answer();
        QCOMPARE(Harness::describe(jobResult(completion)), QStringLiteral("cancelled"));
        QVERIFY(cancelling.isFinished());
        QCOMPARE(harness.eventsEnd, QStringLiteral("cancelled"));
    }

    void droppedConnectionIsCancelled()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        // Nobody calls cancel() or finish(): giving up the connection held in built has to end it.
        // The completion job was begun earlier and still gets its result.
        harness.built.reset();
        drainMainExecutor();
        QCOMPARE(harness.socket->cancelCalls, 1);
        QCOMPARE(Harness::describe(jobResult(harness.completionJob)), QStringLiteral("cancelled"));
        QCOMPARE(harness.eventsEnd, QStringLiteral("cancelled"));
    }

    void openingFailures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("failure");

        // The rows run before consume() and start(), so they can still change the request and
        // prepare a failure for a step not yet reached.
        QTest::newRow("English to French") << Setup([](Harness &h) {
            h.request.configuration.targetLanguage = LessonLanguage::french;
        }) << "unsupportedLanguage";
        QTest::newRow("provider refuses") << Setup([](Harness &h) {
            h.provider->operation.failNext(SonioxFailure(SonioxFailure::invalidCredential));
        }) << "invalidCredential";
        // An exception that is not a SonioxFailure is reported as transport, while a SonioxFailure
        // keeps its own value.
        QTest::newRow("provider breaks") << Setup([](Harness &h) {
            h.provider->operation.failNext(std::runtime_error("unreachable"));
        }) << "transport";
        QTest::newRow("socket cannot open") << Setup([](Harness &h) {
            h.socket->openOperation.failNext(SonioxFailure(SonioxFailure::transport));
        }) << "transport";
        QTest::newRow("endpoint refused") << Setup([](Harness &h) {
            h.socket->openOperation.failNext(SonioxFailure(SonioxFailure::invalidCredential));
        }) << "invalidCredential";
        QTest::newRow("key expired on the service's clock")
            << Setup([](Harness &h) { h.provider->issued = testSonioxCredential(3600, -61); })
            << "expiredCredential";
        // The start message is the first thing sent, so failing the next send hits it and not a
        // frame of audio.
        QTest::newRow("start message refused") << Setup([](Harness &h) {
            h.socket->sendOperation.failNext(SonioxFailure(SonioxFailure::messageLimit));
        }) << "messageLimit";
        QTest::newRow("audio cannot start") << Setup([](Harness &h) {
            h.audio->startOperation.failNext(AudioInputFailure(AudioInputFailure::captureBusy));
        }) << "transport";
    }

    void openingFailures()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, failure);
        Harness harness;
        setup(harness);
        harness.consume();
        harness.start();
        // Asked after the opening has failed, readiness() still gives the reason: a waiter that
        // comes late gets the same failure as the outcome and the events.
        QCOMPARE(harness.readiness(), failure);
        QCOMPARE(harness.outcome(), failure);
        QCOMPARE(harness.eventsEnd, failure);
        QCOMPARE(harness.sentAudio().size(), 0);
        // The language pair is checked before anything goes out, so no credential is asked for and
        // no socket is opened.
        if (failure == QStringLiteral("unsupportedLanguage")) {
            QCOMPARE(harness.provider->requests.size(), 0);
            QCOMPARE(harness.socket->openedURLs.size(), 0);
        }
    }
};

// A core application without a GUI is enough here. The .moc include that follows is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SonioxCaptionConnectionTest)
#include "tst_soniox_caption_connection.moc"
