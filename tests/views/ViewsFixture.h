/*
 * Lets caption and definition views be tested with no lesson running. LookupFixture puts the given
 * segments in a new record and builds a look-up controller on it, beside a live source that
 * reports no session and no captions. SpyPresenter only logs the calls it gets, in order, for a
 * test to compare.
 */
#pragma once

#include "lesson/LessonRecord.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "support/async/ManualClock.h"
#include "views/captions/DefinitionPresenter.h"

#include <QTest>

#include <memory>

namespace tarvex {

inline char *toString(const WordSelection &selection)
{
    // Qt Test releases this string with delete[], and qPrintable's buffer dies with the statement,
    // so qstrdup makes a copy. Segment "s1", offset 4 and word "cell" give "s1:4:cell".
    return qstrdup(qPrintable(selection.segmentID + u':' + QString::number(selection.offset) +
                              u':' + selection.word));
}

// No lesson runs: the surfaces under test read a record instead.
class IdleLesson final : public LiveCaptionSource
{
    Q_OBJECT
public:
    SessionPhase phase() const override { return SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }
};

inline CaptionSegment captionSegment(const QString &id, const QString &source,
                                     bool confirmed = true)
{
    CaptionSegment segment;
    segment.id = id;
    segment.source = source;
    segment.sourceConfirmed = confirmed;
    return segment;
}

// A record's look-up controller over `segments`, with the clock its hover delay runs on.
struct LookupFixture
{
    explicit LookupFixture(QList<CaptionSegment> segments,
                           LessonLanguage language = LessonLanguage::english)
    {
        LessonRecord record;
        record.id = QUuid::createUuid();
        record.configuration.sourceLanguage = language;
        record.segments = std::move(segments);
        lookup = std::make_unique<WordLookupController>(lesson, false, record, clock);
    }

    // The controller is built from the lesson and the clock, so both are declared before it and
    // destroyed after it.
    IdleLesson lesson;
    ManualClock clock;
    std::unique_ptr<WordLookupController> lookup;
};

// Records what anchors ask of the presenter.
class SpyPresenter final : public DefinitionPresenter
{
    Q_OBJECT
public:
    void present(const DefinitionRequest &request) override { presented.append(request); }
    void dismiss(const QObject *anchor) override { dismissed.append(anchor); }

    QList<DefinitionRequest> presented;
    // Nothing here keeps an anchor alive: compare these pointers, don't dereference them.
    QList<const QObject *> dismissed;
};

} // namespace tarvex
