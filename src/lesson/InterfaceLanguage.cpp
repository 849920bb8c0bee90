/*
 * Looks up interface texts in the bundled table of a language and formats those that carry values.
 */
#include "lesson/InterfaceLanguage.h"

#include "lesson/LocalizableTable.h"
#include "support/SafeFormat.h"

namespace tarvex {

QLocale interfaceLocale(InterfaceLanguage language)
{
    return language == InterfaceLanguage::simplifiedChinese
               ? QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China)
               : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString localized(InterfaceLanguage language, const QString &key)
{
    return LocalizableTable::bundled(language).text(key);
}

QString text(InterfaceLanguage language, const QString &key, const QList<FormatArgument> &arguments)
{
    // The looked-up text is itself the format string, so a table entry's placeholders must fit the
    // arguments.
    return SafeFormat::format(localized(language, key), interfaceLocale(language), arguments);
}

} // namespace tarvex
