#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace tarvex {

// UUID texts in the two forms the system exchanges: the platform form (upper-case hexadecimal
// with hyphens, what stores and the service expect for local identifiers) and the canonical
// lower-case form (request identifiers, idempotency keys).
class UuidText
{
public:
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    static QString upper(const QUuid &uuid);
    // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"
    static QString lower(const QUuid &uuid);
    // Exactly 36 characters in 8-4-4-4-12 groups of hexadecimal digits, letters in either case;
    // no braces, no other length.
    static std::optional<QUuid> parse(QStringView text);
    // True exactly when `text` parses and equals its lower-case form.
    static bool isCanonicalLower(QStringView text);
};

} // namespace tarvex
