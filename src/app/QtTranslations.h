#pragma once

#include <QObject>
#include <QTranslator>

namespace tarvex {

class AppPreferences;

// Qt's own texts (the standard dialogs and their buttons, text-field menus) and its default
// locale (the numbers, sizes and dates Qt writes in them) in the interface language, following a
// change of it (the file dialog's list needs FileDialogLocaleModel for that). The translations
// come from the system's Qt translations; English needs none. Main thread.
class QtTranslations : public QObject
{
    Q_OBJECT

public:
    // `preferences` must outlive this object.
    explicit QtTranslations(AppPreferences &preferences, QObject *parent = nullptr);
    ~QtTranslations() override;

    // Whether Qt's texts are translated now.
    bool loaded() const { return m_installed; }

private:
    void apply();

    AppPreferences &m_preferences;
    QTranslator m_translator;
    bool m_installed = false;
};

} // namespace tarvex
