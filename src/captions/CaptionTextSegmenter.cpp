/*
 * Turns UTF-8 text into caption seams by decoding it to UTF-16, splitting it into grapheme
 * clusters and tagging each one with class bits. Two passes then fill one ordered map of breaks:
 * sentence ends first, then run lengths, which restart their counts at the breaks already there.
 * Break positions are cluster indices, converted to UTF-8 byte offsets only when results are
 * returned. A run may begin at a checkpoint, in which case indices and offsets are relative to a
 * window that starts a little before it. The remaining functions reuse the same clusters and
 * classes for single questions about a text.
 */
#include "captions/CaptionTextSegmenter.h"

#include "support/Graphemes.h"
#include "support/IcuRegex.h"
#include "support/UnicodeProperties.h"

#include <QString>
#include <QStringView>

#include <map>
#include <vector>

namespace tarvex {

namespace {

// Bits, since one character can play several parts: '.' is sentenceEnd, closer and fullStop at
// once.
enum CharacterClass : quint16 {
    han = 1 << 0,
    word = 1 << 1,
    connector = 1 << 2,
    letter = 1 << 3,
    number = 1 << 4,
    whitespace = 1 << 5,
    sentenceEnd = 1 << 6,
    closer = 1 << 7,
    lineFeed = 1 << 8,
    fullStop = 1 << 9,
    // "。！？" end a sentence even when no whitespace follows.
    wideSentenceEnd = 1 << 10,
};

struct Character
{
    // UTF-8 byte offset within the classified text, which may be a window and not the whole text.
    qsizetype start = 0;
    // Where the character starts in the UTF-16 form of the text, which the Unicode helpers read.
    qsizetype start16 = 0;
    quint16 classes = 0;

    bool is(CharacterClass c) const { return classes & c; }
};

enum class Reason { punctuation, continuation };

// The text's extended grapheme clusters, classified.
struct Characters
{
    QString text;
    std::vector<Character> list;
    qsizetype length = 0;

    // An index equal to the character count is valid and gives the end of the text, because a
    // break may lie after the last character.
    qsizetype offset(qsizetype index) const
    {
        return index < qsizetype(list.size()) ? list[size_t(index)].start : length;
    }
    qsizetype offset16(qsizetype index) const
    {
        return index < qsizetype(list.size()) ? list[size_t(index)].start16 : text.size();
    }
};

bool isHan(char32_t scalar)
{
    return (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
           (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0x20000 && scalar <= 0x323AF);
}

// The ranges also hold signs such as '[' (0x5B), so the caller asks for the Alphabetic property as
// well.
bool isLatin(char32_t scalar)
{
    return (scalar >= 0x41 && scalar <= 0x24F) || (scalar >= 0x1E00 && scalar <= 0x1EFF);
}

enum ScalarProperty : quint8 { alphabetic = 1, whiteSpace = 2, numeric = 4 };

quint8 propertiesOf(char32_t scalar)
{
    return (UnicodeProperties::isAlphabetic(scalar) ? alphabetic : 0) |
           (UnicodeProperties::isWhiteSpace(scalar) ? whiteSpace : 0) |
           (UnicodeProperties::hasNumericType(scalar) ? numeric : 0);
}

// The three properties the rules read, looked up once per scalar of the Basic Multilingual
// Plane: segmenting re-reads whole texts, and a table read costs far less than asking ICU.
quint8 scalarProperties(char32_t scalar)
{
    // Built on the first call and kept for the life of the process, at one byte for each of 65536
    // values.
    static const std::vector<quint8> basic = [] {
        std::vector<quint8> table(0x10000);
        for (char32_t s = 0; s < 0x10000; ++s)
            table[s] = propertiesOf(s);
        return table;
    }();
    return scalar < 0x10000 ? basic[scalar] : propertiesOf(scalar);
}

// Han and word come from any scalar of the cluster; letter, number and whitespace from its first
// scalar alone. The punctuation bits and lineFeed need a cluster of exactly one scalar, so CR LF
// held as one cluster counts as whitespace but not as lineFeed.
quint16 classesOf(QStringView character)
{
    quint16 classes = 0;
    bool hasHan = false;
    bool hasWordScalar = false;
    char32_t first = 0;
    qsizetype scalarCount = 0;
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t scalar = character[i].unicode();
        // An unpaired surrogate falls through and is classified as a scalar of its own.
        if (QChar::isHighSurrogate(scalar) && i + 1 < character.size() &&
            character[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(character[i].unicode(), character[i + 1].unicode());
            ++i;
        }
        if (scalarCount++ == 0)
            first = scalar;
        const quint8 properties = scalarProperties(scalar);
        hasHan = hasHan || isHan(scalar);
        // Letters count towards a word only when Latin, while numeric scalars of any script do.
        hasWordScalar = hasWordScalar || ((properties & alphabetic) && isLatin(scalar)) ||
                        (properties & numeric);
    }
    // Han wins over word, so a cluster is counted by one of the two run limits and not by both.
    if (hasHan)
        classes |= han;
    else if (hasWordScalar)
        classes |= word;
    const quint8 firstProperties = scalarCount > 0 ? scalarProperties(first) : 0;
    if (firstProperties & alphabetic)
        classes |= letter;
    if (firstProperties & numeric)
        classes |= number;
    if (firstProperties & whiteSpace)
        classes |= whitespace;
    if (scalarCount != 1)
        return classes;
    switch (first) {
    case U'\n':
        return classes | lineFeed;
    // An apostrophe joins the parts of "don't" and can also close a quotation after a sentence
    // end.
    case U'\'':
    case U'\u2019':
        return classes | connector | closer;
    case U'-':
        return classes | connector;
    case U'.':
        return classes | sentenceEnd | closer | fullStop;
    case U'!':
    case U'?':
        return classes | sentenceEnd | closer;
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
        return classes | sentenceEnd | closer | wideSentenceEnd;
    case U'\u201D':
    case U'"':
    case U')':
    case U']':
    case U'}':
    case U'\u300D':
    case U'\u300F':
        return classes | closer;
    default:
        return classes;
    }
}

// Counts without encoding: 'é' adds 2, a Han character such as '你' adds 3, and a surrogate pair
// adds 4 for its two units. Offsets summed this way match the input bytes only when the input was
// valid UTF-8, since a replacement character counts as 3.
qsizetype utf8Length(QStringView text)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

Characters classify(const QByteArray &utf8)
{
    Characters result;
    result.text = QString::fromUtf8(utf8);
    result.length = utf8.size();
    const QList<qsizetype> boundaries = Graphemes::boundaries(result.text);
    result.list.reserve(size_t(boundaries.size()));
    qsizetype start = 0;
    // Neighbouring boundaries enclose one character, so N + 1 boundaries give N characters and a
    // lone boundary gives none.
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k) {
        const QStringView character =
            QStringView(result.text).sliced(boundaries[k], boundaries[k + 1] - boundaries[k]);
        result.list.push_back({start, boundaries[k], classesOf(character)});
        start += utf8Length(character);
    }
    return result;
}

// A full stop that ends a title, a single letter or a letter sequence such as «e.g.».
bool endsWithAbbreviation(const Characters &text, qsizetype from, qsizetype to)
{
    // Compiled once. Every alternative is anchored at the end, so only the full stop that closes
    // the slice is judged.
    static const IcuRegex abbreviation(
        QStringLiteral("(?i)\\b(?:Mr|Mrs|Ms|Dr|Prof|Sr|Jr|St|vs|etc|Fig|No|Inc|Ltd)\\.$|\\b[A-Z]\\."
                       "$|\\b(?:[A-Za-z]\\.){2,}$"));
    const qsizetype start = text.offset16(from);
    return abbreviation.containsMatch(
        QStringView(text.text).sliced(start, text.offset16(to) - start));
}

using Breaks = std::map<qsizetype, Reason>;

// Where a later run may start over: the last break recorded while every decision so far had
// read only characters before `fixed`, the characters that stay the same in any longer text.
struct Restart
{
    // A count of characters in the window, as index is a position in the window.
    qsizetype fixed = 0;
    bool undisturbed = true;
    qsizetype index = 0;
};

// Breaks after sentence ends and line feeds, scanning from `start` (a break position of the whole
// text, or 0).
void markSentenceEnds(const Characters &text, qsizetype start, Breaks &breaks, Restart &restart)
{
    const auto &c = text.list;
    const qsizetype n = qsizetype(c.size());
    // The starting break belongs to the result of the earlier run; boundaries() leaves it out
    // again.
    if (start > 0)
        breaks[start] = Reason::punctuation;
    // Records a break found by the decision at i, which read characters up to index reach.
    const auto record = [&](qsizetype at, qsizetype reach) {
        breaks[at] = Reason::punctuation;
        // Once a decision has read beyond the fixed characters this stays false, so index stops
        // moving even if later breaks are found.
        restart.undisturbed = restart.undisturbed && reach < restart.fixed;
        if (restart.undisturbed)
            restart.index = at;
    };
    qsizetype i = start;
    while (i < n) {
        const Character &here = c[size_t(i)];
        restart.undisturbed = restart.undisturbed && i < restart.fixed;
        if (here.is(lineFeed)) {
            // The break goes after the line feed, and the decision needs no character beyond it.
            record(i + 1, i);
            ++i;
            continue;
        }
        if (!here.is(sentenceEnd)) {
            ++i;
            continue;
        }
        if (here.is(fullStop)) {
            // In "3.14" both neighbours are numbers. Testing this first spares the regular
            // expression.
            const bool decimalPoint =
                i > 0 && i + 1 < n && c[size_t(i - 1)].is(number) && c[size_t(i + 1)].is(number);
            // The look-back of 64 characters must not exceed the window kept in boundaries(), or a
            // resumed run could judge a full stop differently from a whole run.
            const bool abbreviation =
                !decimalPoint && endsWithAbbreviation(text, std::max<qsizetype>(0, i - 64), i + 1);
            // A full stop directly before a letter or number, as in "example.com", stays inside
            // the text.
            const bool glued = i + 1 < n && (c[size_t(i + 1)].classes & (letter | number));
            if (decimalPoint || abbreviation || glued) {
                restart.undisturbed = restart.undisturbed && i + 1 < restart.fixed;
                ++i;
                continue;
            }
        }
        // Closing quotes, brackets and further end marks stay with the sentence, so "?!" or "...)"
        // is handled as one ending.
        qsizetype j = i + 1;
        while (j < n && c[size_t(j)].is(closer))
            ++j;
        if (j == n) {
            // A full stop at the end of the text is left undecided: "3." may go on as "3.14". No
            // break is recorded, and no later break can become the restart.
            if (here.is(fullStop)) {
                restart.undisturbed = false;
                ++i;
                continue;
            }
            // Other end marks do break at the end of the text. The reach of n keeps this break
            // from becoming the restart, as more closers or whitespace could still follow.
            record(n, n);
            return;
        }
        // "a?b" is not cut, whereas "好。你" is cut at index 2 with no whitespace needed.
        if (!c[size_t(j)].is(whitespace) && !here.is(wideSentenceEnd)) {
            restart.undisturbed = restart.undisturbed && j < restart.fixed;
            ++i;
            continue;
        }
        qsizetype k = j;
        // Whitespace stays with the sentence before it. In "Hi! You" j is 3 and k is 4, so the
        // break falls on 'Y'. Line feeds passed here add no breaks of their own.
        while (k < n && c[size_t(k)].is(whitespace))
            ++k;
        record(k, k);
        i = k;
    }
}

// Breaks a run once it holds the configured number of words or Han characters, at the start of
// the next word or at the next Han character.
void markRunLengths(const Characters &text, qsizetype start,
                    const CaptionSegmentationConfiguration &configuration, Breaks &breaks)
{
    const auto &c = text.list;
    const qsizetype n = qsizetype(c.size());
    qint64 words = 0;
    qint64 hanCount = 0;
    bool inWord = false;
    // Set when a limit is reached. The cut waits for the next word or Han character, so trailing
    // spaces and punctuation stay with the full run.
    bool pending = false;
    const auto breakAt = [&](qsizetype i) {
        if (i != 0 && !breaks.contains(i))
            breaks[i] = Reason::continuation;
    };
    for (qsizetype i = start; i < n; ++i) {
        const Character &here = c[size_t(i)];
        // Both counts start over at a sentence break. This is why sentence ends must be marked
        // first, and why a checkpoint needs to carry no counts.
        if (breaks.contains(i)) {
            words = 0;
            hanCount = 0;
            inWord = false;
            pending = false;
        }
        if (here.is(han)) {
            // With a limit of 3, the third Han character sets pending; the fourth gets the break
            // before it and becomes the first of the new run.
            if (pending) {
                breakAt(i);
                words = 0;
                hanCount = 0;
            }
            ++hanCount;
            pending = false;
            inWord = false;
        } else if (here.is(word)) {
            // With a limit of 2, "a b c" becomes pending at 'b' and breaks at index 4, where 'c'
            // counts as word 1. While inWord holds nothing is cut, so the word that reached the
            // limit stays whole.
            if (pending && !inWord) {
                breakAt(i);
                words = 1;
                hanCount = 0;
                pending = false;
            } else if (!pending && !inWord) {
                ++words;
            }
            inWord = true;
        } else if (here.is(connector) && inWord && i + 1 < n) {
            // The word goes on only if a letter follows: "well-known" is one word, but "3-4" is
            // two.
            inWord = c[size_t(i + 1)].is(letter);
        } else {
            inWord = false;
        }
        // Checked after a break too, so a limit of 1 is pending again at once.
        if (words >= configuration.maxEnglishWords || hanCount >= configuration.maxHanCharacters)
            pending = true;
    }
}

} // namespace

QList<CaptionTextBoundary>
CaptionTextSegmenter::boundaries(const QByteArray &utf8,
                                 const CaptionSegmentationConfiguration &configuration)
{
    return boundaries(utf8, configuration, Checkpoint{}, 0, nullptr);
}

QList<CaptionTextBoundary>
CaptionTextSegmenter::boundaries(const QByteArray &utf8,
                                 const CaptionSegmentationConfiguration &configuration,
                                 const Checkpoint &from, qsizetype fixedLength, Checkpoint *next)
{
    // Characters from up to 64 before the checkpoint: a full stop looks back that far for an
    // abbreviation. The window starts at a character boundary of the whole text, so the
    // characters read from there are the whole text's characters.
    const Characters text = classify(utf8.mid(from.windowOffset));
    // Zero only for a checkpoint at the start of the text; otherwise up to 64 characters of
    // context come before it.
    const qsizetype start = from.index - from.windowIndex;
    qsizetype fixed = 0;
    // Counts characters that end strictly before fixedLength. One that ends exactly there may
    // still grow, for example by a combining mark: with "Hello" and a fixedLength of 5, fixed is
    // 4.
    while (fixed < qsizetype(text.list.size()) &&
           text.offset(fixed + 1) + from.windowOffset < fixedLength)
        ++fixed;
    // If no new restart is found, index stays at start and the next checkpoint is at the same
    // break as this one.
    Restart restart{fixed, true, start};
    Breaks breaks;
    markSentenceEnds(text, start, breaks, restart);
    markRunLengths(text, start, configuration, breaks);
    if (next) {
        // Positions in this window are moved back to the whole text by adding the window's own
        // index and offset.
        const qsizetype window = std::max<qsizetype>(0, restart.index - 64);
        *next = Checkpoint{from.windowIndex + restart.index,
                           from.windowOffset + text.offset(restart.index),
                           from.windowIndex + window, from.windowOffset + text.offset(window)};
    }
    QList<CaptionTextBoundary> result;
    result.reserve(qsizetype(breaks.size()));
    // The map's order and unique keys give ascending seams without duplicates.
    for (const auto &[index, reason] : breaks) {
        if (index == start && start > 0)
            continue;
        result.append({from.windowOffset + text.offset(index),
                       reason == Reason::punctuation ? QStringLiteral("punctuation")
                                                     : QStringLiteral("continuation")});
    }
    return result;
}

qsizetype CaptionTextSegmenter::characterBoundaryAtOrAfter(const QByteArray &utf8, qsizetype offset)
{
    const QString text = QString::fromUtf8(utf8);
    // Decoding the bytes before offset gives its UTF-16 position, which is why offset must not
    // split a scalar.
    const qsizetype offset16 = QString::fromUtf8(utf8.left(offset)).size();
    return utf8Length(QStringView(text).first(Graphemes::boundaryAtOrAfter(text, offset16)));
}

QByteArray CaptionTextSegmenter::firstCharacter(const QByteArray &utf8)
{
    return Graphemes::prefix(QString::fromUtf8(utf8), 1).toUtf8();
}

QByteArray CaptionTextSegmenter::lastCharacter(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    const QList<qsizetype> boundaries = Graphemes::boundaries(text);
    // The last boundary is the end of the text, so the one before it starts the last character.
    // Taking entry 0 otherwise relies on there being at least one boundary, even for empty text.
    return text.sliced(boundaries[boundaries.size() < 2 ? 0 : boundaries.size() - 2]).toUtf8();
}

// Empty input gives false; in a longer text the first scalar alone decides.
bool CaptionTextSegmenter::isLetterOrNumber(const QByteArray &character)
{
    return classesOf(QString::fromUtf8(character)) & (letter | number);
}

// For "ab c" the whitespace has index 2 and the result is 3.
qsizetype CaptionTextSegmenter::endOfFirstWhitespace(const QByteArray &utf8)
{
    const Characters text = classify(utf8);
    for (qsizetype index = 0; index < qsizetype(text.list.size()); ++index) {
        if (text.list[size_t(index)].is(whitespace))
            return text.offset(index + 1);
    }
    return text.length;
}

} // namespace tarvex
