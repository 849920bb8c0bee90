#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class CaptionRelay;
class ClassroomBinding;
class ClassroomControlServing;
class ClassroomHeartbeat;
class ClassroomLedger;
class Clock;
class Executor;
class IntentDelivery;
class SonioxWebSocket;

// Opens the admitted lesson's caption stream: delivers an undelivered intent, reads the
// account's classroom, prepares the lesson audio, gets or creates the classroom, connects,
// resumes or reconnects it for a speech credential, and hands back the stream of the speech
// connection built around it once the connection is ready. A failed opening is undone as far as
// it is still this opening's to undo.
class LessonOpening
{
public:
    using SocketFactory = std::function<std::shared_ptr<SonioxWebSocket>()>;

    // Where and on what time the lesson's speech connections run.
    struct ConnectionContext
    {
        // Confines each connection's state (a serial executor of its own in the application).
        Executor &executor;
        // The connections' deadlines; the same monotonic clock that dates issued credentials.
        std::shared_ptr<Clock> clock;
        // Dates the captions.
        WallClock wallClock = WallClock();
    };

    // What the opening works with besides the service's record of the classroom.
    struct Parts
    {
        IntentDelivery &intents;
        ClassroomBinding &binding;
        CaptionRelay &relay;
        ClassroomHeartbeat &heartbeat;
    };

    // `makeSocket` makes a new socket for every speech connection, which runs in `connections`.
    LessonOpening(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                  AudioInputController &audio, Parts parts, SocketFactory makeSocket,
                  ConnectionContext connections);

    // Throws ClassroomFailure "CLASSROOM_STATE_CONFLICT" when the request is not the admitted
    // lesson's, LessonControlWait, LessonStartFailure, or a cancellation error.
    Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request);

private:
    // What one opening has done so far, for its clean-up.
    struct Opening
    {
        CaptionStreamRequest request;
        ClassroomStamp stamp;
        // The opening is over once its connection is ready, or once its clean-up is: whatever
        // way out the opening takes.
        AsyncScope::Guard underWay;
        std::optional<QString> adoptedClassroomID;
        std::optional<QString> createdClassroomID;
        bool issueAttempted = false;
    };

    // The opening's steps from the delivery of an undelivered intent to the ready connection.
    Task<AsyncStream<CaptionEvent>> openStream(Opening &opening);
    // Undoes a failed opening as far as it is still this opening's to undo, and returns the error
    // the caller receives.
    Task<std::exception_ptr> cleanUp(Opening opening, std::exception_ptr error);

    ClassroomLedger &m_ledger;
    const std::shared_ptr<ClassroomControlServing> m_api;
    const QPointer<AudioInputController> m_audio;
    const Parts m_parts;
    const SocketFactory m_makeSocket;
    const ConnectionContext m_connections;
};

} // namespace tarvex
