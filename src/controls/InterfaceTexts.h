#pragma once

#include "lesson/InterfaceLanguage.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace tarvex {

class AppPreferences;

// The interface language for QML: the language the preferences choose, and the look-up of a
// text key (its Simplified Chinese wording) in that language's table. QML reads it through the
// `Lang` singleton, whose `t()` names the language so that every label follows a change of it.
class InterfaceTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 0 English, 1 Simplified Chinese: the cases of InterfaceLanguage in order.
    Q_PROPERTY(int language READ languageIndex NOTIFY languageChanged)
    Q_PROPERTY(bool chinese READ chinese NOTIFY languageChanged)

public:
    // `preferences` must outlive this object.
    explicit InterfaceTexts(AppPreferences &preferences, QObject *parent = nullptr);

    static InterfaceTexts *create(QQmlEngine *engine, QJSEngine *);

    InterfaceLanguage language() const;
    int languageIndex() const { return int(language()); }
    bool chinese() const { return language() == InterfaceLanguage::simplifiedChinese; }

    // The text of `key` in `language`, formatted with `arguments` (texts and numbers) when given.
    Q_INVOKABLE QString text(int language, const QString &key,
                             const QVariantList &arguments = {}) const;

signals:
    void languageChanged();

private:
    AppPreferences &m_preferences;
};

} // namespace tarvex
