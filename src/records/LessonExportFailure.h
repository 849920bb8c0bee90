#pragma once

#include "lesson/StoredEnum.h"

#include <exception>

namespace tarvex {

// Why an export produced no file.
class LessonExportFailure : public std::exception
{
public:
    enum class Case {
        // The record has no confirmed caption text for the chosen content.
        noContent,
        // The document could not be produced.
        preparation,
        // The exported file could not be saved (raised by the export sheet).
        save,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    LessonExportFailure(Case value) : m_value(value) { }

    Case value() const { return m_value; }
    const char *what() const noexcept override;

    bool operator==(const LessonExportFailure &other) const { return m_value == other.m_value; }

private:
    Case m_value;
};

template <>
struct StoredEnum<LessonExportFailure::Case>
{
    static constexpr std::array cases{
        std::pair{LessonExportFailure::noContent, "noContent"},
        std::pair{LessonExportFailure::preparation, "preparation"},
        std::pair{LessonExportFailure::save, "save"},
    };
};

} // namespace tarvex
