/*
 * Corrects the ToUnicode maps inside a finished PDF held as bytes. It first builds a table from
 * each radical to the ideograph that has the same glyph in the given font, then walks the range
 * sections and the single-character sections, picks out the destination codes of each line and
 * overwrites their hex digits. The search reads raw bytes, so it reaches only maps that are stored
 * uncompressed. Each overwrite must keep the length, because the scan goes on with offsets taken
 * before it.
 */
#include "records/PdfToUnicodeRepair.h"

#include <QHash>
#include <QRawFont>

namespace tarvex {

namespace {

using Replacements = QHash<char16_t, char16_t>;

bool mayStandForIdeograph(char16_t c)
{
    // CJK Radicals Supplement, Kangxi Radicals, CJK Strokes: all below the unified ideographs.
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x31C0 && c <= 0x31EF);
}

QString range(char16_t first, char16_t last)
{
    QString text;
    // The counter is wider than the bounds, so a last value of 0xFFFF would still end the loop
    // instead of wrapping to 0.
    for (char32_t c = first; c <= last; ++c)
        text += QChar(char16_t(c));
    return text;
}

Replacements replacementsFor(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
    const QString ideographs = range(0x3400, 0x4DBF) + range(0x4E00, 0x9FFF);
    const QList<quint32> ideographGlyphs = raw.glyphIndexesForString(ideographs);
    QHash<quint32, char16_t> ideographByGlyph;
    // Characters and glyphs are paired by position, which works because each of these characters
    // is one UTF-16 unit. A shorter or empty glyph list only yields fewer entries.
    for (qsizetype i = 0; i < ideographs.size() && i < ideographGlyphs.size(); ++i) {
        // Glyph 0 means the font lacks the character; keeping it would match missing radicals with
        // missing ideographs. When two ideographs share a glyph, the first in the string stays,
        // which is the lower code point.
        if (ideographGlyphs[i] != 0 && !ideographByGlyph.contains(ideographGlyphs[i]))
            ideographByGlyph.insert(ideographGlyphs[i], ideographs[i].unicode());
    }
    const QString radicals = range(0x2E80, 0x2FDF) + range(0x31C0, 0x31EF);
    const QList<quint32> radicalGlyphs = raw.glyphIndexesForString(radicals);
    Replacements replacements;
    for (qsizetype i = 0; i < radicals.size() && i < radicalGlyphs.size(); ++i) {
        const auto found = ideographByGlyph.constFind(radicalGlyphs[i]);
        if (radicalGlyphs[i] != 0 && found != ideographByGlyph.cend())
            replacements.insert(radicals[i].unicode(), *found);
    }
    return replacements;
}

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The offsets of the four hex digits of each "<XXXX>" token in [begin, end).
QList<qsizetype> hexTokens(const QByteArray &pdf, qsizetype begin, qsizetype end)
{
    QList<qsizetype> tokens;
    for (qsizetype i = pdf.indexOf('<', begin); i >= 0 && i < end; i = pdf.indexOf('<', i + 1)) {
        qsizetype close = pdf.indexOf('>', i);
        if (close < 0 || close >= end)
            break;
        // A distance of 5 leaves exactly four characters between the brackets: with '<' at 10 and
        // '>' at 15, the digits start at 11. A longer token, such as a surrogate pair of eight
        // digits, is not listed. The characters themselves are checked in rewrite().
        if (close - i == 5)
            tokens.append(i + 1);
    }
    return tokens;
}

// Reads the four digits as one number and replaces them if the table has an entry for it. "2F63"
// gives 0x2F63, the radical ⽣, and becomes "751F" when the font draws both with one glyph. A token
// with a non-hex character is left as it is.
void rewrite(QByteArray &pdf, qsizetype digits, const Replacements &replacements)
{
    int value = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        const int digit = hexValue(pdf[digits + i]);
        if (digit < 0)
            return;
        value = value * 16 + digit;
    }
    const auto found = replacements.constFind(char16_t(value));
    if (!mayStandForIdeograph(char16_t(value)) || found == replacements.cend())
        return;
    // Four bytes replace four bytes, so the token offsets and the section end that the callers
    // hold remain correct.
    pdf.replace(digits, 4, QByteArray::number(uint(*found), 16).toUpper().rightJustified(4, '0'));
}

// Entries of a "beginbfrange" or "beginbfchar" section, one per line: the destinations are what
// follows the source code ("<code> <unicode>") or the source range ("<lo> <hi> [<u> <u> ...]");
// a range mapped to consecutive code points from one start ("<lo> <hi> <u>") is left alone
// unless it is a single code.
void repairSection(QByteArray &pdf, qsizetype begin, qsizetype end, bool ranges,
                   const Replacements &replacements)
{
    qsizetype line = begin;
    while (line < end) {
        qsizetype lineEnd = pdf.indexOf('\n', line);
        if (lineEnd < 0 || lineEnd > end)
            lineEnd = end;
        const QList<qsizetype> tokens = hexTokens(pdf, line, lineEnd);
        // This search does not stop at the line's end, so a bracket found on a later line has to
        // be ruled out below.
        const qsizetype bracket = pdf.indexOf('[', line);
        if (ranges && bracket >= 0 && bracket < lineEnd) {
            for (qsizetype token : tokens) {
                // Tokens before the bracket are source codes, and changing them would map other
                // glyphs.
                if (token > bracket)
                    rewrite(pdf, token, replacements);
            }
        } else if (ranges && tokens.size() == 3 && pdf.mid(tokens[0], 4) == pdf.mid(tokens[1], 4)) {
            // In "<0005> <0005> <2F63>" the destination serves one code. In a wider range, a new
            // start would shift the destinations of all the codes after it.
            rewrite(pdf, tokens[2], replacements);
        } else if (!ranges && tokens.size() == 2) {
            rewrite(pdf, tokens[1], replacements);
        }
        line = lineEnd + 1;
    }
}

void repairSections(QByteArray &pdf, const QByteArray &open, const QByteArray &close, bool ranges,
                    const Replacements &replacements)
{
    for (qsizetype begin = pdf.indexOf(open); begin >= 0; begin = pdf.indexOf(open, begin + 1)) {
        const qsizetype end = pdf.indexOf(close, begin);
        // A section without its closing keyword has no known end, so the pass stops there.
        if (end < 0)
            return;
        repairSection(pdf, begin + open.size(), end, ranges, replacements);
    }
}

} // namespace

void PdfToUnicodeRepair::preferUnifiedIdeographs(QByteArray &pdf, const QFont &cjkFont)
{
    const Replacements replacements = replacementsFor(cjkFont);
    if (replacements.isEmpty())
        return;
    repairSections(pdf, QByteArrayLiteral("beginbfrange"), QByteArrayLiteral("endbfrange"), true,
                   replacements);
    repairSections(pdf, QByteArrayLiteral("beginbfchar"), QByteArrayLiteral("endbfchar"), false,
                   replacements);
}

} // namespace tarvex
