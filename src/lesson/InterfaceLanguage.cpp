#include "lesson/InterfaceLanguage.h"

#include "lesson/LocalizableTable.h"

namespace tarvex {

QString localized(InterfaceLanguage language, const QString &key)
{
    return LocalizableTable::bundled(language).text(key);
}

} // namespace tarvex
