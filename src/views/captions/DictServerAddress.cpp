/*
 * Reads the server's address from text or from the stored preferences, and falls back to the
 * struct's default members when the stored value is missing, is not text or does not parse.
 */
#include "views/captions/DictServerAddress.h"

#include "support/DefaultsStore.h"
#include "support/DefaultsValue.h"

#include <QRegularExpression>

namespace tarvex {

const QString DictServerAddress::preferencesKey =
    QStringLiteral("tarvex.preferences.dictionary.server");

std::optional<DictServerAddress> DictServerAddress::parse(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z0-9](?:[A-Za-z0-9.-]{0,252}[A-Za-z0-9])?):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern allows at most five digits, so the number always fits; "0" and "99999" match it
    // and are refused by the range check.
    const uint port = match.captured(2).toUInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return DictServerAddress{match.captured(1), quint16(port)};
}

DictServerAddress DictServerAddress::fromPreferences(const DefaultsStore &store)
{
    if (const std::optional<DefaultsValue> stored = store.value(preferencesKey)) {
        if (const std::optional<QString> text = stored->toString()) {
            if (std::optional<DictServerAddress> address = parse(*text))
                return *address;
        }
    }
    return DictServerAddress{};
}

} // namespace tarvex
