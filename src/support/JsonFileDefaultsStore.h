#pragma once

#include "support/MemoryDefaultsStore.h"

#include <QString>

#include <optional>

class QSaveFile;

namespace tarvex {

// The defaults store of the application: one JSON file, read once at construction and written
// whole after every change.
//
// Writes go through QSaveFile (a temporary file, flushed to disk, then renamed over the old
// one), so an interrupted write leaves the previous file intact, never a truncated one.
// A file that cannot be read (not JSON, a value in an unknown form, larger than maxFileBytes) is
// renamed to "<file>.unreadable" (or ".unreadable-2", …), kept for the user, and the store
// starts empty so the application starts with its defaults.
class JsonFileDefaultsStore : public MemoryDefaultsStore
{
public:
    static constexpr qsizetype maxFileBytes = 16 * 1024 * 1024;

    // "$XDG_CONFIG_HOME/tarvex/defaults.json" (~/.config by default).
    static QString standardFilePath();

    explicit JsonFileDefaultsStore(const QString &filePath = standardFilePath());
    ~JsonFileDefaultsStore() override;

    void setValue(const QString &key, const DefaultsValue &value) override;
    void remove(const QString &key) override;

    const QString &filePath() const { return m_filePath; }
    // Where an unreadable file found at construction was moved, if one was.
    const std::optional<QString> &keptAsidePath() const { return m_keptAsidePath; }
    // False after a write that did not reach the disk; values stay in memory for this run and
    // the next change writes the whole file again.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

protected:
    // Writes the new file's bytes; returns false when that failed. A seam for tests that cut a
    // write short.
    virtual bool writeContents(QSaveFile &file, const QByteArray &bytes);

private:
    void load();
    void keepAside();
    void save();

    QString m_filePath;
    std::optional<QString> m_keptAsidePath;
    bool m_lastWriteSucceeded = true;
};

} // namespace tarvex
