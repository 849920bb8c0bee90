/*
 * Builds the language line of a record, either from its configuration or by replacing the known
 * codes in its cloud description with localized names.
 */
#include "views/library/RecordLanguages.h"

#include "cloud/CloudRecordCodec.h"

#include <QStringList>

namespace tarvex {

QString RecordLanguages::of(const LessonRecord &record, InterfaceLanguage language)
{
    if (!record.cloudLanguageDescription)
        return record.configuration.languageDescription(language);
    const QString arrow = QStringLiteral(" → ");
    // A description without the arrow gives one part, so a lone code is translated too.
    QStringList names = record.cloudLanguageDescription->split(arrow);
    for (QString &name : names) {
        if (const std::optional<LessonLanguage> known = CloudRecordCodec::knownLanguage(name))
            name = localized(language, labelKey(*known));
    }
    return names.join(arrow);
}

} // namespace tarvex
