/*
 * Builds the input of caption tests: a stream request with fixed session and generation ids, and
 * service replies as JSON bytes. A reply starts as Tok values, each a wrapper around one JSON
 * object; reply() gathers those objects under "tokens" and has StrictJson write them out. The
 * fixed ids keep expected results the same from run to run.
 */
#pragma once

#include "lesson/CaptionStreamRequest.h"
#include "support/StrictJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <initializer_list>

namespace tarvex::test {

inline QUuid testSessionID()
{
    return QUuid(QStringLiteral("5E0F3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B"));
}

inline QUuid testGenerationID()
{
    return QUuid(QStringLiteral("6A7B8C9D-0E1F-4A2B-8C3D-4E5F6A7B8C9D"));
}

inline QUuid testConnectionID()
{
    return QUuid(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
}

inline CaptionStreamRequest captionRequest(qint64 nextCursor = 0, qint64 nextOrder = 0,
                                           double audioOffset = 0)
{
    CaptionStreamRequest request;
    request.sessionID = testSessionID();
    request.generation = testGenerationID();
    request.nextCursor = nextCursor;
    request.nextOrder = nextOrder;
    request.audioOffset = audioOffset;
    return request;
}

// One token of a speech-service reply, built up key by key.
struct Tok
{
    QJsonObject object;

    explicit Tok(const QString &text, bool isFinal = true)
    {
        object.insert(QStringLiteral("text"), text);
        object.insert(QStringLiteral("is_final"), isFinal);
    }
    // Returns a changed copy, so calls can be chained and a token shared between replies stays as
    // it was. Inserting a key that is already there replaces its value.
    Tok with(const QString &key, const QJsonValue &value) const
    {
        Tok copy = *this;
        copy.object.insert(key, value);
        return copy;
    }
    Tok at(double startMs, double endMs) const
    {
        return with(QStringLiteral("start_ms"), startMs).with(QStringLiteral("end_ms"), endMs);
    }
    Tok status(const QString &value) const
    {
        return with(QStringLiteral("translation_status"), value);
    }
    Tok translated() const { return status(QStringLiteral("translation")); }
    Tok original() const { return status(QStringLiteral("original")); }
    Tok speaker(const QString &value) const { return with(QStringLiteral("speaker"), value); }
    Tok language(const QString &value) const { return with(QStringLiteral("language"), value); }
};

inline QByteArray reply(const QList<Tok> &tokens, bool finished = false)
{
    QJsonArray array;
    for (const Tok &token : tokens)
        array.append(token.object);
    // The "finished" key is left out, not written as false, unless the reply is the final one.
    QJsonObject object{{QStringLiteral("tokens"), array}};
    if (finished)
        object.insert(QStringLiteral("finished"), true);
    return StrictJson::write(object);
}

inline QByteArray reply(std::initializer_list<Tok> tokens, bool finished = false)
{
    // The explicit QList picks the other overload; handing on the initializer list itself would
    // call this function again.
    return reply(QList<Tok>(tokens), finished);
}

} // namespace tarvex::test
