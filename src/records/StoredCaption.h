#pragma once

#include <QString>

#include <optional>

namespace tarvex {

struct CaptionSegment;

// One stored caption paragraph of a record. Only its confirmed text is kept: the translation is
// empty with revision -1 until it was confirmed.
struct StoredCaption
{
    // The store's own row identifier; 0 until the caption is inserted.
    qint64 rowID = 0;
    QString segmentID;
    qint64 order = 0;
    double timestamp = 0;
    QString source;
    QString translation;
    qint64 sourceRevision = -1;
    qint64 translationRevision = -1;
    bool translationConfirmed = false;
    std::optional<QString> paragraphJSON;

    StoredCaption() = default;
    explicit StoredCaption(const CaptionSegment &segment);

    // Compares the stored fields; a NaN timestamp equals a NaN one, as both store the same.
    bool operator==(const StoredCaption &other) const;

    CaptionSegment value() const;

    // Merges a newly arrived version of the same segment: a confirmed source or translation that
    // extends the stored one with a higher revision, a first translation confirmation, a
    // timestamp anchored in the audio over one that is not, and the timing metadata.
    void merge(const CaptionSegment &segment);
    // The timing metadata part of merge(): the first arrival time wins, a new paragraph replaces
    // the stored one, and a stored pair keeps its start, takes a new end and stays closed.
    void updateMetadata(const CaptionSegment &segment);
};

} // namespace tarvex
