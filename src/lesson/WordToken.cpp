/*
 * Splits text into word and gap tokens in two passes. The first takes the word segmenter's ranges,
 * drops those without a letter or number and joins neighbours linked only by hyphens or
 * apostrophes. The second walks the resulting words with a cursor and turns whatever lies between
 * them into gap tokens, so no text is lost. Offsets stay in UTF-16 units throughout, while
 * characters are judged as whole graphemes.
 */
#include "lesson/WordToken.h"

#include "support/Graphemes.h"
#include "support/UnicodeProperties.h"
#include "support/WordBoundaries.h"

#include <algorithm>
#include <optional>

namespace tarvex {

namespace {

// The user-perceived characters of a stretch; rules below look at each one's first scalar.
QList<QStringView> charactersOf(QStringView stretch)
{
    // Each pair of neighbouring boundaries encloses one character, so fewer than two boundaries
    // give an empty list. The views point into the caller's text, which must outlive them.
    const QList<qsizetype> bounds = Graphemes::boundaries(stretch);
    QList<QStringView> characters;
    for (qsizetype i = 1; i < bounds.size(); ++i)
        characters.append(stretch.sliced(bounds[i - 1], bounds[i] - bounds[i - 1]));
    return characters;
}

bool holdsLetterOrNumber(QStringView stretch)
{
    const QList<QStringView> characters = charactersOf(stretch);
    return std::any_of(characters.cbegin(), characters.cend(), [](QStringView character) {
        const char32_t scalar = UnicodeProperties::firstScalar(character);
        return UnicodeProperties::isAlphabetic(scalar) || UnicodeProperties::hasNumericType(scalar);
    });
}

bool isJoiner(QStringView character)
{
    return character == u"'" || character == u"\u2019" || character == u"\u2010" ||
           character == u"\u2011" || character == u"-";
}

bool consistsOfJoiners(QStringView stretch)
{
    const QList<QStringView> characters = charactersOf(stretch);
    // An empty stretch must not pass: all_of is true for it, and tokenize would then fuse words
    // that touch, as in unspaced Chinese.
    return !characters.isEmpty() && std::all_of(characters.cbegin(), characters.cend(), isJoiner);
}

bool isWhiteSpace(QStringView character)
{
    return UnicodeProperties::isWhiteSpace(UnicodeProperties::firstScalar(character));
}

enum class GapKind { lineFeed, space, other };

GapKind gapKindOf(QStringView character)
{
    if (character == u"\n")
        return GapKind::lineFeed;
    return isWhiteSpace(character) ? GapKind::space : GapKind::other;
}

// Splits a gap into runs: every line feed alone, runs of other white space, and runs of anything
// else.
void appendGapTokens(QList<WordToken> &tokens, QStringView text, qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const QList<QStringView> characters = charactersOf(text.sliced(from, to - from));
    qsizetype runStart = from;
    qsizetype runEnd = from;
    std::optional<GapKind> runKind;
    const auto emitRun = [&] {
        if (runEnd > runStart)
            tokens.append({runStart, text.sliced(runStart, runEnd - runStart).toString(), false});
        runStart = runEnd;
    };
    for (QStringView character : characters) {
        const GapKind kind = gapKindOf(character);
        // A line feed ends the run even after another line feed. A gap ", \n\n" starting at 5
        // gives "," at 5, " " at 6 and one line feed each at 7 and 8.
        if (runKind && (kind != *runKind || kind == GapKind::lineFeed))
            emitRun();
        runKind = kind;
        runEnd += character.size();
    }
    emitRun();
}

} // namespace

bool WordToken::isSpace() const
{
    if (text.contains(u'\n'))
        return false;
    const QList<QStringView> characters = charactersOf(text);
    return !characters.isEmpty() &&
           std::all_of(characters.cbegin(), characters.cend(), isWhiteSpace);
}

bool WordToken::holdsWord(QStringView text)
{
    // The same test by which tokenize keeps a range; the two must stay in step, or hasWords could
    // promise a word that tokenize does not yield.
    return holdsLetterOrNumber(text);
}

QList<WordToken> WordToken::tokenize(QStringView text, LessonLanguage language)
{
    QList<TextRange> words;
    for (const TextRange &range : WordBoundaries::words(text, languageTag(language))) {
        if (!holdsLetterOrNumber(text.sliced(range.offset, range.length)))
            continue;
        if (!words.isEmpty()) {
            TextRange &last = words.last();
            // In "well-known", with ranges 0 to 4 and 5 to 10, only "-" lies between, so the first
            // grows to length 10. Growing the last word in place lets a chain such as "up-to-date"
            // join step by step.
            if (consistsOfJoiners(text.sliced(last.end(), range.offset - last.end()))) {
                last.length = range.end() - last.offset;
                continue;
            }
        }
        words.append(range);
    }

    QList<WordToken> tokens;
    qsizetype cursor = 0;
    for (const TextRange &word : words) {
        appendGapTokens(tokens, text, cursor, word.offset);
        tokens.append({word.offset, text.sliced(word.offset, word.length).toString(), true});
        cursor = word.end();
    }
    appendGapTokens(tokens, text, cursor, text.size());
    return tokens;
}

} // namespace tarvex
