/*
 * Builds lesson records, captions and export labels from constants, so that a test can compare
 * exported text exactly. A test makes captions, puts them into a record, then passes that record
 * with an interface language to the label builder. The start time and the default time zone are
 * fixed here and do not come from the machine.
 */
#pragma once

// Records and labels shared by the export tests.

#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonRecord.h"
#include "records/LessonExportLabels.h"

#include <QString>

namespace tarvex::exportfixtures {

// 2024-03-01 01:00:00 UTC, 09:00 in Shanghai.
inline const Date lessonStart = Date::fromSecondsSince1970(1709254800.0);

inline CaptionSegment caption(const QString &id, qint64 order, double timestamp,
                              const QString &source, const QString &translation,
                              bool sourceConfirmed = true, bool translationConfirmed = true)
{
    CaptionSegment segment;
    segment.id = id;
    segment.order = order;
    segment.timestamp = timestamp;
    segment.source = source;
    segment.translation = translation;
    segment.sourceConfirmed = sourceConfirmed;
    segment.translationConfirmed = translationConfirmed;
    return segment;
}

inline LessonRecord record(const QString &title, const QList<CaptionSegment> &segments,
                           LessonRecordStatus status = LessonRecordStatus::completed)
{
    LessonRecord result;
    // Each record made here has this same id, so two of them cannot stand for different lessons
    // where the id tells them apart.
    result.id = QUuid::fromString(QStringLiteral("{6f1c1e0a-3a52-4a8e-9a43-0b6c4c8e2f11}"));
    result.title = title;
    result.startedAt = lessonStart;
    // 2705 seconds is 45 minutes and 5 seconds, so in Shanghai the lesson runs from 09:00:00 to
    // 09:45:05. The end and the duration are set separately and must agree.
    result.endedAt = lessonStart.addingSeconds(2705);
    result.duration = 2705;
    result.status = status;
    result.segments = segments;
    return result;
}

// The labels the export sheet builds for a record in the given interface language.
inline LessonExportLabels labels(InterfaceLanguage language, const LessonRecord &record,
                                 const QString &timeZone = QStringLiteral("Asia/Shanghai"))
{
    // The values are matched by position. A cloud language description on the record wins over the
    // one from its configuration.
    return LessonExportLabels{
        localized(language, QStringLiteral("上课时间")),
        localized(language, QStringLiteral("课堂时长")),
        record.cloudLanguageDescription.value_or(
            record.configuration.languageDescription(language)),
        localized(language, QStringLiteral("未正常结束 · 导出已保存的文字。")),
        localized(language, QStringLiteral("已保存文字快照 · 课堂尚未结束。")),
        localized(language, QStringLiteral("课堂记录")),
        storedString(language),
        timeZone,
    };
}

} // namespace tarvex::exportfixtures
