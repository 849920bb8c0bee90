#pragma once

#include <QString>

namespace tarvex {

// One definition a dictionary server gave for a word.
struct DictDefinition
{
    // The database's short name ("wn") and the server's description of it.
    QString database;
    QString databaseDescription;
    // The definition text, lines joined by line feeds.
    QString text;

    bool operator==(const DictDefinition &) const = default;
};

} // namespace tarvex
