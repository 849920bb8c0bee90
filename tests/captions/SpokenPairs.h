#pragma once

#include "captions/ConfirmedPairs.h"
#include "support/EventWait.h"
#include "support/FakeSonioxPeer.h"

#include "lesson/SessionCoordinator.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

namespace tarvex::test {

// A stretch of a lecture on one speech connection, as the service confirms it: the pairs
// numbered `first` to `first + count - 1`, `perReply` of them in each reply, one reply for each
// audio frame the peer receives. A real service confirms one pair after another; several to a
// reply keep a lesson of hundreds of pairs short, while each reply stays well within what a
// reader that keeps up takes in between two replies. The peer ends in order, as it does unless
// told otherwise: at the end of the audio its final reply, then a close with 1000.
struct SpokenPairs
{
    int first = 0;
    int count = 0;
    int perReply = 4;

    int replies() const { return (count + perReply - 1) / perReply; }

    // The peer's script for the connection: reply r comes with frame r + 1.
    FakeSonioxPeer::Script script() const
    {
        FakeSonioxPeer::Script script;
        const QList<QByteArray> built = pairReplies(count, perReply, first);
        for (qsizetype index = 0; index < built.size(); ++index)
            script.afterFrames(index + 1, {FakeSonioxPeer::Action::text(built[index])});
        return script;
    }

    // Speaks the pairs one reply at a time through `speak` (which sends that many frames and
    // waits until the peer has them), each time waiting until `session` shows every pair so far
    // with its translation: the reader keeps up with every reply. `shownBefore` pairs were shown
    // before the first.
    bool speak(const std::function<bool(int)> &speak, const SessionCoordinator &session,
               qsizetype shownBefore = 0) const
    {
        for (int group = 0; group < replies(); ++group) {
            const int last = std::min(count, (group + 1) * perReply) - 1;
            if (!speak(1) || !waitUntil([&] {
                    const QList<CaptionSegment> shown = session.visibleSegments();
                    return shown.size() == shownBefore + last + 1 &&
                           shown.last().translation == pairTranslation(first + last);
                }))
                return false;
        }
        return true;
    }

    // The first way in which `segments` differ from these pairs with both sides of each
    // confirmed, in words; empty when they do not.
    QString differenceFrom(const QList<CaptionSegment> &segments) const
    {
        if (segments.size() != count)
            return QStringLiteral("%1 segments for %2 pairs").arg(segments.size()).arg(count);
        for (int index = 0; index < count; ++index) {
            const CaptionSegment &segment = segments[index];
            if (segment.source != pairSource(first + index) ||
                segment.translation != pairTranslation(first + index))
                return QStringLiteral("segment %1 reads \"%2\" / \"%3\"")
                    .arg(index)
                    .arg(segment.source, segment.translation);
            if (!segment.sourceConfirmed || !segment.translationConfirmed)
                return QStringLiteral("segment %1 has a side not confirmed").arg(index);
        }
        return {};
    }
};

} // namespace tarvex::test
