#pragma once

#include "records/LessonExportFormat.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

// The result of an export: the file's bytes and the name the save panel proposes.
struct ExportedLessonRecord
{
    QByteArray data;
    // A single file name component without an extension; the save panel adds the format's.
    QString filename;
    LessonExportFormat format = LessonExportFormat::text;

    bool operator==(const ExportedLessonRecord &) const = default;
};

} // namespace tarvex
