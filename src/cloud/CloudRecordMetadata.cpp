/*
 * Carries the service's description of a cloud record between JSON and its value form, and builds
 * from it the lesson record the app displays. Reading and writing keep the received text
 * untouched. Only lesson() interprets it, combining the metadata with an owner, optional content
 * and an optional local identifier from the caller. It is strict about the identifier and start
 * time but falls back to defaults for unknown languages, audio sources and statuses.
 */
#include "cloud/CloudRecordMetadata.h"

#include "cloud/CloudContent.h"
#include "cloud/CloudRecordCodec.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"
#include "support/UuidText.h"

namespace tarvex {

CloudRecordMetadata CloudRecordMetadata::fromJson(const JsonObjectReader &json)
{
    CloudRecordMetadata metadata;
    metadata.cloudId = json.string(QStringLiteral("cloudId"));
    metadata.originRecordKey = json.string(QStringLiteral("originRecordKey"));
    metadata.title = json.string(QStringLiteral("title"));
    metadata.startedAt = json.string(QStringLiteral("startedAt"));
    metadata.endedAt = json.string(QStringLiteral("endedAt"));
    metadata.durationMs = json.integer(QStringLiteral("durationMs"));
    metadata.status = json.string(QStringLiteral("status"));
    metadata.sourceLanguage = json.string(QStringLiteral("sourceLanguage"));
    metadata.targetLanguage = json.string(QStringLiteral("targetLanguage"));
    metadata.audioSource = json.string(QStringLiteral("audioSource"));
    metadata.revision = json.integer(QStringLiteral("revision"));
    metadata.contentHash = json.string(QStringLiteral("contentHash"));
    metadata.canonicalBytes = json.integer(QStringLiteral("canonicalBytes"));
    metadata.deletedAt = json.optionalString(QStringLiteral("deletedAt"));
    metadata.updatedAt = json.string(QStringLiteral("updatedAt"));
    metadata.courseId = json.optionalString(QStringLiteral("courseId"));
    return metadata;
}

QJsonObject CloudRecordMetadata::toJson() const
{
    QJsonObject json{
        {QStringLiteral("cloudId"), cloudId},
        {QStringLiteral("originRecordKey"), originRecordKey},
        {QStringLiteral("title"), title},
        {QStringLiteral("startedAt"), startedAt},
        {QStringLiteral("endedAt"), endedAt},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("status"), status},
        {QStringLiteral("sourceLanguage"), sourceLanguage},
        {QStringLiteral("targetLanguage"), targetLanguage},
        {QStringLiteral("audioSource"), audioSource},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("contentHash"), contentHash},
        {QStringLiteral("canonicalBytes"), canonicalBytes},
        {QStringLiteral("updatedAt"), updatedAt},
    };
    // Absent members are left out here, not written as null as CloudParagraph does; the optional
    // reads in fromJson() accept both forms.
    if (deletedAt)
        json.insert(QStringLiteral("deletedAt"), *deletedAt);
    if (courseId)
        json.insert(QStringLiteral("courseId"), *courseId);
    return json;
}

LessonRecord CloudRecordMetadata::lesson(const std::optional<QString> &owner,
                                         const std::optional<CloudContent> &content,
                                         const std::optional<QUuid> &localID) const
{
    // A local identifier takes precedence, and cloudId is parsed only without one. A cloudId that
    // is not a UUID therefore does no harm when the caller supplies localID.
    std::optional<QUuid> id = localID;
    if (!id)
        id = UuidText::parse(cloudId);
    if (!id)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);
    const std::optional<Date> started = Iso8601::parseWithFractionalSeconds(startedAt);
    if (!started)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);

    LessonRecord record;
    record.id = *id;
    record.title = title;
    record.startedAt = *started;
    // Unlike the start, an end that does not read is no error: the record is simply left without
    // an end time.
    record.endedAt = Iso8601::parseWithFractionalSeconds(endedAt);
    // Milliseconds become seconds, with the fraction kept by dividing as double: 90500 gives 90.5.
    record.duration = double(durationMs) / 1000.0;
    // Any source other than "MICROPHONE" counts as system audio. "SHARED_TAB" is one of these and
    // additionally gets a description, since the input value alone could not tell it apart.
    const bool microphone = audioSource == QLatin1String("MICROPHONE");
    record.configuration.input = microphone ? LessonInput::microphone : LessonInput::systemAudio;
    if (microphone)
        record.configuration.microphone = MicrophoneSelection::systemDefault();
    if (audioSource == QLatin1String("SHARED_TAB"))
        record.configuration.legacyInputDescription = QStringLiteral("网页共享音频");
    record.configuration.sourceLanguage = CloudRecordCodec::language(sourceLanguage);
    record.configuration.targetLanguage = CloudRecordCodec::language(targetLanguage);
    record.configuration.saveText = true;
    // An unrecognised status ends up as interrupted, so a new service value never passes for a
    // completed lesson.
    if (status == QLatin1String("recording"))
        record.status = LessonRecordStatus::recording;
    else if (status == QLatin1String("completed"))
        record.status = LessonRecordStatus::completed;
    else
        record.status = LessonRecordStatus::interrupted;
    // Without content, as when only metadata was fetched, the record is built with no segments
    // assigned.
    if (content)
        record.segments = content->segments();
    record.ownerUserID = owner;
    // Keeps the raw codes, because the mapping above loses detail: "zh-CN" and "zh" become the
    // same language, and an unknown code becomes English.
    record.cloudLanguageDescription = sourceLanguage + QStringLiteral(" → ") + targetLanguage;
    record.cloudAudioSource = audioSource;
    record.courseId = courseId;
    return record;
}

} // namespace tarvex
