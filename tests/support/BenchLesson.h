#pragma once

#include "lesson/CaptionEvent.h"
#include "support/CaptionEventFeed.h"

#include <QList>
#include <QString>

#include <vector>

namespace tarvex {

// A lesson as the coordinator and reading-list benches play it: its length, and its captions'
// events. A lesson of three hours holds about 2,000 captions; each arrives as five source
// revisions and three translation revisions, the last of each final by its prefix, as the speech
// service sends them while the lesson runs (it confirms whole sides only when the stream ends).
struct BenchLesson
{
    QString label;
    int captions = 0;

    // The lessons named on the command line in minutes, else 10 minutes, 1 hour and 3 hours.
    // Under a profiler, one length per run keeps the lessons' counts apart.
    static QList<BenchLesson> fromArguments(int argc, char *argv[]);
    // The events of `captions` captions, eight each, as `feed` numbers them.
    static std::vector<CaptionEvent> events(CaptionEventFeed &feed, int captions);
};

} // namespace tarvex
