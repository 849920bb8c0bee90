/*
 * Turns a lesson record into a list of paragraphs, a Markdown or plain text document, and a
 * suggested file name. Both document formats start from the same list: paragraphs() orders the
 * captions, drops unconfirmed text and puts the header lines in front, then text() renders each
 * entry by its role and chooses the gap after it. A record with no caption text to show ends in a
 * noContent failure before anything is rendered. The file name is built separately, from the title
 * and start time alone. No state is kept between calls except constant lookup strings, so the
 * calls need no particular order.
 */
#include "records/LessonRecordSerializer.h"

#include "records/LessonExportFailure.h"
#include "support/CanonicalText.h"
#include "support/Graphemes.h"
#include "support/IcuText.h"
#include "support/UnicodeProperties.h"

#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace tarvex {

namespace {

using Role = LessonExportParagraphRole;

// 99999 hours and 59:59, the longest span a duration line shows.
constexpr double largestTimestamp = 359999999.0;
// Room left for the date part and an extension within the usual 255-byte name limit.
constexpr qsizetype filenameTitleBytes = 160;

// The captions by `order`, then by identifier compared as the scalars of its composed form;
// captions equal in both keep their stored order.
QList<CaptionSegment> sortedSegments(const QList<CaptionSegment> &segments)
{
    // The keys are built once up front, because composing an identifier inside the comparison
    // would repeat the work many times. idKeys[i] belongs to segments[i].
    QList<QList<uint>> idKeys;
    idKeys.reserve(segments.size());
    for (const CaptionSegment &segment : segments)
        idKeys.append(CanonicalText::composed(segment.id).toUcs4());
    // Indices are sorted instead of the captions, so that segments and idKeys stay aligned while
    // the comparison reads both.
    QList<qsizetype> order(segments.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (segments[a].order != segments[b].order)
            return segments[a].order < segments[b].order;
        return std::lexicographical_compare(idKeys[a].begin(), idKeys[a].end(), idKeys[b].begin(),
                                            idKeys[b].end());
    });
    QList<CaptionSegment> sorted;
    sorted.reserve(segments.size());
    for (qsizetype index : order)
        sorted.append(segments[index]);
    return sorted;
}

QTimeZone labelsTimeZone(const LessonExportLabels &labels)
{
    // An identifier Qt does not know gives an invalid zone, and the system's zone then stands in.
    // The header date and the caption clocks share the result, so they cannot disagree.
    const QTimeZone zone(labels.timeZoneIdentifier.toUtf8());
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// The start date in the locale's medium date and short time styles.
QString startDateText(Date date, const QString &localeIdentifier, const QTimeZone &zone)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, IcuText::locale(localeIdentifier)));
    if (!format)
        return {};
    // The format takes ownership of the zone, so it must not be deleted here.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().toStdString())));
    icu::UnicodeString formatted;
    // ICU counts dates in milliseconds since 1970, hence the factor of 1000.
    format->format(date.secondsSince1970() * 1000.0, formatted);
    // The ICU buffer need not end in a null, so the length is passed along; QString copies the
    // characters before `formatted` goes away.
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

QList<LessonExportParagraph> header(const LessonRecord &record, const LessonExportLabels &labels,
                                    const QTimeZone &zone)
{
    // The trimmed title only decides whether the fallback is used; a title with any visible text
    // is exported with its own spacing.
    const bool blankTitle = UnicodeProperties::trimmedWhitespaceAndNewlines(record.title).isEmpty();
    QList<LessonExportParagraph> result{
        {blankTitle ? labels.fallbackTitle : record.title, Role::title, false},
        {labels.date + QStringLiteral(": ") +
             startDateText(record.startedAt, labels.localeIdentifier, zone),
         Role::metadata, false},
        {labels.duration + QStringLiteral(": ") +
             LessonRecordSerializer::timestamp(record.duration),
         Role::metadata, false},
        {labels.languages, Role::metadata, false},
    };
    // Only a running or interrupted lesson gets a status line; with any other status the header
    // ends at the languages.
    if (record.status == LessonRecordStatus::recording)
        result.append({labels.recording, Role::metadata, false});
    else if (record.status == LessonRecordStatus::interrupted)
        result.append({labels.incomplete, Role::metadata, false});
    return result;
}

bool isNewline(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Every line break ("\r\n", "\r" or "\n") replaced by `replacement`.
QString replacingNewlines(const QString &text, const QString &replacement)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isNewline(text[i])) {
            result += text[i];
            continue;
        }
        // A "\r\n" pair is consumed as one break: with a space as replacement, "a\r\nb" becomes "a
        // b" and not "a  b".
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        result += replacement;
    }
    return result;
}

bool isMarkdownControl(QChar c)
{
    static const QString controls = QStringLiteral("\\`*_{}[]<>()#+-.!|");
    return controls.contains(c);
}

// A backslash before each character that Markdown could read as syntax. The test looks at the
// first scalar of each user-perceived character, so a combining mark after an asterisk does not
// hide the asterisk from the escape.
QString escapeMarkdown(const QString &text)
{
    const QList<qsizetype> cuts = Graphemes::boundaries(text);
    QString result;
    result.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 1; i < cuts.size(); ++i) {
        // Comparing one UTF-16 unit is enough, since every control is ASCII and half of a
        // surrogate pair can never match one.
        if (isMarkdownControl(text[cuts[i - 1]]))
            result += QLatin1Char('\\');
        result += QStringView(text).sliced(cuts[i - 1], cuts[i] - cuts[i - 1]);
    }
    return result;
}

QString markdownParagraph(const LessonExportParagraph &paragraph)
{
    // Escaping comes before the heading marks are added, otherwise those would be escaped too. A
    // text such as "1. a" becomes "1\. a" and does not start a list.
    const QString escaped = escapeMarkdown(paragraph.text);
    switch (paragraph.role) {
    case Role::title:
        // A heading ends at its line, so a break inside the title would push the rest of it out of
        // the heading.
        return QStringLiteral("# ") + replacingNewlines(escaped, QStringLiteral(" "));
    case Role::timestamp:
        return QStringLiteral("### ") + escaped;
    case Role::metadata:
    case Role::source:
    case Role::translation:
        break;
    }
    // Two spaces before a line break keep a caption's own lines as hard breaks.
    return replacingNewlines(escaped, QStringLiteral("  \n"));
}

QString plainParagraph(const LessonExportParagraph &paragraph)
{
    if (paragraph.role == Role::timestamp)
        return QLatin1Char('[') + paragraph.text + QLatin1Char(']');
    return paragraph.text;
}

// Plain text keeps the header lines together and each caption's clock, source and translation
// together, with a blank line around each block.
bool plainBlankLineBetween(const LessonExportParagraph &current, const LessonExportParagraph &next)
{
    // beginsSegment separates captions when there is no clock line to do so. Within one caption,
    // clock to source and source to translation meet none of these conditions and get a single
    // line break.
    return next.role == Role::timestamp || next.beginsSegment ||
           current.role == Role::translation ||
           (current.role == Role::source && next.role == Role::source) ||
           (current.role == Role::metadata && next.role != Role::metadata);
}

bool isFilenameSeparator(char32_t scalar)
{
    static const QString separators = QStringLiteral("/\\:*?\"<>|");
    // The ASCII test must come before the conversion, because a QChar holds one UTF-16 unit and
    // cannot carry every scalar.
    return UnicodeProperties::isControl(scalar) || UnicodeProperties::isFormat(scalar) ||
           (scalar < 0x80 && separators.contains(QChar(scalar)));
}

bool isFilenameTrimmed(char32_t scalar)
{
    return scalar == U'.' || scalar == U' ' || UnicodeProperties::isWhitespaceOrNewline(scalar);
}

// The title as one file name component: no path separators, no control or format characters
// (line breaks, bidirectional overrides), no leading or trailing dots or spaces.
QString filenameTitle(const QString &title)
{
    QList<char32_t> scalars = UnicodeProperties::scalars(title);
    // Replacement runs before trimming, and the dash it leaves is not trimmed: "a/b: c." becomes
    // "a-b- c".
    for (char32_t &scalar : scalars) {
        if (isFilenameSeparator(scalar))
            scalar = U'-';
    }
    const auto first = std::find_if_not(scalars.begin(), scalars.end(), isFilenameTrimmed);
    // The backward search stops at `first`, so a title made only of dots and spaces gives an empty
    // range, and the end iterator is not dereferenced below.
    const auto last =
        std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), isFilenameTrimmed)
            .base();
    const QString name = QString::fromUcs4(first == last ? nullptr : &*first, last - first);
    return Graphemes::prefixWithinUtf8(name, filenameTitleBytes);
}

} // namespace

QList<LessonExportParagraph> LessonRecordSerializer::paragraphs(const LessonRecord &record,
                                                                const LessonExportOptions &options,
                                                                const LessonExportLabels &labels)
{
    const QTimeZone zone = labelsTimeZone(labels);
    QList<LessonExportParagraph> captions;
    for (const CaptionSegment &segment : sortedSegments(record.segments)) {
        const bool wantsSource = options.content != LessonExportContent::translation;
        const bool wantsTranslation = options.content != LessonExportContent::source;
        // Unconfirmed text counts as empty, just like a side the options leave out.
        const QString source = wantsSource && segment.sourceConfirmed ? segment.source : QString();
        const QString translation =
            wantsTranslation && segment.translationConfirmed ? segment.translation : QString();
        // Skipping before the clock is added keeps a timestamp from standing alone without text.
        if (source.isEmpty() && translation.isEmpty())
            continue;
        // Kept as an index because the appends below may move the list's storage.
        const qsizetype first = captions.size();
        if (options.includesTimestamps)
            captions.append({segment.readingClock(record.startedAt, zone), Role::timestamp, false});
        if (!source.isEmpty())
            captions.append({source, Role::source, false});
        if (!translation.isEmpty())
            captions.append({translation, Role::translation, false});
        // The flag goes on whichever paragraph came first: the clock, else the source, else the
        // translation.
        captions[first].beginsSegment = true;
    }
    // Checked before the header is added, since header lines alone do not count as content.
    if (captions.isEmpty())
        throw LessonExportFailure(LessonExportFailure::noContent);
    return header(record, labels, zone) + captions;
}

QString LessonRecordSerializer::text(const LessonRecord &record, const LessonExportOptions &options,
                                     const LessonExportLabels &labels)
{
    const QList<LessonExportParagraph> all = paragraphs(record, options, labels);
    const bool markdown = options.format == LessonExportFormat::markdown;
    QString document;
    for (qsizetype i = 0; i < all.size(); ++i) {
        document += markdown ? markdownParagraph(all[i]) : plainParagraph(all[i]);
        // The last paragraph is handled first, so all[i + 1] is read only when it exists. The
        // document ends with a single line break after that paragraph.
        if (i + 1 == all.size())
            document += QLatin1Char('\n');
        else if (markdown || plainBlankLineBetween(all[i], all[i + 1]))
            document += QStringLiteral("\n\n");
        else
            document += QLatin1Char('\n');
    }
    return document;
}

QString LessonRecordSerializer::suggestedFilename(const LessonRecord &record)
{
    // Uses the system's zone, as no labels are passed in; the date here can therefore differ from
    // the one in the exported header.
    const QDateTime start = record.startedAt.toDateTime().toTimeZone(QTimeZone::systemTimeZone());
    const QString title = filenameTitle(record.title);
    return start.toString(QStringLiteral("yyyy-MM-dd-HHmm")) + QLatin1Char('-') +
           (title.isEmpty() ? QStringLiteral("Tarvex") : title);
}

QString LessonRecordSerializer::timestamp(double seconds)
{
    // NaN and infinities become 0, and the clamp keeps the value within what the integer
    // conversion can represent.
    const double clamped =
        std::isfinite(seconds) ? std::clamp(seconds, 0.0, largestTimestamp) : 0.0;
    // Fractions are cut off, and minutes run on past 59 without an hours field: 59.9 gives
    // "00:59", 3725 gives "62:05".
    const auto whole = static_cast<qint64>(clamped);
    const QString secondsText = QString::number(whole % 60).rightJustified(2, QLatin1Char('0'));
    return QString::number(whole / 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') +
           secondsText;
}

} // namespace tarvex
