#pragma once

#include "lesson/InterfaceLanguage.h"

#include <QString>

#include <memory>
#include <optional>

class QTranslator;

namespace tarvex {

// One compiled "Localizable" string table: Simplified Chinese keys mapped to the texts to show.
class LocalizableTable
{
public:
    // Loads the compiled table at path. A missing or unreadable file gives an empty table, so
    // every lookup then shows its key.
    explicit LocalizableTable(const QString &path);
    ~LocalizableTable();
    LocalizableTable(const LocalizableTable &) = delete;
    LocalizableTable &operator=(const LocalizableTable &) = delete;

    // The table built into the program for a language. The tables are read-only resources, so
    // each is loaded once and shared by every thread.
    static const LocalizableTable &bundled(InterfaceLanguage language);
    static QString bundledPath(InterfaceLanguage language);

    bool isEmpty() const;
    std::optional<QString> entry(const QString &key) const;
    QString text(const QString &key) const;

private:
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace tarvex
