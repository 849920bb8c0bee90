/*
 * Looks texts up in a language the caller passes in, while the current language is read from the
 * preferences at each call and not cached here. A preference change is forwarded as this object's
 * own signal.
 */
#include "controls/InterfaceTexts.h"

#include "controls/Controls.h"
#include "lesson/AppPreferences.h"

namespace tarvex {

InterfaceTexts::InterfaceTexts(AppPreferences &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    connect(&m_preferences, &AppPreferences::interfaceLanguageChanged, this,
            &InterfaceTexts::languageChanged);
}

InterfaceTexts *InterfaceTexts::create(QQmlEngine *engine, QJSEngine *)
{
    // Only an installed object is handed out; nothing is built here, since the constructor needs
    // preferences.
    return Controls::installed<InterfaceTexts>(engine);
}

InterfaceLanguage InterfaceTexts::language() const
{
    return m_preferences.interfaceLanguage();
}

QString InterfaceTexts::text(int languageIndex, const QString &key,
                             const QVariantList &arguments) const
{
    // Any index other than Simplified Chinese falls back to English, so 7 reads as English.
    const InterfaceLanguage language = languageIndex == int(InterfaceLanguage::simplifiedChinese)
                                           ? InterfaceLanguage::simplifiedChinese
                                           : InterfaceLanguage::english;
    if (arguments.isEmpty())
        return localized(language, key);
    QList<FormatArgument> values;
    for (const QVariant &argument : arguments) {
        // Numbers keep their kind for the formatter; everything else, a boolean included, goes in
        // as text.
        switch (argument.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            values.append(argument.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            values.append(argument.toDouble());
            break;
        default:
            values.append(argument.toString());
            break;
        }
    }
    // Qualified, because the member of the same name hides the free function.
    return tarvex::text(language, key, values);
}

} // namespace tarvex
