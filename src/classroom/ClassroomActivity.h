#pragma once

#include <QtGlobal>

namespace tarvex {

// What the classroom service is busy with. A lesson's admission, its opening and the clean-ups
// of its connection each keep a new start or opening out; a read of the account's classroom and
// a switch of the audio source may run beside them. Each is set where its operation begins and
// cleared where it ends, through the transitions of ClassroomBindings.
struct ClassroomActivity
{
    // start(): from its gates to the admitted lesson or its failure.
    bool starting = false;
    // open(): from its gates to the ready connection, or to the end of its clean-up.
    bool opening = false;
    // finish(), cancel() and the clean-ups after an identity invalidation still under way.
    qint64 cleanups = 0;
    // restoreState(): a read of the account's classroom.
    bool querying = false;
    // selectAudioSource(): the lesson audio moving to another source.
    bool switchingSource = false;

    // Neither a start, an opening nor a clean-up runs.
    bool admitsLesson() const { return !starting && !opening && cleanups < 1; }
    // Nothing runs at all.
    bool isIdle() const { return admitsLesson() && !querying && !switchingSource; }

    bool operator==(const ClassroomActivity &) const = default;
};

} // namespace tarvex
