#pragma once

#include "lesson/StoredEnum.h"

#include <exception>

namespace tarvex {

// Why the record store refused an operation.
class LessonRecordStoreError : public std::exception
{
public:
    enum class Case {
        // No record has the given identifier.
        notFound,
        // The record may not be stored, or cannot be converted.
        invalidRecord,
        // A new title is empty after trimming, or too long.
        invalidTitle,
        // The owner's stored cloud state could not be read. The store has set it aside and
        // removed it, so the next read gives a fresh state; this is thrown once, to be told.
        damagedCloudState,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    LessonRecordStoreError(Case value) : m_value(value) { }

    Case value() const { return m_value; }
    const char *what() const noexcept override;

    bool operator==(const LessonRecordStoreError &other) const { return m_value == other.m_value; }

private:
    Case m_value;
};

template <>
struct StoredEnum<LessonRecordStoreError::Case>
{
    static constexpr std::array cases{
        std::pair{LessonRecordStoreError::notFound, "notFound"},
        std::pair{LessonRecordStoreError::invalidRecord, "invalidRecord"},
        std::pair{LessonRecordStoreError::invalidTitle, "invalidTitle"},
        std::pair{LessonRecordStoreError::damagedCloudState, "damagedCloudState"},
    };
};

} // namespace tarvex
