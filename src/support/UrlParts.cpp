#include "support/UrlParts.h"

#include <QStringDecoder>

namespace tarvex {

namespace {

bool isAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(char16_t c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelimiter(char16_t c)
{
    return QStringView(u"!$&'()*+,;=").contains(QChar(c));
}

// True when every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// well-formed "%XX" escape.
bool isComponent(QStringView text, QStringView extra)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) ||
                !isHex(text[i + 2].unicode()))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) && !extra.contains(QChar(c))) {
            return false;
        }
    }
    return true;
}

bool isScheme(QStringView text)
{
    if (text.isEmpty() || !isAlpha(text[0].unicode()))
        return false;
    for (QChar c : text) {
        if (!isAlpha(c.unicode()) && !isDigit(c.unicode()) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// h16 = 1*4HEXDIG
bool isH16(QStringView text)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (QChar c : text) {
        if (!isHex(c.unicode()))
            return false;
    }
    return true;
}

// dec-octet: 0 to 255 without leading zeros.
bool isDecOctet(QStringView text)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == u'0'))
        return false;
    for (QChar c : text) {
        if (!isDigit(c.unicode()))
            return false;
    }
    return text.toInt() <= 255;
}

// IPv4address = dec-octet "." dec-octet "." dec-octet "." dec-octet
bool isIpv4Address(QStringView text)
{
    const QList<QStringView> octets = text.split(u'.');
    if (octets.size() != 4)
        return false;
    for (QStringView octet : octets) {
        if (!isDecOctet(octet))
            return false;
    }
    return true;
}

// The number of 16-bit pieces in a ":"-separated run of h16 (an empty run has none), whose last
// piece may be an IPv4address, worth two, when `ipv4Last`; -1 when the run is malformed.
int pieceCount(QStringView run, bool ipv4Last)
{
    if (run.isEmpty())
        return 0;
    const QList<QStringView> pieces = run.split(u':');
    int count = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (isH16(pieces[i]))
            count += 1;
        else if (ipv4Last && i == pieces.size() - 1 && isIpv4Address(pieces[i]))
            count += 2;
        else
            return -1;
    }
    return count;
}

// RFC 3986's nine IPv6address forms come down to two: eight 16-bit pieces, the last two of which
// may be written as an IPv4address; or one "::" standing for at least one zero piece, with at most
// seven pieces written around it and the IPv4address only at the very end.
bool isIpv6Address(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0)
        return pieceCount(text, true) == 8;
    const int before = pieceCount(text.first(gap), false);
    const int after = pieceCount(text.sliced(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ); the "v" is case-insensitive,
// as every ABNF string is.
bool isIpvFuture(QStringView text)
{
    if (text.isEmpty() || (text[0] != u'v' && text[0] != u'V'))
        return false;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 2 || dot == text.size() - 1)
        return false;
    for (QChar c : text.sliced(1, dot - 1)) {
        if (!isHex(c.unicode()))
            return false;
    }
    for (QChar c : text.sliced(dot + 1)) {
        if (!isUnreserved(c.unicode()) && !isSubDelimiter(c.unicode()) && c != u':')
            return false;
    }
    return true;
}

// IP-literal = "[" ( IPv6address / IPvFuture ) "]". RFC 3986 has no zone identifier, so
// "[fe80::1%25eth0]" is no IP literal.
bool isIpLiteral(QStringView host)
{
    if (host.size() < 2 || host.front() != u'[' || host.back() != u']')
        return false;
    const QStringView inside = host.sliced(1, host.size() - 2);
    return isIpv6Address(inside) || isIpvFuture(inside);
}

} // namespace

// Each run of escapes is collected into bytes and read as UTF-8 on its own; characters written as
// themselves stay as they are and are never taken for bytes, so "Ã%A9" is a lone continuation
// byte, not "é". A run that is not UTF-8 refuses the whole text, as the strict readers do, rather
// than guessing with a replacement character.
std::optional<QString> UrlParts::percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    QString decoded;
    decoded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            decoded += text[i++];
            continue;
        }
        QByteArray bytes;
        while (i < text.size() && text[i] == u'%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) ||
                !isHex(text[i + 2].unicode()))
                return std::nullopt;
            bytes += char(text.sliced(i + 1, 2).toUInt(nullptr, 16));
            i += 3;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded += decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
    }
    return decoded;
}

std::optional<UrlParts> UrlParts::parse(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return std::nullopt;
    }
    UrlParts url;
    url.m_text = text.toString();
    QStringView rest = text;

    // Fragment and query first: neither may hold the other's delimiter before it.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        const QStringView fragment = rest.sliced(hash + 1);
        if (!isComponent(fragment, u":@/?"))
            return std::nullopt;
        url.m_fragment = fragment.toString();
        rest = rest.first(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        const QStringView query = rest.sliced(question + 1);
        if (!isComponent(query, u":@/?"))
            return std::nullopt;
        url.m_query = query.toString();
        rest = rest.first(question);
    }

    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        if (!isScheme(rest.first(colon)))
            return std::nullopt;
        url.m_scheme = rest.first(colon).toString();
        rest = rest.sliced(colon + 1);
    }

    if (rest.startsWith(u"//")) {
        rest = rest.sliced(2);
        const qsizetype pathStart = rest.indexOf(u'/');
        QStringView authority = pathStart < 0 ? rest : rest.first(pathStart);
        rest = pathStart < 0 ? QStringView() : rest.sliced(pathStart);

        if (const qsizetype at = authority.indexOf(u'@'); at >= 0) {
            const QStringView userInfo = authority.first(at);
            if (!isComponent(userInfo, u":"))
                return std::nullopt;
            const qsizetype split = userInfo.indexOf(u':');
            url.m_user = userInfo.first(split < 0 ? userInfo.size() : split).toString();
            if (split >= 0)
                url.m_password = userInfo.sliced(split + 1).toString();
            authority = authority.sliced(at + 1);
        }
        const qsizetype bracket = authority.lastIndexOf(u']');
        const qsizetype portColon = authority.lastIndexOf(u':');
        QStringView host = authority;
        if (portColon > bracket) {
            const QStringView port = authority.sliced(portColon + 1);
            if (port.isEmpty() || port.size() > 5)
                return std::nullopt;
            for (QChar c : port) {
                if (!isDigit(c.unicode()))
                    return std::nullopt;
            }
            if (port.toInt() > 65535)
                return std::nullopt;
            url.m_port = port.toString();
            host = authority.first(portColon);
        }
        if (!isIpLiteral(host) && !isComponent(host, u""))
            return std::nullopt;
        url.m_host = host.toString();
    }

    if (!isComponent(rest, u":@/"))
        return std::nullopt;
    url.m_path = rest.toString();
    return url;
}

std::optional<QString> UrlParts::decodedPath() const
{
    return percentDecoded(m_path);
}

std::optional<QList<UrlQueryItem>> UrlParts::queryItems() const
{
    QList<UrlQueryItem> items;
    if (!m_query || m_query->isEmpty())
        return items;
    for (QStringView piece : QStringView(*m_query).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const auto name = percentDecoded(equals < 0 ? piece : piece.first(equals));
        if (!name)
            return std::nullopt;
        UrlQueryItem item{*name, std::nullopt};
        if (equals >= 0) {
            item.value = percentDecoded(piece.sliced(equals + 1));
            if (!item.value)
                return std::nullopt;
        }
        items.append(item);
    }
    return items;
}

} // namespace tarvex
