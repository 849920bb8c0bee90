/*
 * Maps a lesson record to its stored row and back. The constructor flattens the record and its
 * configuration into plain columns, turning enumerations into strings and the microphone details
 * into JSON. value() reverses this, adding the captions held by the row and choosing a default
 * wherever a column can't be read.
 */
#include "records/StoredLessonRecord.h"

#include "lesson/LessonRecord.h"
#include "records/InputRecordMetadata.h"

#include <algorithm>

namespace tarvex {

// rowID stays 0 and captions stays empty, so the record's segments are not carried over here.
StoredLessonRecord::StoredLessonRecord(const LessonRecord &record)
    : id(record.id), title(record.title), startedAt(record.startedAt), endedAt(record.endedAt),
      duration(record.duration), input(storedString(record.configuration.input)),
      microphone(InputRecordMetadata::encode(record.configuration)),
      sourceLanguage(storedString(record.configuration.sourceLanguage)),
      targetLanguage(storedString(record.configuration.targetLanguage)),
      status(storedString(record.status)), ownerUserID(record.ownerUserID)
      // The record's own course, not the one its configuration started with.
      ,
      courseId(record.courseId), courseNameSnapshot(record.courseNameSnapshot)
{ }

LessonRecord StoredLessonRecord::value() const
{
    LessonRecord record;
    record.id = id;
    record.title = title;
    record.startedAt = startedAt;
    record.endedAt = endedAt;
    record.duration = duration;
    record.ownerUserID = ownerUserID;
    record.courseId = courseId;
    record.courseNameSnapshot = courseNameSnapshot;
    // A record left in any state but these two did not end cleanly.
    record.status =
        fromStoredString<LessonRecordStatus>(status).value_or(LessonRecordStatus::interrupted);

    for (const StoredCaption &caption : captions)
        record.segments.append(caption.value());
    // The sort is stable so that captions with equal order keep their stored sequence: orders 2,
    // 1, 1 become the two 1s as stored, then 2.
    std::stable_sort(
        record.segments.begin(), record.segments.end(),
        [](const CaptionSegment &a, const CaptionSegment &b) { return a.order < b.order; });

    LessonConfiguration &configuration = record.configuration;
    // Only the exact text "systemAudio" selects system audio; any other text, even an empty one,
    // reads as the microphone.
    const bool systemAudio = input == QLatin1String("systemAudio");
    configuration.input = systemAudio ? LessonInput::systemAudio : LessonInput::microphone;
    const InputRecordMetadata metadata = InputRecordMetadata::decode(microphone);
    // For system audio the selection and device keep their defaults, even if the column holds
    // some.
    if (!systemAudio) {
        configuration.microphone = metadata.selection;
        configuration.microphoneSnapshot = metadata.device;
    }
    // A column that is present decides the description for both kinds of input. The fixed title is
    // only for system audio without one; a microphone row without the column keeps the default
    // description.
    if (microphone)
        configuration.legacyInputDescription = metadata.legacyTitle;
    else if (systemAudio)
        configuration.legacyInputDescription = QStringLiteral("系统声音（模拟）");
    configuration.sourceLanguage =
        fromStoredString<LessonLanguage>(sourceLanguage).value_or(LessonLanguage::english);
    configuration.targetLanguage = fromStoredString<LessonLanguage>(targetLanguage)
                                       .value_or(LessonLanguage::simplifiedChinese);
    // No column holds this, so each record read back has it on, whatever its configuration said
    // when stored.
    configuration.saveText = true;
    return record;
}

} // namespace tarvex
