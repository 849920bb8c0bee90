/*
 * Turns a finished lesson record into the snapshot that travels to the cloud, writes and reads
 * that snapshot as JSON, and turns it back into caption segments. Freezing validates the record,
 * gathers its segments into groups by a key taken from their ids, and keeps only final text, with
 * audio times held inside the lesson's length. Restoring reads the group ids again to tell pairs
 * from paragraphs, so the key format written on the way out and the reading on the way back must
 * change together. A record that breaks a rule of the format throws, while an audio time or
 * boundary reason that does not fit is merely left unset.
 */
#include "cloud/CloudContent.h"

#include "cloud/CloudRecordCodec.h"
#include "lesson/CaptionSegment.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "support/Graphemes.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"
#include "support/UuidText.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// These words are stored in each paragraph and in the paragraph ids made here, and restoring
// compares against them, so changing one changes the format.
const QString sourceSide = QStringLiteral("source");
const QString translationSide = QStringLiteral("translation");

// A snapshot that cannot travel; nothing partial is returned.
[[noreturn]] void refuse()
{
    throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);
}

bool isCloudLanguage(const QString &code)
{
    return CloudRecordCodec::knownLanguage(code).has_value();
}

bool isBoundaryReason(const QString &reason)
{
    static const QStringList reasons{
        QStringLiteral("punctuation"), QStringLiteral("provider-endpoint"),
        QStringLiteral("speech-pause"), QStringLiteral("continuation"), QStringLiteral("legacy")};
    return reasons.contains(reason);
}

// The final text of one side: the confirmed prefix, else the whole text once confirmed.
QString confirmedText(const CaptionSegment &segment, const QString &side)
{
    // A prefix that is set but empty still wins: the side then counts as having no final text,
    // even when its confirmed flag is set.
    const bool source = side == sourceSide;
    const std::optional<QString> &prefix =
        source ? segment.sourceConfirmedPrefix : segment.translationConfirmedPrefix;
    if (prefix)
        return *prefix;
    if (source ? segment.sourceConfirmed : segment.translationConfirmed)
        return source ? segment.source : segment.translation;
    return QString();
}

// Builds the paragraphs of a group. The lesson length it is given is the upper bound for their
// audio times, so it must be settled first.
class Freezer
{
public:
    explicit Freezer(qint64 durationMs) : m_durationMs(durationMs) { }

    // A millisecond value inside the lesson, to the nearest integer (halves away from zero).
    std::optional<qint64> audio(std::optional<double> ms) const
    {
        // The range is tested before rounding. In a lesson of 60000 ms, 1234.5 becomes 1235, while
        // 60000.4 gives no time although it would round to 60000. The finite test must stay: NaN
        // would pass both comparisons.
        if (!ms || !std::isfinite(*ms) || *ms < 0 || *ms > double(m_durationMs))
            return std::nullopt;
        return std::llround(*ms);
    }

    // Makes one paragraph per segment that has final text on the given side.
    QList<CloudParagraph> paragraphs(const QString &side,
                                     const QList<CaptionSegment> &segments) const
    {
        QList<CloudParagraph> result;
        for (const CaptionSegment &segment : segments) {
            const QString text = confirmedText(segment, side);
            if (text.isEmpty())
                continue;
            CloudParagraph paragraph;
            // The id keeps the segment's own order while the paragraph's order counts only what
            // was kept. Segments 4, 5 and 6, with no final source text in 5, give "p-4:source"
            // with order 0 and "p-6:source" with order 1.
            paragraph.id = QStringLiteral("p-%1:%2").arg(segment.order).arg(side);
            paragraph.side = side;
            paragraph.order = result.size();
            paragraph.text = text;
            // Audio times describe the spoken source, so translation paragraphs carry none.
            if (side == sourceSide && segment.paragraph) {
                paragraph.audioStartMs = audio(segment.paragraph->sourceAudioStartMs);
                paragraph.audioEndMs = audio(segment.paragraph->sourceAudioEndMs);
            }
            // A segment without paragraph data is marked "legacy". One whose reason is absent or
            // not in the known list leaves the field unset, which is written as null.
            if (!segment.paragraph)
                paragraph.boundaryReason = QStringLiteral("legacy");
            else if (segment.paragraph->boundaryReason &&
                     isBoundaryReason(*segment.paragraph->boundaryReason))
                paragraph.boundaryReason = segment.paragraph->boundaryReason;
            result.append(paragraph);
        }
        return result;
    }

    // The pair counterpart of paragraphs(): a side is one paragraph, or an empty list when it has
    // no final text.
    QList<CloudParagraph> side(const QString &groupID, const QString &side,
                               const CaptionSegment &segment) const
    {
        const QString text = confirmedText(segment, side);
        if (text.isEmpty())
            return {};
        CloudParagraph paragraph;
        paragraph.id = groupID + u':' + side;
        paragraph.side = side;
        paragraph.order = 0;
        paragraph.text = text;
        // The start comes from the segment's timestamp, and the pair's audio times supply only the
        // length. A timestamp of 12.5 s with pair times 3000 and 4200 gives 12500 to 13700. An end
        // before its start counts as length 0, and an end past the lesson is dropped while the
        // start stays.
        if (side == sourceSide && segment.pair && segment.pair->sourceAudioStartMs) {
            const double start = segment.timestamp * 1000.0;
            paragraph.audioStartMs = audio(start);
            if (segment.pair->sourceAudioEndMs) {
                const double length = std::max(0.0, *segment.pair->sourceAudioEndMs -
                                                        *segment.pair->sourceAudioStartMs);
                paragraph.audioEndMs = audio(start + length);
            }
        }
        return {paragraph};
    }

private:
    qint64 m_durationMs;
};

// Chooses the group a segment belongs to. The cases are tried in order: a pair with a receive
// time, a paragraph whose id names a UUID, then the shared "legacy" group.
QString groupKey(const CaptionSegment &segment)
{
    // The key carries both the receive time and the segment id, so restoring needs no further
    // fields for them. Id "pair-v1:7" received 5.25 s after the epoch gives
    // "tarvex-pair-v1:5250:pair-v1:7".
    if (segment.pair && segment.id.startsWith(QLatin1String("pair-v1:")) && segment.receivedAt) {
        const double ms = segment.receivedAt->secondsSince1970() * 1000.0;
        // A time out of range fails the whole snapshot instead of falling through to another key.
        // Testing first also keeps llround within its range.
        if (!std::isfinite(ms) || ms < 0 || ms > double(CloudRecordCodec::maxPairMilliseconds))
            refuse();
        const QString key = QStringLiteral("tarvex-pair-v1:") + QString::number(std::llround(ms)) +
                            u':' + segment.id;
        // The limit counts graphemes, not UTF-16 units or bytes.
        if (Graphemes::count(key) > 110)
            refuse();
        return key;
    }
    if (segment.paragraph) {
        // The fourth piece is the key, so paragraph segments with the same UUID there share a
        // group. Empty pieces are dropped before counting, so a doubled slash does not shift the
        // position. The piece is used as written, not normalised.
        const QStringList pieces = segment.id.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() >= 6 && pieces[0] == QLatin1String("soniox") &&
            UuidText::parse(pieces[3]))
            return pieces[3];
    }
    // Everything else shares this one group, including a pair with neither a receive time nor
    // paragraph data.
    return QStringLiteral("legacy");
}

// Writes a quoted JSON string with one fixed escape for each character that needs one. Slashes and
// non-ASCII text go out unchanged, and surrogate pairs stay intact because their units are copied
// in turn.
void writeString(QString &out, const QString &text)
{
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x0C:
            out += QLatin1String("\\f");
            break;
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case 0x22:
            out += QLatin1String("\\\"");
            break;
        case 0x5C:
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

// An absent value is written as null rather than left out, so each paragraph has the same members.
void writeOptional(QString &out, const std::optional<qint64> &value)
{
    out += value ? QString::number(*value) : QStringLiteral("null");
}

void writeParagraphs(QString &out, const QList<CloudParagraph> &paragraphs)
{
    out += u'[';
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const CloudParagraph &p = paragraphs[i];
        if (i > 0)
            out += u',';
        out += QLatin1String("{\"id\":");
        writeString(out, p.id);
        out += QLatin1String(",\"side\":");
        writeString(out, p.side);
        out +=
            QLatin1String(",\"order\":") + QString::number(p.order) + QLatin1String(",\"text\":");
        writeString(out, p.text);
        out += QLatin1String(",\"audioStartMs\":");
        writeOptional(out, p.audioStartMs);
        out += QLatin1String(",\"audioEndMs\":");
        writeOptional(out, p.audioEndMs);
        out += QLatin1String(",\"boundaryReason\":");
        if (p.boundaryReason)
            writeString(out, *p.boundaryReason);
        else
            out += QLatin1String("null");
        out += u'}';
    }
    out += u']';
}

// Works on its own copy, so the caller's list keeps its order. The sort is stable: entries with
// equal order stay as they were listed.
template <typename T>
QList<T> sortedByOrder(QList<T> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const T &a, const T &b) { return a.order < b.order; });
    return list;
}

} // namespace

// Builds the snapshot or throws. Times and length come first because the audio times in the groups
// are bounded by the length.
CloudContent CloudContent::freeze(const LessonRecord &record)
{
    // The text and length of a lesson still being recorded can change, so there is nothing final
    // to freeze.
    if (record.status == LessonRecordStatus::recording)
        refuse();
    // The upper limit is 24 hours. NaN needs the finite test, since it would pass both
    // comparisons.
    if (!std::isfinite(record.duration) || record.duration < 0 || record.duration > 86400.0)
        refuse();
    const Date end = record.endedAt.value_or(record.startedAt.addingSeconds(record.duration));

    CloudContent content;
    const std::optional<QString> startedText = Iso8601::writeWithMilliseconds(record.startedAt);
    const std::optional<QString> endedText = Iso8601::writeWithMilliseconds(end);
    if (!startedText || !endedText)
        refuse();
    // The times are read back from their own text, so the order check and the length rest on what
    // the snapshot really says, not on finer fractions that the text does not carry.
    const std::optional<Date> readStart = Iso8601::parseWithFractionalSeconds(*startedText);
    const std::optional<Date> readEnd = Iso8601::parseWithFractionalSeconds(*endedText);
    if (!readStart || !readEnd || *readEnd < *readStart)
        refuse();
    content.startedAt = *startedText;
    content.endedAt = *endedText;
    // The span is checked before it becomes a 64-bit count: a span beyond that range has no
    // meaning in this format and fails the snapshot rather than overflow.
    const double spanMs = std::round(readEnd->secondsSince(*readStart) * 1000.0);
    if (!std::isfinite(spanMs) || spanMs >= 9.2e18)
        refuse();
    // The shorter of the two lengths wins. Dates 50 minutes apart with a duration of 2400 s give
    // min(3000000, 2400000) = 2400000.
    content.durationMs = std::min(qint64(spanMs), std::llround(record.duration * 1000.0));

    // The hash has no dependable order, so this list remembers the order in which keys were first
    // seen, which becomes the order of the groups.
    QList<QString> keys;
    QHash<QString, QList<CaptionSegment>> members;
    for (const CaptionSegment &segment : sortedByOrder(record.segments)) {
        const QString key = groupKey(segment);
        if (!members.contains(key))
            keys.append(key);
        members[key].append(segment);
    }
    const Freezer freezer(content.durationMs);
    for (const QString &key : keys) {
        const QList<CaptionSegment> &segments = members[key];
        CloudGroup group;
        group.id = key;
        group.order = content.groups.size();
        // A pair key contains the segment's own id, so its group is built from the first segment
        // under it. Other keys can gather many segments.
        if (CloudRecordCodec::pairIdentity(key)) {
            group.source = freezer.side(key, sourceSide, segments.first());
            group.translation = freezer.side(key, translationSide, segments.first());
        } else {
            group.source = freezer.paragraphs(sourceSide, segments);
            group.translation = freezer.paragraphs(translationSide, segments);
        }
        // A group is kept even when neither side has final text; both its lists are then empty.
        content.groups.append(group);
    }

    if (record.cloudLanguageDescription) {
        // The separator includes its spaces: "a → b" splits into two codes, while "a→b" stays one
        // piece and is refused.
        const QStringList codes = record.cloudLanguageDescription->split(QStringLiteral(" → "));
        if (codes.size() != 2 || !isCloudLanguage(codes[0]) || !isCloudLanguage(codes[1]))
            refuse();
        content.sourceLanguage = codes[0];
        content.targetLanguage = codes[1];
    } else {
        content.sourceLanguage = languageTag(record.configuration.sourceLanguage);
        content.targetLanguage = languageTag(record.configuration.targetLanguage);
    }

    // A stored cloud source takes precedence over the configuration, and is the only way
    // "SHARED_TAB" gets into a snapshot.
    if (record.cloudAudioSource) {
        const QString &source = *record.cloudAudioSource;
        if (source != QLatin1String("MICROPHONE") && source != QLatin1String("SYSTEM_AUDIO") &&
            source != QLatin1String("SHARED_TAB"))
            refuse();
        content.audioSource = source;
    } else {
        content.audioSource = record.configuration.input == LessonInput::microphone
                                  ? QStringLiteral("MICROPHONE")
                                  : QStringLiteral("SYSTEM_AUDIO");
    }
    // Recording was refused at the start, so any status but completed is written as interrupted.
    content.status = record.status == LessonRecordStatus::completed ? QStringLiteral("completed")
                                                                    : QStringLiteral("interrupted");
    content.schemaVersion = 1;
    return content;
}

// Writes the members in a fixed order without whitespace, so equal content gives equal text. It is
// built by hand because QJsonObject orders its keys by name. Groups and paragraphs go out in list
// order and are not sorted by their order field.
QString CloudContent::canonicalJSON() const
{
    QString out;
    out += QLatin1String("{\"schemaVersion\":") + QString::number(schemaVersion) +
           QLatin1String(",\"startedAt\":");
    writeString(out, startedAt);
    out += QLatin1String(",\"endedAt\":");
    writeString(out, endedAt);
    out += QLatin1String(",\"durationMs\":") + QString::number(durationMs) +
           QLatin1String(",\"status\":");
    writeString(out, status);
    out += QLatin1String(",\"sourceLanguage\":");
    writeString(out, sourceLanguage);
    out += QLatin1String(",\"targetLanguage\":");
    writeString(out, targetLanguage);
    out += QLatin1String(",\"audioSource\":");
    writeString(out, audioSource);
    out += QLatin1String(",\"groups\":[");
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const CloudGroup &group = groups[i];
        if (i > 0)
            out += u',';
        out += QLatin1String("{\"id\":");
        writeString(out, group.id);
        out += QLatin1String(",\"order\":") + QString::number(group.order) +
               QLatin1String(",\"source\":");
        writeParagraphs(out, group.source);
        out += QLatin1String(",\"translation\":");
        writeParagraphs(out, group.translation);
        out += u'}';
    }
    out += QLatin1String("]}");
    return out;
}

// Rebuilds caption segments from the snapshot. A pair group becomes one segment, and any other
// group one segment per paragraph, so a paragraph segment that had text on both sides comes back
// as two.
QList<CaptionSegment> CloudContent::segments() const
{
    QList<CaptionSegment> result;
    auto append = [&result](CaptionSegment segment) {
        // Orders are assigned anew and run on across all groups, replacing the per-group orders of
        // the snapshot.
        segment.order = result.size();
        segment.sourceRevision = -1;
        segment.translationRevision = -1;
        result.append(std::move(segment));
    };
    // Texts are joined with nothing between them, so any spacing must already be in the
    // paragraphs.
    auto joined = [](const QList<CloudParagraph> &paragraphs) {
        QString text;
        for (const CloudParagraph &paragraph : paragraphs)
            text += paragraph.text;
        return text;
    };
    for (const CloudGroup &group : sortedByOrder(groups)) {
        const QList<CloudParagraph> source = sortedByOrder(group.source);
        const QList<CloudParagraph> translation = sortedByOrder(group.translation);
        if (const auto identity = CloudRecordCodec::pairIdentity(group.id)) {
            CaptionSegment segment;
            segment.id = identity->id;
            segment.receivedAt = identity->receivedAt;
            segment.source = joined(source);
            // A side without text is left unconfirmed, which matches how freezing treats it: no
            // text, no paragraph.
            segment.sourceConfirmed = !segment.source.isEmpty();
            segment.translation = joined(translation);
            segment.translationConfirmed = !segment.translation.isEmpty();
            CaptionPairMetadata pair;
            pair.closed = true;
            if (!source.isEmpty()) {
                // The start fills both the pair's start and the timestamp, so freezing again gives
                // the same times: 12500 and 13700 become 12.5 s and a length of 1200, and so 12500
                // to 13700. Without a start the timestamp keeps its default.
                if (source.first().audioStartMs) {
                    pair.sourceAudioStartMs = double(*source.first().audioStartMs);
                    segment.timestamp = double(*source.first().audioStartMs) / 1000.0;
                }
                if (source.last().audioEndMs)
                    pair.sourceAudioEndMs = double(*source.last().audioEndMs);
            }
            segment.pair = pair;
            append(std::move(segment));
            continue;
        }
        // All source paragraphs come before the translations: two of each give source 0, source 1,
        // translation 0, translation 1.
        for (const QList<CloudParagraph> *list : {&source, &translation}) {
            for (const CloudParagraph &paragraph : *list) {
                CaptionSegment segment;
                // Paragraph ids repeat across groups or sides only if their makers let them, so
                // the group and side go in front, as in "legacy:source:p-4:source".
                segment.id = group.id + u':' + paragraph.side + u':' + paragraph.id;
                // A missing start gives timestamp 0, but the metadata's start stays unset, so the
                // two cases can still be told apart.
                segment.timestamp =
                    paragraph.audioStartMs ? double(*paragraph.audioStartMs) / 1000.0 : 0.0;
                CaptionParagraphMetadata metadata;
                // The paragraph's own side decides, not the list it was found in; anything but
                // "source" counts as translation.
                if (paragraph.side == sourceSide) {
                    segment.source = paragraph.text;
                    segment.sourceConfirmed = true;
                    metadata.side = CaptionEventSide::source;
                } else {
                    segment.translation = paragraph.text;
                    segment.translationConfirmed = true;
                    metadata.side = CaptionEventSide::translation;
                }
                if (paragraph.audioStartMs)
                    metadata.sourceAudioStartMs = double(*paragraph.audioStartMs);
                if (paragraph.audioEndMs)
                    metadata.sourceAudioEndMs = double(*paragraph.audioEndMs);
                metadata.boundaryReason = paragraph.boundaryReason;
                segment.paragraph = metadata;
                append(std::move(segment));
            }
        }
    }
    return result;
}

// Takes the fields as the reader delivers them. Rules between fields, such as the length against
// the two dates, are not checked here, and the groups keep their listed order.
CloudContent CloudContent::fromJson(const JsonObjectReader &json)
{
    CloudContent content;
    content.schemaVersion = json.integer(QStringLiteral("schemaVersion"));
    content.startedAt = json.string(QStringLiteral("startedAt"));
    content.endedAt = json.string(QStringLiteral("endedAt"));
    content.durationMs = json.integer(QStringLiteral("durationMs"));
    content.status = json.string(QStringLiteral("status"));
    content.sourceLanguage = json.string(QStringLiteral("sourceLanguage"));
    content.targetLanguage = json.string(QStringLiteral("targetLanguage"));
    content.audioSource = json.string(QStringLiteral("audioSource"));
    for (const JsonObjectReader &group : json.objects(QStringLiteral("groups")))
        content.groups.append(CloudGroup::fromJson(group));
    return content;
}

// Holds the same members as canonicalJSON(), but QJsonObject sorts its keys, so text made from
// this object is not the canonical text.
QJsonObject CloudContent::toJson() const
{
    QJsonArray list;
    for (const CloudGroup &group : groups)
        list.append(group.toJson());
    return QJsonObject{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("startedAt"), startedAt},
        {QStringLiteral("endedAt"), endedAt},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("status"), status},
        {QStringLiteral("sourceLanguage"), sourceLanguage},
        {QStringLiteral("targetLanguage"), targetLanguage},
        {QStringLiteral("audioSource"), audioSource},
        {QStringLiteral("groups"), list},
    };
}

} // namespace tarvex
