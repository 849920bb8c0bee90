#pragma once

#include <QHashFunctions>
#include <QString>

namespace tarvex {

// One word token of one caption segment's source text. The same word at the same offset of the
// same segment is always an equal selection, so a selection made in one drawing of the captions
// still matches after they are drawn again from the same text.
struct WordSelection
{
    // `id` of the caption segment whose source text holds the word.
    QString segmentID;
    // The word token's `id`: its UTF-16 offset in that source text.
    qint64 offset = 0;
    QString word;

    bool operator==(const WordSelection &) const = default;
};

inline size_t qHash(const WordSelection &selection, size_t seed = 0)
{
    return qHashMulti(seed, selection.segmentID, selection.offset, selection.word);
}

} // namespace tarvex
