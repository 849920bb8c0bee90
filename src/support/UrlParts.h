#pragma once

#include "support/UrlQueryItem.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarvex {

// A URL split into its components exactly as written (RFC 3986 syntax, no resolution against a
// base, no normalisation: letter case, percent-escapes, default ports and trailing slashes stay
// as they are). QUrl and QUrlQuery normalise and cannot tell "a" from "a=", so exact comparisons
// of callback addresses and request paths go through this type.
//
// parse() refuses an empty text and text that is not a URL or relative reference in plain ASCII:
// spaces, controls and non-ASCII characters, a "%" not followed by two hexadecimal digits, a
// character that its component does not allow, a bracketed host that is not an IPv6 or IPvFuture
// literal (zone identifiers included, which RFC 3986 does not know), an empty or non-numeric port,
// one of more than five digits or one above 65535, and a text whose part before the first ":"
// (ahead of any "/") is not a valid scheme.
class UrlParts
{
public:
    static std::optional<UrlParts> parse(QStringView text);

    // Components as written; an absent component differs from an empty one ("https://h/?" has an
    // empty query, "https://h/" none).
    const QString &text() const { return m_text; }
    const std::optional<QString> &scheme() const { return m_scheme; }
    const std::optional<QString> &user() const { return m_user; }
    const std::optional<QString> &password() const { return m_password; }
    const std::optional<QString> &host() const { return m_host; }
    // The digits as written: "080" stays "080", so that the parts join back into the text.
    const std::optional<QString> &port() const { return m_port; }
    const QString &path() const { return m_path; }
    const std::optional<QString> &query() const { return m_query; }
    const std::optional<QString> &fragment() const { return m_fragment; }

    // The path with percent-escapes decoded; none when they do not decode as UTF-8.
    std::optional<QString> decodedPath() const;
    // The query split at "&" (empty pieces kept) and each piece at its first "="; no query gives
    // an empty list; none when an escape does not decode as UTF-8.
    std::optional<QList<UrlQueryItem>> queryItems() const;

    // Decodes "%XX" escapes as UTF-8 (the bytes of each run of escapes are read as UTF-8 together;
    // characters written as themselves stay as they are); none for a malformed escape or a run
    // whose bytes are not UTF-8.
    static std::optional<QString> percentDecoded(QStringView text);

private:
    QString m_text;
    std::optional<QString> m_scheme;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    std::optional<QString> m_host;
    std::optional<QString> m_port;
    QString m_path;
    std::optional<QString> m_query;
    std::optional<QString> m_fragment;
};

} // namespace tarvex
