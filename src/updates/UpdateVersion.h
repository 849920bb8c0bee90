#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace tarvex {

// A comparable version: dot-separated whole numbers ("1.2.10"). Components compare as numbers,
// so 1.2 < 1.10, and missing trailing components count as 0, so 1.2 == 1.2.0.
class UpdateVersion
{
public:
    // Only digits and single dots between them; each component at most 18 digits. Anything else
    // (empty text, a sign, a letter, "1..2", "1.") is no version.
    static std::optional<UpdateVersion> parse(QStringView text);

    const QList<quint64> &components() const { return m_components; }

    friend std::strong_ordering operator<=>(const UpdateVersion &a, const UpdateVersion &b);
    friend bool operator==(const UpdateVersion &a, const UpdateVersion &b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    QList<quint64> m_components;
};

} // namespace tarvex
