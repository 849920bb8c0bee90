/*
 * Checks what a started SonioxCaptionConnection does with frames, replies and passing time. Audio
 * is pushed in at one end and scripted socket messages at the other, and the tests compare what
 * was sent, which events were read and how the connection ended. Many cases are table rows that
 * carry a Setup function, and deadlines() moves a scripted clock instead of waiting. The start
 * message and the audio share one send operation, so a hold or failure meant for a frame has to be
 * set after streaming has begun.
 */
#include "CaptionConnectionHarness.h"
#include "ConfirmedPairs.h"

#include "audio/AudioInputFailure.h"

#include <QTest>

#include <functional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Harness = CaptionConnectionHarness;
using Setup = std::function<void(Harness &)>;
using Frames = QList<AudioPCMFrame>;

AudioPCMFrame withDroppedBuffers(AudioPCMFrame frame, int droppedBuffers)
{
    frame.droppedBuffers = droppedBuffers;
    return frame;
}

// Changes the byte count and leaves sampleCount alone, which gives a frame whose two sizes
// disagree. A full frame of 320 samples takes 640 bytes, so 639 cuts the last sample in half.
AudioPCMFrame withBytes(AudioPCMFrame frame, qsizetype bytes)
{
    frame.bytes.resize(bytes);
    return frame;
}

void streaming(Harness &harness)
{
    QVERIFY(harness.startStreaming());
}

void finish(Harness &harness)
{
    harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
}

void finishing(Harness &harness)
{
    streaming(harness);
    finish(harness);
}

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Frames)

class SonioxCaptionConnectionStreamingTest : public QObject
{
    Q_OBJECT

private slots:
    // The sent column is the number of frames that go out before the first bad one. A bad frame is
    // not skipped: it ends the connection with invalidPCM.
    void frameRules_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<int>("sent");
        QTest::addColumn<quint64>("gaps");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("numbered from 0 in steps of 1")
            << Frames{silentFrame(0), silentFrame(1), silentFrame(2)} << 3 << quint64(0)
            << "running";
        QTest::newRow("one sample") << Frames{silentFrame(0, 1)} << 1 << quint64(0) << "running";
        QTest::newRow("first frame numbered 1")
            << Frames{silentFrame(1)} << 0 << quint64(1) << "invalidPCM";
        QTest::newRow("gap after two frames")
            << Frames{silentFrame(0), silentFrame(1), silentFrame(3)} << 2 << quint64(1)
            << "invalidPCM";
        QTest::newRow("number repeated")
            << Frames{silentFrame(0), silentFrame(0)} << 1 << quint64(0) << "invalidPCM";
        // A frame that reports lost buffers is refused even with the right number and size. The
        // report is not added to the statistics: upstreamDroppedBuffers stays 0.
        QTest::newRow("dropped buffer reported")
            << Frames{withDroppedBuffers(silentFrame(0), 1)} << 0 << quint64(0) << "invalidPCM";
        QTest::newRow("negative dropped buffers")
            << Frames{withDroppedBuffers(silentFrame(0), -1)} << 0 << quint64(0) << "invalidPCM";
        QTest::newRow("321 samples")
            << Frames{silentFrame(0, 321)} << 0 << quint64(0) << "invalidPCM";
        QTest::newRow("no samples") << Frames{AudioPCMFrame{}} << 0 << quint64(0) << "invalidPCM";
        QTest::newRow("320 samples in 639 bytes")
            << Frames{withBytes(silentFrame(0), 639)} << 0 << quint64(0) << "invalidPCM";
    }

    void frameRules()
    {
        QFETCH(Frames, frames);
        QFETCH(int, sent);
        QFETCH(quint64, gaps);
        QFETCH(QString, outcome);
        Harness harness;
        QVERIFY(harness.startStreaming());
        const SonioxConnectionMetrics before = harness.statistics();
        for (const AudioPCMFrame &frame : frames)
            harness.audio->push(frame);
        drainMainExecutor();
        QCOMPARE(harness.sentAudio().size(), sent);
        QCOMPARE(harness.outcome(), outcome);
        const SonioxConnectionMetrics after = harness.statistics();
        QCOMPARE(before, SonioxConnectionMetrics{});
        QCOMPARE(after.frames, qint64(sent));
        QCOMPARE(after.sequenceGaps, gaps);
        QCOMPARE(after.upstreamDroppedBuffers, qint64(0));
        // Adds up only the frames that were sent, so a refused frame must not appear in the sample
        // count. For frames 0, 1 and 3 that is 320 + 320 = 640.
        qint64 samples = 0;
        for (qsizetype i = 0; i < sent; ++i)
            samples += frames[i].sampleCount;
        QCOMPARE(after.samples, samples);
    }

    // The frames the audio gives until it ends go out after finish(), the frame in flight first,
    // and the end of the audio only follows the audio's own end: a stopped capture's last frames
    // hold the end of the last words.
    void finishSendsTheAudioToItsEnd()
    {
        Harness harness;
        QVERIFY(harness.startStreaming());
        // Both holds are set after the start message has gone out. The first leaves frame 0 in
        // flight with frame 1 waiting behind it; the second keeps the audio open after finish().
        harness.socket->sendOperation.hold();
        harness.audio->stopOperation.hold();
        harness.audio->push(silentFrame(0));
        harness.audio->push(silentFrame(1));
        drainMainExecutor();
        auto finish = harness.run([](SonioxCaptionConnection &c) { return c.finish(); });
        // One message is sent at a time, so frame 1 is not handed to the socket until the send of
        // frame 0 returns.
        QCOMPARE(harness.sentAfterStart(), QStringList{"audio 0"});

        harness.socket->sendOperation.hold(false);
        harness.socket->sendOperation.answer();
        drainMainExecutor();
        QCOMPARE(harness.sentAfterStart(), (QStringList{"audio 0", "audio 1"}));
        // The audio is still stopping: its last frame goes out, and no end yet.
        harness.audio->push(silentFrame(2, 120));
        drainMainExecutor();
        QCOMPARE(harness.sentAfterStart(), (QStringList{"audio 0", "audio 1", "audio 2"}));

        harness.audio->stopOperation.hold(false);
        // The audio is told to stop more than once during a finish, so several calls may be held;
        // answer() is repeated until none is left to answer.
        while (harness.audio->stopOperation.answer()) { }
        drainMainExecutor();
        QCOMPARE(harness.sentAfterStart(), (QStringList{"audio 0", "audio 1", "audio 2", "end"}));
        QCOMPARE(harness.statistics().frames, qint64(3));
        QCOMPARE(harness.statistics().samples, qint64(760));
        // Sending the end does not complete the finish; that needs the service's final reply and
        // its close.
        QCOMPARE(harness.outcome(), QStringLiteral("running"));
        QVERIFY(!finish.isFinished());
    }

    // While the audio stops, a frame that comes once the connection is settled, or once the
    // service has given its final reply, is not sent.
    void noFrameAfterTheEnd_data()
    {
        QTest::addColumn<Setup>("ending");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("cancelled") << Setup([](Harness &h) {
            h.run([](SonioxCaptionConnection &c) { return c.cancel(); });
        }) << "cancelled";
        QTest::newRow("the service's final reply")
            << Setup([](Harness &h) { h.socket->deliverText(reply({Tok("Hello")}, true)); })
            << "running";
    }

    void noFrameAfterTheEnd()
    {
        QFETCH(Setup, ending);
        QFETCH(QString, outcome);
        Harness harness;
        QVERIFY(harness.startStreaming());
        harness.audio->stopOperation.hold();
        harness.audio->push(silentFrame(0));
        drainMainExecutor();
        finish(harness);
        ending(harness);
        drainMainExecutor();
        harness.audio->push(silentFrame(1));
        drainMainExecutor();
        QCOMPARE(harness.sentAfterStart().count(QStringLiteral("audio 1")), 0);
        QCOMPARE(harness.statistics().frames, qint64(1));
        // A cancelled connection does not report its outcome until the audio has stopped, so the
        // held stops are released before the comparison. In the other row the close has not come,
        // so the connection is still running.
        harness.audio->stopOperation.hold(false);
        while (harness.audio->stopOperation.answer()) { }
        QCOMPARE(harness.outcome(), outcome);
    }

    void endings_data()
    {
        QTest::addColumn<Setup>("ending");
        QTest::addColumn<QString>("failure");

        // A final reply is in order only after the client has begun to finish. While the audio is
        // still flowing it counts as an early close.
        QTest::newRow("final reply before the client stops")
            << Setup([](Harness &h) { h.socket->deliverText(reply({Tok("Hello")}, true)); })
            << "earlyClose";
        QTest::newRow("close 1000 after the end of audio, without a final reply")
            << Setup([](Harness &h) {
                   finish(h);
                   h.socket->deliver(SonioxSocketMessage::closed(1000));
               })
            << "earlyClose";
        QTest::newRow("close 1000 while streaming")
            << Setup([](Harness &h) { h.socket->deliver(SonioxSocketMessage::closed(1000)); })
            << "earlyClose";
        QTest::newRow("close 1011 while streaming")
            << Setup([](Harness &h) { h.socket->deliver(SonioxSocketMessage::closed(1011)); })
            << "earlyClose";
        QTest::newRow("network drops without a close") << Setup([](Harness &h) {
            h.socket->failReceive(SonioxFailure(SonioxFailure::transport));
        }) << "transport";
        QTest::newRow("reply the validator refuses")
            << Setup([](Harness &h) { h.socket->deliverText("{\"tokens\": 3}"); })
            << "malformedResponse";
        QTest::newRow("lesson audio fails") << Setup([](Harness &h) {
            h.audio->fail(
                std::make_exception_ptr(AudioInputFailure(AudioInputFailure::deviceChanged)));
        }) << "transport";
        QTest::newRow("audio send refused") << Setup([](Harness &h) {
            // Streaming has already begun, so the next send is the frame pushed on the following
            // line, not the start message.
            h.socket->sendOperation.failNext(SonioxFailure(SonioxFailure::messageLimit));
            h.audio->push(silentFrame(0));
        }) << "messageLimit";
    }

    void endings()
    {
        QFETCH(Setup, ending);
        QFETCH(QString, failure);
        Harness harness;
        streaming(harness);
        ending(harness);
        drainMainExecutor();
        QCOMPARE(harness.outcome(), failure);
        QCOMPARE(harness.eventsEnd, failure);
        // The events of a reply that ends the connection are not delivered.
        QCOMPARE(harness.received.size(), 0);
        QCOMPARE(harness.socket->cancelCalls, 1);
    }

    void consumerThatFallsBehind()
    {
        Harness harness;
        harness.start();
        QCOMPARE(harness.readiness(), QStringLiteral("ready"));
        // The first reply makes a pair (two events), every longer text one more event.
        QString text = QStringLiteral("a");
        harness.socket->deliverText(reply({Tok(text, false)}));
        // The events variable is the number buffered so far: 2 from the first reply, then one for
        // each of the 14 longer texts, which makes the 16 that may wait.
        for (int events = 2; events < 16; ++events) {
            text += QLatin1Char('a');
            harness.socket->deliverText(reply({Tok(text, false)}));
        }
        drainMainExecutor();
        QCOMPARE(harness.outcome(), QStringLiteral("running"));

        // The 17th event has no room. It ends the connection instead of being dropped or making
        // the buffer grow.
        text += QLatin1Char('a');
        harness.socket->deliverText(reply({Tok(text, false)}));
        drainMainExecutor();
        QCOMPARE(harness.outcome(), QStringLiteral("slowConsumer"));
        // What was buffered is still read, then the failure.
        harness.consume();
        QCOMPARE(harness.received.size(), 16);
        QCOMPARE(harness.eventsEnd, QStringLiteral("slowConsumer"));
    }

    // The service ends in order after a lesson of many pairs: its final reply confirms every
    // pair at once, two events each, and a reader that reads them as they come gets them all.
    // A reader that has stopped reading still ends the connection at the next reply.
    void orderlyEndAfterManyPairs_data() { addOrderlyEndRows(); }

    void orderlyEndAfterManyPairs()
    {
        QFETCH(int, pairs);
        QFETCH(qsizetype, readerStopsAfter);
        const QString outcome =
            readerStopsAfter == keepsReading ? "serverFinished" : "slowConsumer";
        Harness harness;
        harness.consume(readerStopsAfter);
        harness.start();
        QCOMPARE(harness.readiness(), QStringLiteral("ready"));
        harness.audio->push(silentFrame(0));
        for (const QByteArray &built : pairReplies(pairs)) {
            harness.socket->deliverText(built);
            // Drained after each reply so that the reader can take its events before the next ones
            // come. Delivered all at once, they could overflow the buffer of a reader that does
            // keep up.
            drainMainExecutor();
        }
        QCOMPARE(harness.outcome(), QStringLiteral("running"));
        const qsizetype before = harness.received.size();

        finish(harness);
        QCOMPARE(harness.sentAfterStart(), (QStringList{"audio 0", "end"}));
        // This one reply brings two events for each pair: 9 pairs give 18, more than the 16 that
        // fill the buffer in consumerThatFallsBehind(). A reader that keeps reading must still get
        // them all.
        harness.socket->deliverText(reply({}, true));
        harness.socket->deliver(SonioxSocketMessage::closed(1000));
        drainMainExecutor();
        QCOMPARE(harness.outcome(), outcome);
        if (outcome != u"serverFinished") {
            QCOMPARE(harness.received.size(), readerStopsAfter);
            // What waited is still read, then the failure.
            harness.consume();
            QCOMPARE(harness.received.size(), 30);
            QCOMPARE(harness.eventsEnd, outcome);
            return;
        }
        QCOMPARE(harness.eventsEnd, QStringLiteral("finished"));
        // Cursors run on from the request's nextCursor, one for each event, so the check of the
        // final reply starts at nextCursor + before: with 30 events read earlier, that is
        // nextCursor + 30.
        QCOMPARE(finalConfirmationProblem(harness.received.mid(before), pairs,
                                          harness.request.nextCursor + before),
                 QString());
    }

    // Each row advances the clock by quiet and expects no ending, releases the held step if
    // release is set, then advances by more and compares the outcome. The times mostly lie just
    // before and just after a limit: for the 10 s of the opening, 9.9 s and then 9.9 + 0.15 =
    // 10.05 s.
    void deadlines_data()
    {
        QTest::addColumn<qint64>("maxDuration");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<double>("quiet");
        QTest::addColumn<bool>("release");
        QTest::addColumn<double>("more");
        QTest::addColumn<QString>("outcome");

        const Setup credentialHeld = [](Harness &h) {
            h.provider->operation.hold();
            h.start();
        };
        const Setup audioStartHeld = [](Harness &h) {
            h.audio->startOperation.hold();
            h.start();
        };
        const Setup startMessageHeld = [](Harness &h) {
            h.socket->sendOperation.hold();
            h.start();
        };
        const Setup audioSendHeld = [](Harness &h) {
            streaming(h);
            h.socket->sendOperation.hold();
            h.audio->push(silentFrame(0));
        };
        // Captured by value: the table keeps the function, and deadlines() calls it after this
        // function has returned.
        const Setup audioSendHeldAtFinish = [audioSendHeld](Harness &h) {
            audioSendHeld(h);
            finish(h);
        };
        const Setup finalReplyWithoutClose = [](Harness &h) {
            finishing(h);
            h.socket->deliverText(reply({}, true));
        };

        QTest::newRow("opening: no credential")
            << qint64(3600) << credentialHeld << 9.9 << false << 0.15 << "timeout";
        QTest::newRow("opening: no audio")
            << qint64(3600) << audioStartHeld << 9.9 << false << 0.15 << "timeout";
        // Released at 9.9 s, the opening is done in time. The further 1.0 s runs past 10 s and
        // shows that its deadline no longer counts.
        QTest::newRow("start message sent within 10 s")
            << qint64(3600) << startMessageHeld << 9.9 << true << 1.0 << "running";
        QTest::newRow("stream limit while streaming")
            << qint64(60) << Setup(streaming) << 59.9 << false << 0.15 << "sessionLimit";
        // Both limits fall at 10 s here, and the stream limit is the one reported.
        QTest::newRow("stream limit wins a tie with the opening")
            << qint64(10) << audioStartHeld << 9.9 << false << 0.15 << "sessionLimit";
        QTest::newRow("finishing: no reply")
            << qint64(3600) << Setup(finishing) << 4.9 << false << 0.15 << "timeout";
        QTest::newRow("finishing: final reply, no close")
            << qint64(3600) << finalReplyWithoutClose << 4.9 << false << 0.15 << "timeout";
        // The 3 s limit passes within the first 4.9 s without effect: once the finish has begun,
        // only its own 5 s deadline ends it.
        QTest::newRow("no stream limit once finishing")
            << qint64(3) << Setup(finishing) << 4.9 << false << 0.15 << "timeout";
        // A network that stops taking the audio while streaming is lost, as a dropped one is;
        // once finishing, the frame still going out is part of the finish that ran out of time.
        QTest::newRow("audio send of 0.3 s")
            << qint64(3600) << audioSendHeld << 0.2 << false << 0.1 << "transport";
        // The finish would still have most of its 5 s left. The limit on a single send ends it
        // here, and is reported as timeout rather than transport.
        QTest::newRow("audio send of 0.3 s while finishing")
            << qint64(3600) << audioSendHeldAtFinish << 0.2 << false << 0.1 << "timeout";
        QTest::newRow("audio send of 0.2 s")
            << qint64(3600) << audioSendHeld << 0.2 << true << 1.0 << "running";
    }

    void deadlines()
    {
        QFETCH(qint64, maxDuration);
        QFETCH(Setup, setup);
        QFETCH(double, quiet);
        QFETCH(bool, release);
        QFETCH(double, more);
        QFETCH(QString, outcome);
        Harness harness(maxDuration);
        setup(harness);
        harness.clock->advance(quiet);
        QCOMPARE(harness.outcome(), QStringLiteral("running"));
        if (release) {
            // The row does not say which step it holds, so all three are released. Lifting the
            // hold before answering lets later calls through the same operation go straight on.
            for (ScriptedOperation *operation :
                 {&harness.provider->operation, &harness.socket->sendOperation,
                  &harness.audio->startOperation}) {
                operation->hold(false);
                operation->answer();
            }
        }
        harness.clock->advance(more);
        QCOMPARE(harness.outcome(), outcome);
        // A connection that is still opening also counts as running, so readiness is checked to
        // prove that the opening was completed.
        if (outcome == QStringLiteral("running"))
            QCOMPARE(harness.readiness(), QStringLiteral("ready"));
    }
};

QTEST_GUILESS_MAIN(SonioxCaptionConnectionStreamingTest)
#include "tst_soniox_caption_connection_streaming.moc"
