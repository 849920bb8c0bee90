#pragma once

#include "support/TextRange.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tarvex {

// A regular expression in ICU syntax (\b, \p{…}, inline flags such as "(?i)"), compiled once and
// matched on UTF-16 offsets. Copies share the compiled pattern; matching is thread-safe.
class IcuRegex
{
public:
    // A pattern that does not compile gives an invalid expression that matches nothing.
    explicit IcuRegex(const QString &pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex &);
    IcuRegex &operator=(const IcuRegex &);

    bool isValid() const;
    // The first match starting at or after `from`.
    std::optional<TextRange> find(QStringView text, qsizetype from = 0) const;
    bool containsMatch(QStringView text) const { return find(text).has_value(); }
    bool matchesEntirely(QStringView text) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

} // namespace tarvex
