#pragma once

#include "captions/CaptionSegmentationConfiguration.h"
#include "captions/CaptionTextBoundary.h"

#include <QByteArray>
#include <QList>

namespace tarvex {

// Cuts a text into stretches after sentence ends and after runs of too many English words or Han
// characters. Works on extended grapheme clusters; offsets are UTF-8 bytes of the text.
class CaptionTextSegmenter
{
public:
    // The seams of utf8 in ascending order, at most one per offset. Reads only the two run
    // lengths of configuration. Never fails.
    static QList<CaptionTextBoundary>
    boundaries(const QByteArray &utf8, const CaptionSegmentationConfiguration &configuration);

    // A sentence break from which segmenting starts over: any text that begins with the final
    // text the checkpoint was made for has the same seams from there on as the whole run gives.
    struct Checkpoint
    {
        qsizetype index = 0;
        qsizetype offset = 0;
        // The characters before the break that its rules look back on start here.
        qsizetype windowIndex = 0;
        qsizetype windowOffset = 0;

        bool operator==(const Checkpoint &) const = default;
    };

    // The seams of utf8 from the checkpoint on (a seam at the checkpoint itself is left out: it
    // is already known). The first fixedLength bytes are final; next receives a checkpoint for
    // the next run over a text that begins with them.
    static QList<CaptionTextBoundary>
    boundaries(const QByteArray &utf8, const CaptionSegmentationConfiguration &configuration,
               const Checkpoint &from, qsizetype fixedLength, Checkpoint *next);

    // The same notion of characters, for the validator's own cuts. Offsets are UTF-8 bytes at
    // scalar boundaries.
    static qsizetype characterBoundaryAtOrAfter(const QByteArray &utf8, qsizetype offset);
    static QByteArray firstCharacter(const QByteArray &utf8);
    static QByteArray lastCharacter(const QByteArray &utf8);
    // The character's first scalar is Alphabetic or has a numeric type.
    static bool isLetterOrNumber(const QByteArray &character);
    // The offset just after the first whitespace character, or the text's length when it has none.
    static qsizetype endOfFirstWhitespace(const QByteArray &utf8);
};

} // namespace tarvex
