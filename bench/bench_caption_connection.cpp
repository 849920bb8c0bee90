// Upstream cost of a caption connection for lessons of growing length: each 20 ms frame is
// checked, sent (to an in-memory socket) and shown to the validator, with the deadline watchdog
// waking every 25 ms of lesson time. A frame must leave well within its own 20 ms; the time per
// frame of the last tenth of a lesson shows whether the cost grows with the lesson.

#include "captions/CaptionFrames.h"
#include "captions/CaptionReplies.h"

#include "captions/SonioxCaptionConnection.h"
#include "support/DrainMainExecutor.h"
#include "support/ScriptedCredentialProvider.h"
#include "support/ScriptedLessonAudio.h"
#include "support/ScriptedSonioxSocket.h"
#include "support/TestSonioxCredential.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>

using namespace tarvex;
using namespace tarvex::test;

namespace {

constexpr int framesPerSecond = 50;

// Speech for 8 s, then a pause of 1.5 s, as a teacher talks.
bool speakingAt(quint64 sequence)
{
    return (sequence % 475) < 400;
}

// Streams a lesson of `seconds` through one connection; returns false when the connection ended
// before the lesson did.
bool streamLesson(QTextStream &out, const char *label, int seconds)
{
    auto clock = std::make_shared<ManualClock>();
    auto provider = std::make_shared<ScriptedCredentialProvider>(testSonioxCredential(7200));
    auto socket = std::make_shared<ScriptedSonioxSocket>();
    auto audio = std::make_shared<ScriptedLessonAudio>();
    SonioxCaptionConnection connection(captionRequest(), provider, socket, audio->startAction(),
                                       audio->stopAction(), mainExecutor(), clock);
    spawn(mainExecutor(), [&connection] { return connection.start(); });
    drainMainExecutor();

    // Two frames' worth of distinct samples are enough: frames share their bytes.
    const AudioPCMFrame speech = levelFrame(0, 0.05, 0.3);
    const AudioPCMFrame pause = levelFrame(0, 0.0005, 0.002);
    QElapsedTimer timer;
    qint64 lastTenthStart = 0;
    timer.start();
    const quint64 frames = quint64(seconds) * framesPerSecond;
    for (quint64 sequence = 0; sequence < frames; ++sequence) {
        if (sequence == frames - frames / 10)
            lastTenthStart = timer.nsecsElapsed();
        AudioPCMFrame frame = speakingAt(sequence) ? speech : pause;
        frame.sequence = sequence;
        audio->push(std::move(frame));
        if (sequence % framesPerSecond == framesPerSecond - 1) {
            clock->advance(1);
            socket->sent.clear();
        }
    }
    drainMainExecutor();
    const qint64 total = timer.nsecsElapsed();
    const bool endedEarly = socket->isCancelled();
    spawn(mainExecutor(), [&connection] { return connection.cancel(); });
    drainMainExecutor();
    if (endedEarly)
        return false;
    out << qSetFieldWidth(11) << Qt::left << label << qSetFieldWidth(10) << frames
        << qSetFieldWidth(16) << double(total) / 1000 / double(frames) << qSetFieldWidth(0)
        << double(total - lastTenthStart) / 1000 / double(frames / 10) << "\n";
    out.flush();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    out << "lesson     frames    us/frame (all)  us/frame (last 10%)\n";

    // One connection streams at most the credential's longest allowance, two hours.
    const std::pair<const char *, int> lessons[] = {
        {"10 min", 600}, {"1 h", 3600}, {"1 h 55 min", 6900}};
    for (const auto &[label, seconds] : lessons) {
        const bool streamed = streamLesson(out, label, seconds);
        drainMainExecutor();
        if (!streamed) {
            out << "the connection ended early\n";
            return 1;
        }
    }
    return 0;
}
