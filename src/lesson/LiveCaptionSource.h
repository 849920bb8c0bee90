#pragma once

#include "lesson/CaptionSegment.h"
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

signals:
    void phaseChanged();
    void sessionIDChanged();
    void configurationChanged();
    void visibleSegmentsChanged();
};

} // namespace tarvex
