#pragma once

#include "lesson/CaptionEvent.h"
#include "support/CaptionEventFeed.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvex {

// One step of a lesson as the caption merge meets it: a caption event, or something that befalls
// the lesson between events. Named sequences of steps are what tests play when they follow a
// lesson in two ways and compare them: a record saved change by change against the whole
// record, a list model updated row by row against the whole list.
struct CaptionStep
{
    enum class Kind {
        // `event` arrives.
        event,
        // The next save of the lesson's record fails.
        failSave,
        // The stream breaks: what is still provisional is dropped. Only a sequence's last step.
        discard,
        // A word is opened for look-up (the surface's captions hold still), and closed again.
        freeze,
        unfreeze,
    };

    Kind kind = Kind::event;
    // For Kind::event: the text, with `pair` as the event's pair metadata.
    CaptionEvent::Text text;
    std::optional<CaptionPairMetadata> pair;

    // The names of the sequences, and the steps of one.
    static QStringList sequenceNames();
    static QList<CaptionStep> sequence(const QString &name);
    // A test table of the sequences: a column "sequence" with one row per name.
    static void addSequenceRows();

    // Sends the step's event through `feed`; false when the stream no longer takes events.
    bool send(CaptionEventFeed &feed) const;
};

} // namespace tarvex
