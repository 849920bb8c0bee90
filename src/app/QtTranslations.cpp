#include "app/QtTranslations.h"

#include "lesson/AppPreferences.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tarvex {

QtTranslations::QtTranslations(AppPreferences &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    connect(&m_preferences, &AppPreferences::interfaceLanguageChanged, this,
            &QtTranslations::apply);
    apply();
}

QtTranslations::~QtTranslations()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

void QtTranslations::apply()
{
    if (m_installed) {
        QCoreApplication::removeTranslator(&m_translator);
        m_installed = false;
    }
    const bool chinese = m_preferences.interfaceLanguage() == InterfaceLanguage::simplifiedChinese;
    // English keeps the system's own English (its date order), any other system locale gives way.
    const QLocale locale = chinese || QLocale::system().language() != QLocale::English
                               ? interfaceLocale(m_preferences.interfaceLanguage())
                               : QLocale::system();
    QLocale::setDefault(locale);
    if (!chinese)
        return;
    // "qt" names the catalogue that gathers Qt's modules (qtbase, qtdeclarative, …).
    if (m_translator.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        m_installed = QCoreApplication::installTranslator(&m_translator);
}

} // namespace tarvex
