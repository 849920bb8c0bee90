/*
 * Converts a lesson's microphone details to one JSON text and back. Decoding also accepts two
 * older plain words, and falls back to default metadata instead of failing on text that is not
 * valid JSON.
 */
#include "records/InputRecordMetadata.h"

#include "lesson/LessonConfiguration.h"
#include "support/StrictJson.h"

namespace tarvex {

std::optional<QString> InputRecordMetadata::encode(const LessonConfiguration &configuration)
{
    // Without a chosen microphone the system default is written, so "selection" is always there
    // for decode, which reads it as a required object. The other two keys are left out when they
    // have no value.
    QJsonObject json{
        {QStringLiteral("selection"),
         configuration.microphone.value_or(MicrophoneSelection::systemDefault()).toJson()}};
    if (configuration.microphoneSnapshot)
        json.insert(QStringLiteral("device"), configuration.microphoneSnapshot->toJson());
    if (configuration.legacyInputDescription)
        json.insert(QStringLiteral("legacyTitle"), *configuration.legacyInputDescription);
    return QString::fromUtf8(StrictJson::write(json));
}

InputRecordMetadata InputRecordMetadata::decode(const std::optional<QString> &text)
{
    if (!text)
        return {};
    try {
        const JsonObjectReader json(StrictJson::parseObject(text->toUtf8()));
        InputRecordMetadata metadata;
        metadata.selection =
            MicrophoneSelection::fromJson(json.object(QStringLiteral("selection")));
        if (const auto device = json.optionalObject(QStringLiteral("device")))
            metadata.device = AudioInputDevice::fromJson(*device);
        metadata.legacyTitle = json.optionalString(QStringLiteral("legacyTitle"));
        return metadata;
    } catch (const StrictJsonError &) {
        // Not the JSON form: a word written by the first versions, which knew two inputs.
    }
    // Starts afresh, so nothing from a partly read JSON object survives. "builtIn" gives only a
    // legacy title; an unknown word leaves every field at its default.
    InputRecordMetadata metadata;
    if (*text == QLatin1String("builtIn"))
        metadata.legacyTitle = QStringLiteral("MacBook 麦克风（模拟）");
    else if (*text == QLatin1String("external"))
        metadata.legacyTitle = QStringLiteral("外接麦克风（模拟）");
    return metadata;
}

} // namespace tarvex
