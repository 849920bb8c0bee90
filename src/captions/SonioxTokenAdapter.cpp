/*
 * Validates speech-service replies and cuts their text into identified segments. Audio frames go
 * through a clock whose boundaries open source buckets, each starting at an audio time; reply
 * tokens are sorted into those buckets by start time, while translation text shares one bucket.
 * Final text accumulates in a bucket, provisional text is replaced with each reply. After a reply
 * or a new boundary, an emission pass splits the buckets at their seams and stores the segments.
 * Each audio frame or reply is one operation: its changes are journalled, and a failure restores
 * the earlier state before it is rethrown.
 */
#include "captions/SonioxTokenAdapter.h"

#include "audio/AudioPCMFrame.h"
#include "captions/CaptionTextSegmenter.h"
#include "captions/SonioxFailure.h"
#include "captions/SonioxReply.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

constexpr qsizetype maximumReplyBytes = 65536;
constexpr qsizetype maximumTokens = 2048;
constexpr qsizetype maximumTokenTextBytes = 4096;
constexpr qsizetype maximumLanguageBytes = 16;
// Five hours: 18,000,000 ms / 3,600,000 ms per hour.
constexpr double maximumTokenMs = 18'000'000;
// Applies to each side separately, in UTF-8 bytes, with final and provisional text added together.
constexpr qint64 maximumSideBytes = 524288;
// Counts the stored segments of all buckets, source and translation together.
constexpr qint64 maximumIdentities = 32768;
constexpr qint64 maximumSlot = 99999;

// Codes 403 and 413 stand for two cases each, told apart by the error type. A missing type
// compares unequal to the text, so such a reply falls to providerLimit.
SonioxFailure::Case failureForError(qint64 code, const std::optional<QByteArray> &type)
{
    switch (code) {
    case 401:
        return SonioxFailure::authentication;
    case 402:
    case 429:
        return SonioxFailure::providerLimit;
    case 403:
        return type == QByteArrayLiteral("temp_api_key_session_expired")
                   ? SonioxFailure::sessionLimit
                   : SonioxFailure::providerLimit;
    case 413:
        return type == QByteArrayLiteral("max_duration_reached") ? SonioxFailure::sessionLimit
                                                                 : SonioxFailure::providerLimit;
    default:
        return SonioxFailure::providerFailure;
    }
}

// Checks one token by itself, before any of it reaches a bucket. The ranges are written as negated
// conditions together with isfinite, so NaN and infinity fail as well.
bool validToken(const SonioxToken &token)
{
    if (token.text.size() > maximumTokenTextBytes)
        return false;
    if (token.language && token.language->size() > maximumLanguageBytes)
        return false;
    if (token.startMs &&
        !(std::isfinite(*token.startMs) && *token.startMs >= 0 && *token.startMs <= maximumTokenMs))
        return false;
    // An end without a start is measured against 0; an end equal to its start is allowed.
    if (token.endMs && !(std::isfinite(*token.endMs) && *token.endMs <= maximumTokenMs &&
                         *token.endMs >= token.startMs.value_or(0)))
        return false;
    if (token.translationStatus && *token.translationStatus != "none" &&
        *token.translationStatus != "original" && *token.translationStatus != "translation")
        return false;
    // Translation tokens carry no audio times. They all go to one bucket, so a time on one of them
    // marks the reply as malformed.
    return !(token.isTranslation() && (token.startMs || token.endMs));
}

// The shortest decimal form that reads back as the same double, whole numbers with ".0" and
// exponents written as "1e-05" or "1.5e+16", so that segment identities stay the same text for
// the same audio seam.
QByteArray anchorText(double value)
{
    // The shortest scientific form of a double has at most 24 characters, so the buffer cannot run
    // out. to_chars writes no terminator, hence the length taken from result.ptr.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QByteArray scientific(buffer, result.ptr - buffer);
    const qsizetype e = scientific.indexOf('e');
    QByteArray digits = scientific.left(e);
    const int exponent = scientific.mid(e + 1).toInt();
    const bool negative = digits.startsWith('-');
    if (negative)
        digits.remove(0, 1);
    // From here the digits stand without a point and the exponent says where it belongs: 1234.5 is
    // "12345" with exponent 3.
    digits.replace(".", "");
    QByteArray text = negative ? QByteArray("-") : QByteArray();
    if (exponent < -4 || exponent >= 16) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += '.' + digits.mid(1);
        text += exponent < 0 ? "e-" : "e+";
        text += QByteArray::number(std::abs(exponent)).rightJustified(2, '0');
    } else if (exponent < 0) {
        // 0.025 has digits "25" and exponent -2, which gives "0." + "0" + "25".
        text += "0." + QByteArray(-exponent - 1, '0') + digits;
    } else {
        // 1500 has digits "15" and exponent 3, so it is padded to four digits, "1500"; the empty
        // fraction then becomes "0", giving "1500.0".
        if (digits.size() <= exponent + 1)
            digits.append(QByteArray(exponent + 1 - digits.size(), '0'));
        const QByteArray fraction = digits.mid(exponent + 1);
        text += digits.left(exponent + 1) + '.' + (fraction.isEmpty() ? QByteArray("0") : fraction);
    }
    return text;
}

} // namespace

SonioxTokenAdapter::SonioxTokenAdapter(CaptionStreamRequest request, QUuid connectionID,
                                       CaptionSegmentationConfiguration configuration,
                                       EmissionPass pass)
    : m_request(std::move(request)), m_configuration(configuration), m_clock(configuration),
      m_connectionID(connectionID), m_pass(pass)
{
    // The first source bucket starts at 0 ms and exists from the start, so back() and index 0 are
    // valid before any audio boundary has been seen.
    m_sourceBuckets.push_back(Bucket{0.0, 0});
    m_translationBucket.slot = 1;
}

// Starts a new undo scope. The log of a successful operation is kept until this point, so that
// operation can still be undone after it has returned.
void SonioxTokenAdapter::beginOperation()
{
    m_undoLog.clear();
    m_countersBefore = m_counters;
    m_clockBefore = m_clock;
    m_sourceCountBefore = m_sourceBuckets.size();
}

void SonioxTokenAdapter::undoLastOperation()
{
    // Newest first: one operation may change the same field several times, and its oldest recorded
    // value must be the last one written back.
    for (auto undo = m_undoLog.rbegin(); undo != m_undoLog.rend(); ++undo)
        (*undo)(*this);
    m_undoLog.clear();
    m_counters = m_countersBefore;
    if (m_clockBefore)
        m_clock = *m_clockBefore;
    // Buckets opened by the operation are dropped only now, because journal entries may still
    // address them by index.
    m_sourceBuckets.resize(m_sourceCountBefore);
    // Whatever the undone operation touched is looked at afresh by the next pass.
    for (Bucket &bucket : m_sourceBuckets)
        bucket.changed = true;
    m_translationBucket.changed = true;
}

void SonioxTokenAdapter::journal(std::function<void(SonioxTokenAdapter &)> undo)
{
    m_undoLog.push_back(std::move(undo));
}

// Journal entries name a bucket by index, with -1 for the translation bucket. A pointer or
// reference would dangle once push_back moves the source buckets to new storage.
qsizetype SonioxTokenAdapter::indexOf(const Bucket &bucket) const
{
    return &bucket == &m_translationBucket ? -1 : qsizetype(&bucket - m_sourceBuckets.data());
}

SonioxTokenAdapter::Bucket &SonioxTokenAdapter::bucketAt(qsizetype index)
{
    return index < 0 ? m_translationBucket : m_sourceBuckets[size_t(index)];
}

// This and the setters below record the old value before they change the field. Writing a
// journalled field directly would let the change survive a failed reply.
void SonioxTokenAdapter::setTail(Bucket &bucket, QByteArray tail)
{
    journal([index = indexOf(bucket), old = bucket.tail](SonioxTokenAdapter &self) {
        self.bucketAt(index).tail = old;
    });
    bucket.tail = std::move(tail);
    bucket.changed = true;
}

void SonioxTokenAdapter::appendStable(Bucket &bucket, const QByteArray &text)
{
    // Only the length is kept: final text only grows, so cutting it back restores it.
    journal([index = indexOf(bucket), length = bucket.stable.size()](SonioxTokenAdapter &self) {
        self.bucketAt(index).stable.truncate(length);
    });
    bucket.stable.append(text);
    bucket.changed = true;
}

void SonioxTokenAdapter::setCut(Bucket &bucket, qint64 offset, const QString &reason)
{
    // A cut may already exist at this offset with another reason; undoing then restores that
    // reason instead of removing the cut.
    const auto found = bucket.cuts.find(offset);
    std::optional<QString> old;
    if (found != bucket.cuts.end())
        old = found->second;
    journal([index = indexOf(bucket), offset, old](SonioxTokenAdapter &self) {
        auto &cuts = self.bucketAt(index).cuts;
        if (old)
            cuts[offset] = *old;
        else
            cuts.erase(offset);
    });
    bucket.cuts[offset] = reason;
    bucket.changed = true;
}

// The two values belong together: the settled offset says where stored segments stop needing work,
// the checkpoint where the segmenter can resume. They are therefore changed and undone as one.
void SonioxTokenAdapter::setSettled(Bucket &bucket, qint64 settledEnd,
                                    const CaptionTextSegmenter::Checkpoint &checkpoint)
{
    journal([index = indexOf(bucket), oldEnd = bucket.settledEnd,
             oldCheckpoint = bucket.checkpoint](SonioxTokenAdapter &self) {
        self.bucketAt(index).settledEnd = oldEnd;
        self.bucketAt(index).checkpoint = oldCheckpoint;
    });
    bucket.settledEnd = settledEnd;
    bucket.checkpoint = checkpoint;
}

void SonioxTokenAdapter::setProtectedEnd(Bucket &bucket, qint64 value)
{
    if (bucket.protectedEnd == value)
        return;
    journal([index = indexOf(bucket), old = bucket.protectedEnd](SonioxTokenAdapter &self) {
        self.bucketAt(index).protectedEnd = old;
    });
    bucket.protectedEnd = value;
}

void SonioxTokenAdapter::setPendingEndpoint(Bucket &bucket, bool value)
{
    if (bucket.pendingEndpoint == value)
        return;
    journal([index = indexOf(bucket), old = bucket.pendingEndpoint](SonioxTokenAdapter &self) {
        self.bucketAt(index).pendingEndpoint = old;
    });
    bucket.pendingEndpoint = value;
}

// The reason says why the stretch ended. split() reads it later to decide whether the next
// bucket's first word still belongs to this one.
void SonioxTokenAdapter::setClosingReason(Bucket &bucket, const QString &reason)
{
    journal([index = indexOf(bucket), old = bucket.closingReason](SonioxTokenAdapter &self) {
        self.bucketAt(index).closingReason = old;
    });
    bucket.closingReason = reason;
}

void SonioxTokenAdapter::storeSegment(const QByteArray &identity, Segment segment)
{
    // An identity is stored again when its text changes, so undoing puts back the earlier segment,
    // or removes the entry if there was none.
    const auto found = m_segments.constFind(identity);
    std::optional<Segment> old;
    if (found != m_segments.constEnd())
        old = *found;
    journal([identity, old](SonioxTokenAdapter &self) {
        if (old)
            self.m_segments.insert(identity, *old);
        else
            self.m_segments.remove(identity);
    });
    m_segments.insert(identity, std::move(segment));
}

void SonioxTokenAdapter::observeAudio(const AudioPCMFrame &frame)
{
    beginOperation();
    try {
        if (m_counters.finished)
            throw SonioxFailure(SonioxFailure::invalidPCM);
        const std::optional<CaptionAudioBoundary> boundary = m_clock.consume(frame);
        if (boundary) {
            // Bucket anchors must rise strictly, since tokens are placed by binary search over
            // them. A boundary at or before the last anchor therefore opens nothing.
            const double lastAnchor = m_sourceBuckets.back().anchor.value_or(0);
            if (boundary->audioMs > lastAnchor)
                openBucket(boundary->audioMs, boundary->reason);
            runEmissionPass();
        }
    } catch (...) {
        undoLastOperation();
        throw;
    }
}

void SonioxTokenAdapter::openBucket(double audioMs, const QString &reason)
{
    // Tested before anything changes; slot 99999 is still handed out, the one after it is not.
    if (m_counters.nextSlot > maximumSlot)
        throw SonioxFailure(SonioxFailure::contentLimit);
    // Must come before push_back, while back() is still the bucket being closed. The new bucket
    // needs no journal entry, as undoing cuts the list back to its old length.
    setClosingReason(m_sourceBuckets.back(), reason);
    Bucket bucket;
    bucket.anchor = audioMs;
    bucket.slot = m_counters.nextSlot;
    m_sourceBuckets.push_back(std::move(bucket));
    ++m_counters.nextSlot;
}

void SonioxTokenAdapter::consumeValidated(const QByteArray &data)
{
    beginOperation();
    try {
        // Nothing is accepted after the finishing reply. The offset test also turns away NaN,
        // infinity and negative values.
        if (m_counters.finished || !m_configuration.isValid() || m_request.nextCursor < 0 ||
            m_request.nextOrder < 0 ||
            !(m_request.audioOffset == 0 ||
              (m_request.audioOffset > 0 && std::isfinite(m_request.audioOffset))))
            throw SonioxFailure(SonioxFailure::malformedResponse);
        // The size is tested before parsing, so an oversized reply costs no decoding.
        if (data.size() > maximumReplyBytes)
            throw SonioxFailure(SonioxFailure::messageLimit);
        const SonioxReply reply = SonioxReply::read(data, SonioxReply::Speaker::ignored);
        // Looked at before the tokens, because an error reply need not have any. An error type
        // without a code is treated as malformed below.
        if (reply.errorCode)
            throw SonioxFailure(failureForError(*reply.errorCode, reply.errorType));
        if (reply.errorType || !reply.tokens || reply.tokens->size() > maximumTokens)
            throw SonioxFailure(SonioxFailure::malformedResponse);

        // Provisional text lives for one reply only.
        clearTails();
        for (const SonioxToken &token : *reply.tokens) {
            if (!validToken(token))
                throw SonioxFailure(SonioxFailure::malformedResponse);
            // Markers are counted but never become caption text, and a provisional one is refused.
            if (token.isControlMarker()) {
                if (!token.isFinal ||
                    m_counters.controlMarkers == std::numeric_limits<qint64>::max())
                    throw SonioxFailure(SonioxFailure::malformedResponse);
                ++m_counters.controlMarkers;
                // The endpoint goes to the bucket that took the latest source text, or to the
                // translation bucket. The cut itself waits for the next text there, since that
                // text may still complete the last character. A bucket without text has nothing to
                // end.
                if (token.text == "<end>") {
                    Bucket &bucket = token.isTranslation()
                                         ? m_translationBucket
                                         : m_sourceBuckets[size_t(m_counters.lastSourceIndex)];
                    if (!bucket.stable.isEmpty() || !bucket.tail.isEmpty())
                        setPendingEndpoint(bucket, true);
                }
                continue;
            }
            // Any other text in angle brackets is refused as an unknown marker rather than shown
            // as a caption.
            if (token.text.startsWith('<') && token.text.endsWith('>'))
                throw SonioxFailure(SonioxFailure::malformedResponse);
            if (token.text.isEmpty())
                continue;
            if (token.isTranslation())
                addToken(m_translationBucket, token, token.text, m_counters.translationRawBytes);
            else
                addSourceToken(token);
        }

        // addToken() limits the final text as it arrives; this adds the provisional tails, which
        // the running byte counters leave out.
        qint64 sourceBytes = m_counters.sourceRawBytes;
        for (const Bucket &bucket : m_sourceBuckets)
            sourceBytes += bucket.tail.size();
        if (sourceBytes > maximumSideBytes ||
            m_counters.translationRawBytes + m_translationBucket.tail.size() > maximumSideBytes)
            throw SonioxFailure(SonioxFailure::contentLimit);

        m_counters.finished = reply.finished;
        // The provisional tokens of the final reply are dropped.
        if (m_counters.finished)
            clearTails();
        runEmissionPass();
    } catch (...) {
        undoLastOperation();
        throw;
    }
}

void SonioxTokenAdapter::clearTails()
{
    for (Bucket &bucket : m_sourceBuckets) {
        // Empty tails are left alone, because setTail() marks a bucket as changed and would make
        // the next pass redo buckets that this reply does not touch.
        if (!bucket.tail.isEmpty())
            setTail(bucket, {});
    }
    if (!m_translationBucket.tail.isEmpty())
        setTail(m_translationBucket, {});
}

void SonioxTokenAdapter::addSourceToken(const SonioxToken &token)
{
    // The clock hears of speech only when the token has both times.
    if (token.startMs && token.endMs)
        m_clock.observeSpeech(*token.startMs, *token.endMs);
    qsizetype b = 0;
    if (token.startMs) {
        // Anchors rise strictly from bucket to bucket.
        const auto after =
            std::upper_bound(m_sourceBuckets.begin(), m_sourceBuckets.end(), *token.startMs,
                             [](double startMs, const Bucket &bucket) {
                                 return startMs < bucket.anchor.value_or(0);
                             });
        // Picks the last bucket whose anchor is not after the start. With anchors 0, 4000 and
        // 9000, a start of 4000 gives bucket 1 and 3999 gives bucket 0. A token without a start
        // keeps bucket 0.
        b = std::max<qsizetype>(0, qsizetype(after - m_sourceBuckets.begin()) - 1);
    }
    m_counters.lastSourceIndex = b;
    if (const std::optional<Split> cut = split(token.text, b)) {
        if (!cut->prefix.isEmpty())
            addToken(m_sourceBuckets[size_t(cut->previous)], token, cut->prefix,
                     m_counters.sourceRawBytes);
        // All of the text went to the older bucket, so a following "<end>" must mark that one.
        if (cut->suffix.isEmpty())
            m_counters.lastSourceIndex = cut->previous;
        else
            addToken(m_sourceBuckets[size_t(b)], token, cut->suffix, m_counters.sourceRawBytes);
    } else {
        addToken(m_sourceBuckets[size_t(b)], token, token.text, m_counters.sourceRawBytes);
    }
}

// Adds text to the final or the provisional part of a bucket, and turns a waiting endpoint into a
// cut now that the text after it is known.
void SonioxTokenAdapter::addToken(Bucket &bucket, const SonioxToken &token, const QByteArray &text,
                                  qint64 &rawBytes)
{
    std::optional<qsizetype> endpointOffset;
    if (bucket.pendingEndpoint) {
        // Taken before the new text is added: the cut belongs between the old final text and what
        // follows.
        endpointOffset = bucket.stable.size();
        setPendingEndpoint(bucket, false);
    }
    if (token.isFinal) {
        if (rawBytes + text.size() > maximumSideBytes)
            throw SonioxFailure(SonioxFailure::contentLimit);
        appendStable(bucket, text);
        rawBytes += text.size();
    } else {
        setTail(bucket, bucket.tail + text);
    }
    if (endpointOffset && *endpointOffset > 0) {
        // If the old final text has 3 bytes and the next 2 still belong to its last character, the
        // cut moves from 3 to 5, so no character is split. At offset 0 there would be nothing
        // before the cut.
        const qsizetype offset = CaptionTextSegmenter::characterBoundaryAtOrAfter(
            bucket.stable + bucket.tail, *endpointOffset);
        // Cuts are kept from reply to reply, so one that falls inside the provisional tail, which
        // the next reply replaces, is not recorded.
        if (offset <= bucket.stable.size())
            setCut(bucket, offset, QStringLiteral("endpoint"));
    }
}

// Decides whether the first text of a new bucket begins with a piece that belongs to older text.
// Returns nothing when the whole token can stay in bucket b, which includes each case where b
// already has text.
std::optional<SonioxTokenAdapter::Split> SonioxTokenAdapter::split(const QByteArray &text,
                                                                   qsizetype b) const
{
    const Bucket &fresh = m_sourceBuckets[size_t(b)];
    if (b == 0 || !fresh.stable.isEmpty() || !fresh.tail.isEmpty())
        return std::nullopt;
    // Buckets opened during silence may be empty, so the search goes back to the nearest one with
    // text.
    qsizetype i = b - 1;
    while (i >= 0 && m_sourceBuckets[size_t(i)].stable.isEmpty() &&
           m_sourceBuckets[size_t(i)].tail.isEmpty())
        --i;
    if (i < 0)
        return std::nullopt;
    const Bucket &previous = m_sourceBuckets[size_t(i)];
    const QByteArray before = previous.stable + previous.tail;
    const qsizetype length = before.size();
    // A boundary beyond the old length means the seam lies inside a character. With length 3 and a
    // boundary at 5, the first 2 bytes of the token go to the older bucket, whatever the closing
    // reason.
    const qsizetype t = CaptionTextSegmenter::characterBoundaryAtOrAfter(before + text, length);
    const bool joins = t > length;
    qsizetype prefixLength = 0;
    if (previous.closingReason == QStringLiteral("continuation") && !joins) {
        // A word that the service continues without a leading space across a continuation seam
        // ends in the old stretch.
        if (!CaptionTextSegmenter::isLetterOrNumber(CaptionTextSegmenter::lastCharacter(before)) ||
            !CaptionTextSegmenter::isLetterOrNumber(CaptionTextSegmenter::firstCharacter(text)))
            return std::nullopt;
        prefixLength = CaptionTextSegmenter::endOfFirstWhitespace(text);
    } else if (!joins) {
        return std::nullopt;
    } else {
        // Bytes that form one character with the end of the old text never start a new stretch.
        prefixLength = t - length;
    }
    return Split{i, text.left(prefixLength), text.mid(prefixLength)};
}

// Builds the stem of a segment's identity, to which emitBucket() adds the start offset, as in
// "/source/audio-1500.0/utf8-0". Session, generation and connection keep streams apart; a bucket
// without an anchor gets "confirmed".
QByteArray SonioxTokenAdapter::identityBase(const Bucket &bucket, bool translationSide) const
{
    QByteArray base = "soniox/";
    base += m_request.sessionID.toByteArray(QUuid::WithoutBraces);
    base += '/';
    base += m_request.generation.toByteArray(QUuid::WithoutBraces);
    base += '/';
    base += m_connectionID.toByteArray(QUuid::WithoutBraces);
    base += translationSide ? "/translation/" : "/source/";
    base += bucket.anchor ? "audio-" + anchorText(*bucket.anchor) : QByteArray("confirmed");
    base += "/utf8-";
    return base;
}

void SonioxTokenAdapter::runEmissionPass()
{
    // A bucket whose text and cuts are as at its last pass has the same segments, already stored.
    const bool incremental = m_pass == EmissionPass::incremental;
    for (Bucket &bucket : m_sourceBuckets) {
        if (!incremental || bucket.changed)
            emitBucket(bucket, identityBase(bucket, false));
    }
    if (!incremental || m_translationBucket.changed)
        emitBucket(m_translationBucket, identityBase(m_translationBucket, true));
}

// Recomputes the segments of one bucket from its last settled cut to the end of its text, and
// makes the seams that now lie in final text permanent.
void SonioxTokenAdapter::emitBucket(Bucket &bucket, const QByteArray &identityBase)
{
    const bool incremental = m_pass == EmissionPass::incremental;
    const QByteArray text = bucket.stable + bucket.tail;
    const qint64 stableLength = bucket.stable.size();
    const qint64 length = text.size();

    CaptionTextSegmenter::Checkpoint checkpoint;
    const QList<CaptionTextBoundary> boundaries =
        incremental ? CaptionTextSegmenter::boundaries(text, m_configuration, bucket.checkpoint,
                                                       stableLength, &checkpoint)
                    : CaptionTextSegmenter::boundaries(text, m_configuration);
    // Segments that end at or before the settled offset lie in final text between cuts made
    // before the last pass, so they are what that pass stored.
    const qint64 settled = incremental ? bucket.settledEnd : 0;

    std::vector<qint64> seams;
    for (auto cut = bucket.cuts.lower_bound(settled); cut != bucket.cuts.end(); ++cut)
        seams.push_back(cut->first);
    // Once text is final its seams no longer move: earlier seams count only where they were cut.
    for (const CaptionTextBoundary &boundary : boundaries) {
        if (boundary.offsetUTF8 < bucket.protectedEnd)
            continue;
        seams.push_back(boundary.offsetUTF8);
        // A boundary at the very end of the text is not yet a cut, because no text follows it.
        if (boundary.offsetUTF8 <= stableLength && boundary.offsetUTF8 < length &&
            !bucket.cuts.contains(boundary.offsetUTF8))
            setCut(bucket, boundary.offsetUTF8, boundary.reason);
    }
    std::sort(seams.begin(), seams.end());
    // A boundary may coincide with a recorded cut; a repeated edge would produce an empty segment.
    seams.erase(std::unique(seams.begin(), seams.end()), seams.end());

    if (length > settled) {
        std::vector<qint64> edges{settled};
        for (qint64 seam : seams) {
            if (seam > settled && seam < length)
                edges.push_back(seam);
        }
        edges.push_back(length);
        // With 12 final and 8 provisional bytes, nothing settled and seams at 5 and 15, the
        // segments are 0-5, 5-15 and 15-20. Their confirmed parts are 5 bytes, 7 bytes (5 to 12)
        // and none.
        for (size_t n = 0; n + 1 < edges.size(); ++n) {
            const qint64 start = edges[n];
            const qint64 end = edges[n + 1];
            const qint64 confirmedEnd = std::min(end, stableLength);
            Segment segment{text.mid(start, end - start),
                            start < confirmedEnd ? bucket.stable.mid(start, confirmedEnd - start)
                                                 : QByteArray()};
            // Keyed by the start alone, so a segment keeps its identity while its end moves.
            const QByteArray identity = identityBase + QByteArray::number(start);
            const auto found = m_segments.constFind(identity);
            if (found != m_segments.constEnd()) {
                if (*found == segment)
                    continue;
                // Confirmed text may only grow: a segment that would shorten or alter what was
                // already confirmed under this identity fails the whole reply.
                if (!segment.confirmedPrefix.startsWith(found->confirmedPrefix))
                    throw SonioxFailure(SonioxFailure::malformedResponse);
            } else if (m_segments.size() >= maximumIdentities) {
                throw SonioxFailure(SonioxFailure::contentLimit);
            }
            storeSegment(identity, std::move(segment));
        }
    }
    setProtectedEnd(bucket, stableLength);
    if (incremental) {
        // Settles at the last cut within the final text: with cuts at 5 and 9 and 12 final bytes,
        // the next pass starts at 9. Without a cut it starts at 0 again.
        const auto after = bucket.cuts.upper_bound(stableLength);
        setSettled(bucket, after == bucket.cuts.begin() ? 0 : std::prev(after)->first, checkpoint);
        // Comes last because setCut() above sets the flag again. The flag is not journalled, which
        // is why undoing marks each bucket as changed.
        bucket.changed = false;
    }
}

} // namespace tarvex
