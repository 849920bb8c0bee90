#pragma once

#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonRecord.h"
#include "records/ExportedLessonRecord.h"
#include "records/LessonExportFailure.h"
#include "records/LessonExportLabels.h"
#include "records/LessonExportOptions.h"
#include "support/SaveFileRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Outcome.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarvex {

class LessonRecordExporting;

// The export sheet of one record: the user's choices of format, content and timestamps, the
// preparation of the file by the exporter without holding up the interface, then the save
// dialog with the name the exporter proposed, and the outcome of each step shown in the sheet.
//
// The save dialog is the desktop's, shown through the chooser the screen gives (the portal's
// file chooser, else Qt's own); its answer arrives as saveTo() (a location was chosen: the file
// is written there), saveCancelled() or a save failure. Without a chooser nothing is shown and
// a test answers through the same calls. A preparation that is
// abandoned (the cancel button, the sheet closing) or superseded changes nothing when it ends,
// even if the exporter does not stop. Main thread only.
class RecordExportSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the records screen")

    Q_PROPERTY(QString recordTitle READ recordTitle CONSTANT)
    Q_PROPERTY(bool hasSegments READ hasSegments CONSTANT)
    Q_PROPERTY(int format READ format WRITE setFormat NOTIFY changed)
    Q_PROPERTY(int content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(
        bool includesTimestamps READ includesTimestamps WRITE setIncludesTimestamps NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(bool savePresented READ savePresented NOTIFY changed)
    Q_PROPERTY(bool formEnabled READ formEnabled NOTIFY changed)
    Q_PROPERTY(bool canPrepare READ canPrepare NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY changed)
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY changed)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix NOTIFY changed)
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY changed)
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)

public:
    // `language` is read when a preparation starts, for the labels the file prints.
    RecordExportSheetModel(LessonRecord record, std::shared_ptr<LessonRecordExporting> exporter,
                           std::function<InterfaceLanguage()> language, QObject *parent = nullptr);
    ~RecordExportSheetModel() override;

    // The labels an export prints, in `language`.
    static LessonExportLabels labels(const LessonRecord &record, InterfaceLanguage language);

    const LessonRecord &record() const { return m_record; }
    QString recordTitle() const;
    bool hasSegments() const { return !m_record.segments.isEmpty(); }
    const LessonExportOptions &options() const { return m_options; }
    int format() const { return int(m_options.format); }
    void setFormat(int format);
    int content() const { return int(m_options.content); }
    void setContent(int content);
    bool includesTimestamps() const { return m_options.includesTimestamps; }
    void setIncludesTimestamps(bool on);
    bool preparing() const { return m_preparing; }
    bool savePresented() const { return m_savePresented; }
    bool formEnabled() const { return !m_preparing && !m_savePresented; }
    bool canPrepare() const { return formEnabled() && hasSegments(); }
    const std::optional<LessonExportFailure> &failure() const { return m_failure; }
    // The failure's text key; empty without one.
    QString failureText() const;
    bool cancelled() const { return m_cancelled; }
    const std::optional<ExportedLessonRecord> &preparedExport() const { return m_prepared; }
    // The name the save dialog proposes: the exporter's name with the extension of its format.
    QString suggestedFileName() const;
    QString defaultSuffix() const;
    QStringList nameFilters() const;
    QUrl saveFolder() const;
    // The save dialog's request for the prepared file.
    SaveFileRequest saveRequest() const;
    // Shows the save dialog whenever a file is ready; set before the first preparation.
    void setChooser(ChooseSaveFile chooser) { m_chooser = std::move(chooser); }

    // Produces the file for the current choices; the save dialog opens when it is ready.
    Q_INVOKABLE void prepare();
    // Abandons the running preparation, if any.
    Q_INVOKABLE void cancelPreparation();
    // The cancel button: abandons the preparation and asks to close the sheet.
    Q_INVOKABLE void cancel();
    // The save dialog's answers.
    Q_INVOKABLE void saveTo(const QUrl &file);
    Q_INVOKABLE void saveCancelled();

signals:
    void changed();
    // The sheet is done (saved or cancelled) and asks the screen to close it.
    void closeRequested();

private:
    template <class T, class Value>
    void assign(T &field, Value &&value);
    void finish(Outcome<ExportedLessonRecord> exported);
    void presentSave();

    const LessonRecord m_record;
    const std::shared_ptr<LessonRecordExporting> m_exporter;
    const std::function<InterfaceLanguage()> m_language;
    LessonExportOptions m_options;
    bool m_preparing = false;
    bool m_savePresented = false;
    std::optional<ExportedLessonRecord> m_prepared;
    std::optional<LessonExportFailure> m_failure;
    bool m_cancelled = false;
    JobHandle<void> m_task;
    // Advanced when a preparation is abandoned: whatever it produces is dropped. The
    // preparations end with the sheet.
    AsyncScope m_preparations;
    ChooseSaveFile m_chooser;
    // The save dialog's wait, which ends with the sheet.
    AsyncScope m_saving;
};

} // namespace tarvex
