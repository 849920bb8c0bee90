#pragma once

#include "lesson/CaptionSegment.h"
#include "lesson/CaptionSegmentList.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/SessionPhase.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace tarvex {

// What a caption surface reads of the running lesson: its phase, its session identifier, its
// configuration and the segments that may be shown now. Each value notifies its own change
// after it has changed. It lives on the main thread.
class LiveCaptionSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SessionPhase phase() const = 0;
    virtual std::optional<QUuid> sessionID() const = 0;
    virtual std::optional<LessonConfiguration> configuration() const = 0;
    // The running lesson's segments in paragraph order while the signed-in account's content may
    // be shown; otherwise empty.
    virtual QList<CaptionSegment> visibleSegments() const = 0;
    // Rises with every change of visibleSegments(); a view that has seen them at one revision
    // asks visibleChangesSince() what happened since, instead of comparing them as a whole.
    virtual qint64 visibleRevision() const { return 0; }
    // The changes of visibleSegments() after `revision`, oldest first; none when they cannot be
    // told, and the view then compares the segments as a whole.
    virtual std::optional<QList<CaptionSegmentList::Change>>
    visibleChangesSince(qint64 revision) const
    {
        Q_UNUSED(revision);
        return std::nullopt;
    }

signals:
    void phaseChanged();
    void sessionIDChanged();
    void configurationChanged();
    void visibleSegmentsChanged();
};

} // namespace tarvex
