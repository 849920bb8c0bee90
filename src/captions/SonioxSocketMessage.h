#pragma once

#include <QByteArray>
#include <QString>

namespace tarvex {

// One WebSocket message of a caption connection: a text frame, a binary frame, or the service's
// close with its close code. A close is only ever received, never sent.
class SonioxSocketMessage
{
public:
    enum class Kind { textFrame, binaryFrame, closed };

    static SonioxSocketMessage textFrame(QString text)
    {
        return SonioxSocketMessage(Kind::textFrame, std::move(text), {}, 0);
    }
    static SonioxSocketMessage binaryFrame(QByteArray bytes)
    {
        return SonioxSocketMessage(Kind::binaryFrame, {}, std::move(bytes), 0);
    }
    // 1000 is a normal closure.
    static SonioxSocketMessage closed(int code)
    {
        return SonioxSocketMessage(Kind::closed, {}, {}, code);
    }

    Kind kind() const { return m_kind; }
    // The text of a text frame; empty otherwise.
    QString text() const { return m_text; }
    // The bytes of a binary frame; empty otherwise.
    QByteArray bytes() const { return m_bytes; }
    // The close code of a close; 0 otherwise.
    int closeCode() const { return m_closeCode; }

    friend bool operator==(const SonioxSocketMessage &, const SonioxSocketMessage &) = default;

private:
    SonioxSocketMessage(Kind kind, QString text, QByteArray bytes, int closeCode)
        : m_kind(kind), m_text(std::move(text)), m_bytes(std::move(bytes)), m_closeCode(closeCode)
    { }

    Kind m_kind;
    QString m_text;
    QByteArray m_bytes;
    int m_closeCode;
};

} // namespace tarvex
