#pragma once

#include "support/async/Task.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace tarvex {

// What a save dialog offers: its title, the proposed file name (with its extension) in a
// folder, and the one kind of file it saves.
struct SaveFileRequest
{
    QString title;
    QString fileName;
    QUrl folder;
    // The kind's name ("PDF") and its pattern ("*.pdf"); the extension without its dot.
    QString filterName;
    QString pattern;
    QString suffix;
    friend bool operator==(const SaveFileRequest &, const SaveFileRequest &) = default;
};

// The user's answer to a save dialog.
struct SaveFileChoice
{
    enum class Outcome { chosen, cancelled, failed };
    Outcome outcome = Outcome::cancelled;
    // The chosen file, when one was chosen.
    QUrl file;
};

// Shows a save dialog and waits for the user's answer.
using ChooseSaveFile = std::function<Task<SaveFileChoice>(SaveFileRequest)>;

} // namespace tarvex
