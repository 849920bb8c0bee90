/*
 * Decodes one JSON reply into tokens and status fields, turning its strings into UTF-8 on the way.
 * The tokens are read first, then the finished flag and the error fields. A JSON error at any of
 * these steps abandons the whole reply and surfaces as one failure case.
 */
#include "captions/SonioxReply.h"

#include "captions/SonioxFailure.h"
#include "support/StrictJson.h"

namespace tarvex {

namespace {

std::optional<QByteArray> optionalText(const JsonObjectReader &reader, const QString &key)
{
    const std::optional<QString> text = reader.optionalString(key);
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

} // namespace

SonioxReply SonioxReply::read(const QByteArray &data, Speaker speaker)
{
    try {
        const JsonObjectReader reader(StrictJson::parseObject(data));
        SonioxReply reply;
        if (const auto tokens = reader.optionalObjects(QStringLiteral("tokens"))) {
            // An empty array still yields a list, which keeps it apart from a reply without the
            // key: the validator accepts the first and rejects the second.
            reply.tokens.emplace();
            reply.tokens->reserve(tokens->size());
            for (const JsonObjectReader &object : *tokens) {
                SonioxToken token;
                token.text = object.string(QStringLiteral("text")).toUtf8();
                token.isFinal = object.boolean(QStringLiteral("is_final"));
                token.startMs = object.optionalNumber(QStringLiteral("start_ms"));
                token.endMs = object.optionalNumber(QStringLiteral("end_ms"));
                token.translationStatus =
                    optionalText(object, QStringLiteral("translation_status"));
                token.language = optionalText(object, QStringLiteral("language"));
                // When the label is ignored its key is not looked up, so a speaker of the wrong
                // JSON type does not fail the reply here.
                if (speaker == Speaker::read)
                    token.speaker = optionalText(object, QStringLiteral("speaker"));
                reply.tokens->append(std::move(token));
            }
        }
        reply.finished = reader.optionalBoolean(QStringLiteral("finished")).value_or(false);
        reply.errorCode = reader.optionalInteger(QStringLiteral("error_code"));
        reply.errorType = optionalText(reader, QStringLiteral("error_type"));
        return reply;
    } catch (const StrictJsonError &) {
        throw SonioxFailure(SonioxFailure::malformedResponse);
    }
}

} // namespace tarvex
