#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tarvex {

// A failure of the record store's file or database layer (the directory cannot be made, SQLite
// refuses to open or to run a statement, the file holds a newer schema). The record store passes
// these on unchanged; its own refusals are LessonRecordStoreError.
class RecordStoreFailure : public std::exception
{
public:
    explicit RecordStoreFailure(const QString &message);

    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

} // namespace tarvex
