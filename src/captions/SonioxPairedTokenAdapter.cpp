#include "captions/SonioxPairedTokenAdapter.h"

#include "captions/SonioxFailure.h"
#include "captions/SonioxReply.h"

#include <cmath>
#include <limits>

namespace tarvex {

namespace {

constexpr qsizetype maximumSpeakerBytes = 128;
constexpr qint64 maximumPairs = 32768;
constexpr qint64 largest = std::numeric_limits<qint64>::max();

[[noreturn]] void fail(SonioxFailure::Case failure)
{
    throw SonioxFailure(failure);
}

QByteArray sideKey(CaptionEvent::Side side)
{
    return side == CaptionEvent::Side::source ? QByteArrayLiteral("source")
                                              : QByteArrayLiteral("translation");
}

} // namespace

// One reply's work before it is kept: its events, the emissions they store and the cursor that
// follows them.
struct SonioxPairedTokenAdapter::Staged
{
    qint64 cursor = 0;
    QList<CaptionEvent> events;
    std::vector<std::pair<QByteArray, Emission>> emissions;
};

SonioxPairedTokenAdapter::SonioxPairedTokenAdapter(CaptionStreamRequest request, QUuid connectionID,
                                                   std::function<Date()> now,
                                                   CaptionSegmentationConfiguration configuration,
                                                   SonioxTokenAdapter::EmissionPass pass)
    : tokenValidator(request, connectionID, configuration, pass), request(std::move(request)),
      connectionID(connectionID), now(std::move(now)), cursor(this->request.nextCursor), pass(pass)
{ }

QList<CaptionEvent> SonioxPairedTokenAdapter::consume(const QByteArray &data)
{
    tokenValidator.consumeValidated(data);

    // Kept pairs only ever grow at the end: the pair count and the last pair's fields are enough
    // to put them back.
    const size_t pairCount = keptPairs.size();
    const std::optional<Pair> lastPair = keptPairs.empty()
                                             ? std::nullopt
                                             : std::optional<Pair>(Pair{{},
                                                                        0,
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        keptPairs.back().start,
                                                                        keptPairs.back().end,
                                                                        keptPairs.back().closed});
    const qsizetype lastSourceLength = keptPairs.empty() ? 0 : keptPairs.back().source.size();
    const qsizetype lastTranslationLength =
        keptPairs.empty() ? 0 : keptPairs.back().translation.size();
    const std::optional<Run> runBefore = run;
    std::vector<QByteArray> newTimes;
    try {
        const SonioxReply reply = SonioxReply::read(data, SonioxReply::Speaker::read);
        const QList<SonioxToken> &tokens = *reply.tokens;
        for (const SonioxToken &token : tokens) {
            if (token.speaker && token.speaker->size() > maximumSpeakerBytes)
                fail(SonioxFailure::malformedResponse);
        }
        for (const SonioxToken &token : tokens) {
            if (token.isFinal)
                append(token, PairList{keptPairs, 0}, run, newTimes);
        }

        Staged staged{cursor, {}, {}};
        const bool finished = tokenValidator.finished();
        qint64 displayCount = qint64(keptPairs.size());
        if (finished) {
            for (const Pair &pair : keptPairs) {
                emitSide(pair, true, CaptionEvent::Side::source, staged);
                emitSide(pair, true, CaptionEvent::Side::translation, staged);
            }
        } else {
            // Provisional tokens are laid over the last kept pair and may begin pairs after it;
            // the pairs before it cannot change.
            const qint64 base = keptPairs.empty() ? 0 : qint64(keptPairs.size()) - 1;
            std::vector<Pair> overlay;
            if (!keptPairs.empty())
                overlay.push_back(keptPairs.back());
            std::optional<Run> displayRun = run;
            for (const SonioxToken &token : tokens) {
                if (!token.isFinal)
                    append(token, PairList{overlay, base}, displayRun, newTimes);
            }
            // A kept pair shows as closed only when a kept pair follows it.
            if (!keptPairs.empty())
                overlay.front().closed = keptPairs.back().closed;
            const qint64 first = pass == SonioxTokenAdapter::EmissionPass::incremental
                                     ? std::min(settledPairs, base)
                                     : 0;
            for (qint64 index = first; index < base; ++index) {
                const Pair &pair = keptPairs[size_t(index)];
                emitSide(pair, pair.closed, CaptionEvent::Side::source, staged);
                emitSide(pair, pair.closed, CaptionEvent::Side::translation, staged);
            }
            for (const Pair &pair : overlay) {
                emitSide(pair, pair.closed, CaptionEvent::Side::source, staged);
                emitSide(pair, pair.closed, CaptionEvent::Side::translation, staged);
            }
            displayCount = base + qint64(overlay.size());
        }
        withdraw(displayCount, staged);

        cursor = staged.cursor;
        settledPairs = std::max<qint64>(0, qint64(keptPairs.size()) - 1);
        for (auto &[key, emission] : staged.emissions) {
            if (emission.prefix.isEmpty() && !emission.text.isEmpty())
                provisionalKeys.insert(key);
            else
                provisionalKeys.erase(key);
            emitted.insert(key, std::move(emission));
        }
        return staged.events;
    } catch (...) {
        keptPairs.erase(keptPairs.begin() + qsizetype(pairCount), keptPairs.end());
        if (lastPair) {
            Pair &last = keptPairs.back();
            last.source.truncate(lastSourceLength);
            last.translation.truncate(lastTranslationLength);
            last.start = lastPair->start;
            last.end = lastPair->end;
            last.closed = lastPair->closed;
        }
        run = runBefore;
        for (const QByteArray &id : newTimes)
            firstTimes.remove(id);
        tokenValidator.undoLastOperation();
        throw;
    }
}

void SonioxPairedTokenAdapter::append(const SonioxToken &token, PairList list,
                                      std::optional<Run> &run, std::vector<QByteArray> &newTimes)
{
    if (token.text.isEmpty() || token.isControlMarker())
        return;
    const Run kind{token.isTranslation() ? CaptionEvent::Side::translation
                                         : CaptionEvent::Side::source,
                   token.translationStatus.value_or(QByteArrayLiteral("original")), token.speaker,
                   token.language};
    // A translation continues the source run it translates, even in another language.
    const bool continues =
        run &&
        (kind == *run || (run->side == CaptionEvent::Side::source && run->status == "original" &&
                          kind.status == "translation" && kind.speaker == run->speaker));
    if (!continues) {
        const qint64 length = list.length();
        if (length > maximumPairs - 1 || length > largest - request.nextOrder)
            fail(SonioxFailure::contentLimit);
        if (!list.pairs.empty())
            list.pairs.back().closed = true;
        const QByteArray id = "pair-v1:" + connectionID.toString(QUuid::WithoutBraces).toLatin1() +
                              ':' + QByteArray::number(length + 1);
        Date receivedAt;
        if (const auto known = firstTimes.constFind(id); known != firstTimes.constEnd()) {
            receivedAt = *known;
        } else {
            receivedAt = now();
            if (!std::isfinite(receivedAt.secondsSince2001))
                fail(SonioxFailure::malformedResponse);
            firstTimes.insert(id, receivedAt);
            newTimes.push_back(id);
        }
        Pair pair;
        pair.id = id;
        pair.order = request.nextOrder + length;
        pair.receivedAt = receivedAt;
        list.pairs.push_back(std::move(pair));
    }
    run = kind;
    Pair &pair = list.pairs.back();
    if (kind.side == CaptionEvent::Side::translation) {
        (token.isFinal ? pair.translation : pair.translationTail).append(token.text);
    } else if (!token.isFinal) {
        pair.sourceTail.append(token.text);
    } else {
        pair.source.append(token.text);
        if (token.startMs)
            pair.start = std::min(pair.start.value_or(*token.startMs), *token.startMs);
        if (token.endMs)
            pair.end = std::max(pair.end.value_or(*token.endMs), *token.endMs);
    }
}

void SonioxPairedTokenAdapter::emitSide(const Pair &pair, bool closed, CaptionEvent::Side side,
                                        Staged &staged)
{
    const bool isSource = side == CaptionEvent::Side::source;
    const QByteArray &final = isSource ? pair.source : pair.translation;
    const QByteArray &tail = isSource ? pair.sourceTail : pair.translationTail;
    const QByteArray key = pair.id + '/' + sideKey(side);
    std::optional<Emission> previous;
    if (const auto found = emitted.constFind(key); found != emitted.constEnd())
        previous = *found;
    if (previous && !final.startsWith(previous->prefix))
        fail(SonioxFailure::malformedResponse);
    // A side's timestamp is fixed by its first emission that had an audio start.
    const double timestamp = !previous || !previous->metadata.sourceAudioStartMs
                                 ? request.audioOffset + pair.start.value_or(0) / 1000
                                 : previous->timestamp;
    Emission emission{final + tail,
                      final,
                      CaptionPairMetadata{pair.start, pair.end, closed},
                      pair.receivedAt,
                      timestamp,
                      tokenValidator.finished(),
                      previous ? previous->revision : -1};
    produce(key, pair.id, pair.order, std::move(emission), previous, side,
            tokenValidator.finished() && !final.isEmpty(), staged);
}

void SonioxPairedTokenAdapter::withdraw(qint64 displayCount, Staged &staged)
{
    for (const QByteArray &key : provisionalKeys) {
        const qsizetype slash = key.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray sideText = key.mid(slash + 1);
        if (sideText != "source" && sideText != "translation")
            continue;
        const QByteArray pairID = key.left(slash);
        bool readable = false;
        const qint64 number = pairID.mid(pairID.lastIndexOf(':') + 1).toLongLong(&readable);
        if (!readable)
            fail(SonioxFailure::malformedResponse);
        // The display list holds exactly the pairs numbered 1 to displayCount, each with both
        // sides: their keys were seen in this reply.
        if (number >= 1 && number <= displayCount)
            continue;
        const Emission &stored = emitted[key];
        Emission emission{{},
                          {},
                          stored.metadata,
                          stored.receivedAt,
                          stored.metadata.sourceAudioStartMs ? stored.timestamp
                                                             : request.audioOffset,
                          tokenValidator.finished(),
                          stored.revision};
        const CaptionEvent::Side side =
            sideText == "source" ? CaptionEvent::Side::source : CaptionEvent::Side::translation;
        produce(key, pairID, request.nextOrder + number - 1, std::move(emission), stored, side,
                false, staged);
    }
}

void SonioxPairedTokenAdapter::produce(const QByteArray &key, const QByteArray &pairID,
                                       qint64 order, Emission emission,
                                       std::optional<Emission> previous, CaptionEvent::Side side,
                                       bool confirmed, Staged &staged)
{
    if (previous && emission == *previous)
        return;
    if (staged.cursor == largest || emission.revision == largest)
        fail(SonioxFailure::contentLimit);
    ++emission.revision;
    staged.events.append(
        CaptionEvent{request.sessionID, request.generation, staged.cursor,
                     CaptionEvent::Text{QString::fromLatin1(pairID), order, emission.timestamp,
                                        side, QString::fromUtf8(emission.text), emission.revision,
                                        confirmed, QString::fromUtf8(emission.prefix)},
                     connectionID, std::nullopt, emission.metadata, emission.receivedAt});
    ++staged.cursor;
    staged.emissions.emplace_back(key, std::move(emission));
}

} // namespace tarvex
