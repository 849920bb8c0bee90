#include "lesson/InterfaceLanguage.h"

#include "lesson/LocalizableTable.h"
#include "support/SafeFormat.h"

#include <QLocale>

namespace tarvex {

QString localized(InterfaceLanguage language, const QString &key)
{
    return LocalizableTable::bundled(language).text(key);
}

QString text(InterfaceLanguage language, const QString &key, const QList<FormatArgument> &arguments)
{
    return SafeFormat::format(localized(language, key), QLocale(storedString(language)), arguments);
}

} // namespace tarvex
