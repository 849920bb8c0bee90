#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace tarvex {

// An enumeration that is stored, exchanged or named as text specialises StoredEnum with a
// constexpr array `cases` holding every case with its stored string, in declaration order:
//
//   template <> struct StoredEnum<LessonInput> {
//       static constexpr std::array cases{std::pair{LessonInput::microphone, "microphone"},
//                                         std::pair{LessonInput::systemAudio, "systemAudio"}};
//   };
//
// Stored strings are ASCII. Reading one back is an exact, case-sensitive match without trimming:
// a stored value that differs in any way is unknown, and each reader decides its own fallback.
template <typename E>
struct StoredEnum;

template <typename E>
concept StoredEnumeration = requires
{
    StoredEnum<E>::cases;
};

template <StoredEnumeration E>
constexpr const char *storedName(E value)
{
    for (const auto &[candidate, name] : StoredEnum<E>::cases) {
        if (candidate == value)
            return name;
    }
    return "";
}

template <StoredEnumeration E>
QString storedString(E value)
{
    return QString::fromLatin1(storedName(value));
}

template <StoredEnumeration E>
std::optional<E> fromStoredString(QStringView text)
{
    for (const auto &[candidate, name] : StoredEnum<E>::cases) {
        if (text == QLatin1String(name))
            return candidate;
    }
    return std::nullopt;
}

// Every case, in declaration order (the order that lists and pickers show).
template <StoredEnumeration E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto &entry : StoredEnum<E>::cases)
        cases.append(entry.first);
    return cases;
}

} // namespace tarvex
