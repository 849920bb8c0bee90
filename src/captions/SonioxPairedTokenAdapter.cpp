/*
 * Turns the speech service's replies into caption events for numbered pairs, each with a source
 * and a translation side. A reply passes the token validator first; its final tokens then extend
 * the kept pairs for good, while its provisional tokens are laid over a copy that lasts for this
 * reply alone. A side that differs from what was last emitted for it gives an event with the next
 * cursor and revision, and provisional sides that have vanished are emitted empty. Results are
 * staged and stored last, so a failing reply gives no event and its changes are undone.
 */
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

// The validator takes a copy of the request before it is moved into m_request, and m_cursor then
// reads m_request. Members are initialised in the order of their declaration, so these three must
// stay declared in this order.
SonioxPairedTokenAdapter::SonioxPairedTokenAdapter(CaptionStreamRequest request, QUuid connectionID,
                                                   std::function<Date()> now,
                                                   CaptionSegmentationConfiguration configuration,
                                                   SonioxTokenAdapter::EmissionPass pass)
    : m_tokenValidator(request, connectionID, configuration, pass), m_request(std::move(request)),
      m_connectionID(connectionID), m_now(std::move(now)), m_cursor(m_request.nextCursor),
      m_pass(pass)
{ }

QList<CaptionEvent> SonioxPairedTokenAdapter::consume(const QByteArray &data)
{
    // Stands before the try, so a reply refused here has touched no pair. Once it succeeds,
    // finished() already speaks for this reply, and any later failure must take the validator's
    // step back too.
    m_tokenValidator.consumeValidated(data);

    // Kept pairs only ever grow at the end: the pair count and the last pair's fields are enough
    // to put them back.
    const size_t pairCount = m_keptPairs.size();
    const std::optional<Pair> lastPair = m_keptPairs.empty()
                                             ? std::nullopt
                                             : std::optional<Pair>(Pair{{},
                                                                        0,
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        {},
                                                                        m_keptPairs.back().start,
                                                                        m_keptPairs.back().end,
                                                                        m_keptPairs.back().closed});
    const qsizetype lastSourceLength = m_keptPairs.empty() ? 0 : m_keptPairs.back().source.size();
    const qsizetype lastTranslationLength =
        m_keptPairs.empty() ? 0 : m_keptPairs.back().translation.size();
    const std::optional<Run> runBefore = m_run;
    std::vector<QByteArray> newTimes;
    try {
        const SonioxReply reply = SonioxReply::read(data, SonioxReply::Speaker::read);
        const QList<SonioxToken> &tokens = *reply.tokens;
        for (const SonioxToken &token : tokens) {
            if (token.speaker && token.speaker->size() > maximumSpeakerBytes)
                throw SonioxFailure(SonioxFailure::malformedResponse);
        }
        for (const SonioxToken &token : tokens) {
            if (token.isFinal)
                append(token, PairList{m_keptPairs, 0}, m_run, newTimes);
        }

        Staged staged{m_cursor, {}, {}};
        const bool finished = m_tokenValidator.finished();
        qint64 displayCount = qint64(m_keptPairs.size());
        if (finished) {
            // At the end every kept pair counts as closed, the last included, and provisional
            // tokens are ignored. displayCount stays at the kept pairs, so pairs that were only
            // provisional are withdrawn below.
            for (const Pair &pair : m_keptPairs) {
                emitSide(pair, true, CaptionEvent::Side::source, staged);
                emitSide(pair, true, CaptionEvent::Side::translation, staged);
            }
        } else {
            // Provisional tokens are laid over the last kept pair and may begin pairs after it;
            // the pairs before it cannot change.
            const qint64 base = m_keptPairs.empty() ? 0 : qint64(m_keptPairs.size()) - 1;
            // With three kept pairs, base is 2 and the overlay begins as a copy of pair 3, so the
            // first new provisional pair becomes number 4. The copy and displayRun keep
            // provisional text out of m_keptPairs and m_run.
            std::vector<Pair> overlay;
            if (!m_keptPairs.empty())
                overlay.push_back(m_keptPairs.back());
            std::optional<Run> displayRun = m_run;
            for (const SonioxToken &token : tokens) {
                if (!token.isFinal)
                    append(token, PairList{overlay, base}, displayRun, newTimes);
            }
            // A kept pair shows as closed only when a kept pair follows it.
            if (!m_keptPairs.empty())
                overlay.front().closed = m_keptPairs.back().closed;
            // Pairs below m_settledPairs were emitted closed by an earlier reply and cannot
            // change. If three pairs were kept then, it is 2; when this reply makes five, base is
            // 4, so indexes 2 and 3 are emitted by the loop and index 4 through the overlay.
            const qint64 first = m_pass == SonioxTokenAdapter::EmissionPass::incremental
                                     ? std::min(m_settledPairs, base)
                                     : 0;
            for (qint64 index = first; index < base; ++index) {
                const Pair &pair = m_keptPairs[size_t(index)];
                emitSide(pair, pair.closed, CaptionEvent::Side::source, staged);
                emitSide(pair, pair.closed, CaptionEvent::Side::translation, staged);
            }
            for (const Pair &pair : overlay) {
                emitSide(pair, pair.closed, CaptionEvent::Side::source, staged);
                emitSide(pair, pair.closed, CaptionEvent::Side::translation, staged);
            }
            displayCount = base + qint64(overlay.size());
        }
        // Must run before the state is stored below: it reads m_provisionalKeys and m_emitted as
        // earlier replies left them, and it can still throw.
        withdraw(displayCount, staged);

        m_cursor = staged.cursor;
        m_settledPairs = std::max<qint64>(0, qint64(m_keptPairs.size()) - 1);
        // A side is provisional while it shows text of which nothing is final. A withdrawn side
        // has no text, so it leaves the set and is not withdrawn again.
        for (auto &[key, emission] : staged.emissions) {
            if (emission.prefix.isEmpty() && !emission.text.isEmpty())
                m_provisionalKeys.insert(key);
            else
                m_provisionalKeys.erase(key);
            m_emitted.insert(key, std::move(emission));
        }
        return staged.events;
    } catch (...) {
        // The pairs added by this reply go first, which makes the old last pair the back again;
        // only then can its texts and times be put back.
        m_keptPairs.erase(m_keptPairs.begin() + qsizetype(pairCount), m_keptPairs.end());
        if (lastPair) {
            Pair &last = m_keptPairs.back();
            last.source.truncate(lastSourceLength);
            last.translation.truncate(lastTranslationLength);
            last.start = lastPair->start;
            last.end = lastPair->end;
            last.closed = lastPair->closed;
        }
        m_run = runBefore;
        for (const QByteArray &id : newTimes)
            m_firstTimes.remove(id);
        m_tokenValidator.undoLastOperation();
        throw;
    }
}

void SonioxPairedTokenAdapter::append(const SonioxToken &token, PairList list,
                                      std::optional<Run> &run, std::vector<QByteArray> &newTimes)
{
    // Skipped tokens leave the run alone, so a marker between two tokens of one kind does not
    // split their pair.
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
    // An "original" source token and its translation by the same speaker share a pair; the next
    // source token begins a new one, because the run is then a translation. A run exists only once
    // its list has a pair, which keeps back() valid below.
    if (!continues) {
        const qint64 length = list.length();
        // Length 32767 still passes and gives pair 32768; one more is refused. The second test
        // keeps nextOrder + length within qint64.
        if (length > maximumPairs - 1 || length > largest - m_request.nextOrder)
            throw SonioxFailure(SonioxFailure::contentLimit);
        if (!list.pairs.empty())
            list.pairs.back().closed = true;
        // The number is the pair's position counted from 1, so a provisional pair has the same id
        // when a later reply builds it again, and its events go on as further revisions.
        const QByteArray id =
            "pair-v1:" + m_connectionID.toString(QUuid::WithoutBraces).toLatin1() + ':' +
            QByteArray::number(length + 1);
        Date receivedAt;
        // Times are kept by id across replies because the overlay is rebuilt for each one: a pair
        // keeps the time at which its number was first used.
        if (const auto known = m_firstTimes.constFind(id); known != m_firstTimes.constEnd()) {
            receivedAt = *known;
        } else {
            receivedAt = m_now();
            if (!std::isfinite(receivedAt.secondsSince2001))
                throw SonioxFailure(SonioxFailure::malformedResponse);
            m_firstTimes.insert(id, receivedAt);
            newTimes.push_back(id);
        }
        Pair pair;
        pair.id = id;
        pair.order = m_request.nextOrder + length;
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
        // Only final source tokens set the audio range, which widens to cover them: 1200 to 1500
        // and then 1500 to 1900 give 1200 to 1900. A missing bound changes nothing.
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
    if (const auto found = m_emitted.constFind(key); found != m_emitted.constEnd())
        previous = *found;
    // The prefix is the final text already emitted, which later final text may only extend.
    if (previous && !final.startsWith(previous->prefix))
        throw SonioxFailure(SonioxFailure::malformedResponse);
    // A side's timestamp is fixed by its first emission that had an audio start.
    const double timestamp = !previous || !previous->metadata.sourceAudioStartMs
                                 ? m_request.audioOffset + pair.start.value_or(0) / 1000
                                 : previous->timestamp;
    // The old revision is carried over so that it makes no difference when produce compares the
    // two; -1 lets a new side start at revision 0. A pair without a translation yet still gets a
    // first event for that side, with empty text.
    Emission emission{final + tail,
                      final,
                      CaptionPairMetadata{pair.start, pair.end, closed},
                      pair.receivedAt,
                      timestamp,
                      m_tokenValidator.finished(),
                      previous ? previous->revision : -1};
    produce(key, pair.id, pair.order, std::move(emission), previous, side,
            m_tokenValidator.finished() && !final.isEmpty(), staged);
}

void SonioxPairedTokenAdapter::withdraw(qint64 displayCount, Staged &staged)
{
    for (const QByteArray &key : m_provisionalKeys) {
        // A key ending in ":4/translation" gives the translation side of pair 4, whose order is
        // nextOrder + 3, the same one append gave it.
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
            throw SonioxFailure(SonioxFailure::malformedResponse);
        // The display list holds exactly the pairs numbered 1 to displayCount, each with both
        // sides: their keys were seen in this reply.
        if (number >= 1 && number <= displayCount)
            continue;
        const Emission &stored = m_emitted[key];
        Emission emission{{},
                          {},
                          stored.metadata,
                          stored.receivedAt,
                          stored.metadata.sourceAudioStartMs ? stored.timestamp
                                                             : m_request.audioOffset,
                          m_tokenValidator.finished(),
                          stored.revision};
        const CaptionEvent::Side side =
            sideText == "source" ? CaptionEvent::Side::source : CaptionEvent::Side::translation;
        produce(key, pairID, m_request.nextOrder + number - 1, std::move(emission), stored, side,
                false, staged);
    }
}

void SonioxPairedTokenAdapter::produce(const QByteArray &key, const QByteArray &pairID,
                                       qint64 order, Emission emission,
                                       std::optional<Emission> previous, CaptionEvent::Side side,
                                       bool confirmed, Staged &staged)
{
    // A side is produced at most once in a reply, so comparing with the stored emission is enough
    // and the staged ones need no search.
    if (previous && emission == *previous)
        return;
    if (staged.cursor == largest || emission.revision == largest)
        throw SonioxFailure(SonioxFailure::contentLimit);
    ++emission.revision;
    staged.events.append(
        CaptionEvent{m_request.sessionID, m_request.generation, staged.cursor,
                     CaptionEvent::Text{QString::fromLatin1(pairID), order, emission.timestamp,
                                        side, QString::fromUtf8(emission.text), emission.revision,
                                        confirmed, QString::fromUtf8(emission.prefix)},
                     m_connectionID, std::nullopt, emission.metadata, emission.receivedAt});
    ++staged.cursor;
    staged.emissions.emplace_back(key, std::move(emission));
}

} // namespace tarvex
