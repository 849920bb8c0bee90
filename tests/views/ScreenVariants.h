#pragma once

#include "lesson/AppAppearance.h"
#include "lesson/InterfaceLanguage.h"

#include <QTest>

namespace tarvex {

// The columns "language" and "appearance" with a row for each language in each appearance: the
// four ways a user may see a screen.
inline void addEveryLanguageAndAppearance()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    QTest::newRow("en-light") << InterfaceLanguage::english << AppAppearance::light;
    QTest::newRow("en-dark") << InterfaceLanguage::english << AppAppearance::dark;
    QTest::newRow("zh-light") << InterfaceLanguage::simplifiedChinese << AppAppearance::light;
    QTest::newRow("zh-dark") << InterfaceLanguage::simplifiedChinese << AppAppearance::dark;
}

} // namespace tarvex
