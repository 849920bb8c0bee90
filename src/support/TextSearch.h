#pragma once

#include <QLocale>
#include <QStringView>

namespace tarvex {

// Localised containment that ignores case and diacritics (ICU string search at primary
// collation strength in the given locale): "Café" contains "cafe" and "CAFÉ".
class TextSearch
{
public:
    // An empty query is contained nowhere; callers that treat an empty query as "match all"
    // decide that before asking.
    static bool contains(QStringView text, QStringView query,
                         const QLocale &locale = QLocale::system());
};

} // namespace tarvex
