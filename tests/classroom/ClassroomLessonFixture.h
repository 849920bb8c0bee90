#pragma once

#include "ClassroomServiceFixture.h"

#include "support/JobResult.h"
#include "support/ReadStreamInto.h"

#include "audio/AudioInputFailure.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonControlWait.h"
#include "lesson/LessonStartFailure.h"
#include "lesson/StoredEnum.h"
#include "support/async/CancellationError.h"

#include <QStringList>

#include <limits>
#include <stdexcept>

namespace tarvex::test {

inline const AudioInputDevice deskMicrophone{QStringLiteral("mic-1"),
                                             QStringLiteral("Desk microphone")};
inline const AudioInputDevice headset{QStringLiteral("mic-2"), QStringLiteral("Headset")};

inline LessonConfiguration microphoneLesson()
{
    LessonConfiguration configuration;
    configuration.input = LessonInput::microphone;
    configuration.microphone = MicrophoneSelection::device(deskMicrophone.uid);
    configuration.microphoneSnapshot = deskMicrophone;
    return configuration;
}

// How a job of the service ended: "ok", or what it threw.
template <class T>
QString outcome(const JobHandle<T> &job)
{
    try {
        jobResult(job);
        return QStringLiteral("ok");
    } catch (const LessonStartFailure &failure) {
        return QStringLiteral("start:%1").arg(storedString(failure.value()));
    } catch (const LessonControlWait &wait) {
        return wait.retryAfterSeconds ? QStringLiteral("wait:%1").arg(*wait.retryAfterSeconds)
                                      : QStringLiteral("wait");
    } catch (const ClassroomFailure &failure) {
        return QStringLiteral("classroom:%1").arg(failure.code());
    } catch (const AudioInputFailure &failure) {
        return QStringLiteral("audio:%1").arg(storedString(failure.value()));
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const std::logic_error &) {
        return QStringLiteral("pending");
    } catch (...) {
        return QStringLiteral("other");
    }
}

// The service over a microphone lesson: the desk microphone and a headset are plugged in, and
// the lesson's starts and openings run through the service's own operations.
struct LessonFixture : ServiceFixture
{
    QUuid session = QUuid::createUuid();
    // The events read from the stream of the latest opening, and how that stream ended.
    QList<CaptionEvent> received;
    std::optional<QString> streamEnd;
    JobHandle<void> reader;

    LessonFixture()
    {
        catalog.list = {deskMicrophone, headset};
        catalog.defaultInput = deskMicrophone.uid;
        catalog.change();
        drainMainExecutor();
    }

    ~LessonFixture()
    {
        reader.cancel();
        while (api->releaseHeld()) { }
        jobResult(begin([this] { return service.cancel(); }));
    }

    CaptionStreamRequest request(qint64 nextCursor = 7) const
    {
        CaptionStreamRequest request;
        request.sessionID = session;
        request.generation = QUuid::createUuid();
        request.configuration = microphoneLesson();
        request.nextCursor = nextCursor;
        return request;
    }

    JobHandle<void> start(LessonConfiguration configuration = microphoneLesson())
    {
        return begin([this, configuration] { return service.start(configuration, session); });
    }
    JobHandle<AsyncStream<CaptionEvent>> open(std::optional<CaptionStreamRequest> opened = {})
    {
        const CaptionStreamRequest chosen = opened ? *opened : request();
        return begin([this, chosen] { return service.open(chosen); });
    }
    // A created classroom in the given state, as the service answers a create or a get.
    static ClassroomState room(const QString &status = QStringLiteral("CREATED"),
                               const QString &id = QStringLiteral("room-1"))
    {
        return snapshot(classroom(id, status));
    }

    // Admits the lesson and opens its stream on a new classroom, read as consume() reads it;
    // false when either failed.
    bool openLesson(qsizetype stopAfter = std::numeric_limits<qsizetype>::max())
    {
        if (outcome(start()) != u"ok")
            return false;
        api->script(QStringLiteral("create"), room());
        const auto opened = open();
        if (outcome(opened) != u"ok")
            return false;
        consume(jobResult(opened), stopAfter);
        return true;
    }

    // Reads the stream from the start until it ends; or, once `stopAfter` events have been read,
    // stops reading and leaves the rest waiting, as a reader that hangs.
    void consume(AsyncStream<CaptionEvent> stream,
                 qsizetype stopAfter = std::numeric_limits<qsizetype>::max())
    {
        received.clear();
        streamEnd.reset();
        reader = spawn(mainExecutor(), [this, stream, stopAfter]() -> Task<void> {
            try {
                Task<bool> reading = readStreamInto(stream, received, std::size_t(stopAfter));
                const bool ended = co_await std::move(reading);
                if (ended)
                    streamEnd = QStringLiteral("finished");
            } catch (...) {
                streamEnd = QStringLiteral("failed");
            }
        });
        drainMainExecutor();
    }

    ScriptedSonioxSocket &socket() { return *sockets.back(); }
    FakeAudioCapture &capture() { return captures.last(); }
    // Signs the account out without touching its generation, as a local block would.
    void signOutInPlace()
    {
        AccountControllerProbe::setPhase(account, AccountController::Phase::signedOut);
    }
};

// "text" for a caption event, "disconnected" for the final one.
inline QStringList kinds(const QList<CaptionEvent> &events)
{
    QStringList list;
    for (const CaptionEvent &event : events)
        list << (std::holds_alternative<CaptionEvent::Disconnected>(event.payload)
                     ? QStringLiteral("disconnected")
                     : QStringLiteral("text"));
    return list;
}

} // namespace tarvex::test
