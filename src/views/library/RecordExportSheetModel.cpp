/*
 * Runs the export of one record in two phases, preparing and saving. prepare() spawns a job that
 * waits for the exporter and hands the outcome to finish(), which records a failure or a
 * cancellation, or stores the file and opens the save step through presentSave(). The chooser's
 * answer then goes to saveTo(), saveCancelled() or the failure branch, and each of them ends the
 * save step. m_preparing and m_savePresented mark the two phases; while either is set, the choices
 * are locked and no second preparation starts.
 */
#include "views/library/RecordExportSheetModel.h"

#include "records/LessonRecordExporting.h"
#include "support/AssignAndNotify.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "views/library/RecordDates.h"
#include "views/library/RecordLanguages.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

namespace tarvex {

RecordExportSheetModel::RecordExportSheetModel(LessonRecord record,
                                               std::shared_ptr<LessonRecordExporting> exporter,
                                               std::function<InterfaceLanguage()> language,
                                               QObject *parent)
    : QObject(parent), m_record(std::move(record)), m_exporter(std::move(exporter)),
      m_language(std::move(language)), m_preparations(mainExecutor()), m_saving(mainExecutor())
{
    m_options.includesTimestamps = true;
}

RecordExportSheetModel::~RecordExportSheetModel() = default;

// Hands the field, its new value and the one changed signal to assignAndNotify. The properties
// that vary name this signal, so state the sheet shows should be written through here, or the view
// is not told.
template <class T, class Value>
void RecordExportSheetModel::assign(T &field, Value &&value)
{
    assignAndNotify(this, field, std::forward<Value>(value), &RecordExportSheetModel::changed);
}

LessonExportLabels RecordExportSheetModel::labels(const LessonRecord &record,
                                                  InterfaceLanguage language)
{
    LessonExportLabels labels;
    labels.date = localized(language, QStringLiteral("上课时间"));
    labels.duration = localized(language, QStringLiteral("课堂时长"));
    labels.languages = RecordLanguages::of(record, language);
    labels.incomplete = localized(language, QStringLiteral("未正常结束 · 导出已保存的文字。"));
    labels.recording = localized(language, QStringLiteral("已保存文字快照 · 课堂尚未结束。"));
    labels.fallbackTitle = localized(language, QStringLiteral("课堂记录"));
    labels.localeIdentifier = RecordDates::localeIdentifier(language);
    labels.timeZoneIdentifier = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return labels;
}

QString RecordExportSheetModel::recordTitle() const
{
    return m_record.title.isEmpty() ? localized(m_language(), QStringLiteral("课堂记录"))
                                    : m_record.title;
}

void RecordExportSheetModel::setFormat(int format)
{
    // The value arrives as a plain int, so it is checked before the cast; the upper bound relies
    // on pdf being the highest format. A change is also ignored while the form is locked, so the
    // choices stay those of the file in preparation.
    if (format < 0 || format > int(LessonExportFormat::pdf) || !formEnabled())
        return;
    LessonExportOptions options = m_options;
    options.format = LessonExportFormat(format);
    assign(m_options, options);
}

void RecordExportSheetModel::setContent(int content)
{
    if (content < 0 || content > int(LessonExportContent::translation) || !formEnabled())
        return;
    LessonExportOptions options = m_options;
    options.content = LessonExportContent(content);
    assign(m_options, options);
}

void RecordExportSheetModel::setIncludesTimestamps(bool on)
{
    if (!formEnabled())
        return;
    LessonExportOptions options = m_options;
    options.includesTimestamps = on;
    assign(m_options, options);
}

QString RecordExportSheetModel::failureText() const
{
    if (!m_failure)
        return QString();
    switch (m_failure->value()) {
    case LessonExportFailure::noContent:
        return QStringLiteral("所选内容暂无已确认文字，请选择其他内容。");
    case LessonExportFailure::preparation:
        return QStringLiteral("暂时无法生成导出文件，请重试。");
    case LessonExportFailure::save:
        return QStringLiteral("文件未能保存，请检查保存位置并重试。");
    }
    return QString();
}

QString RecordExportSheetModel::defaultSuffix() const
{
    // A prepared file's own format goes before the picker's, so the extension fits the bytes that
    // will be written even if the choice has changed since.
    switch (m_prepared ? m_prepared->format : m_options.format) {
    case LessonExportFormat::text:
        return QStringLiteral("txt");
    case LessonExportFormat::markdown:
        return QStringLiteral("md");
    case LessonExportFormat::pdf:
        return QStringLiteral("pdf");
    }
    return QStringLiteral("txt");
}

QString RecordExportSheetModel::suggestedFileName() const
{
    return m_prepared ? m_prepared->filename + u'.' + defaultSuffix() : QString();
}

QStringList RecordExportSheetModel::nameFilters() const
{
    // Named as the sheet's format picker names them, which is the same in every language.
    switch (m_prepared ? m_prepared->format : m_options.format) {
    case LessonExportFormat::text:
        return {QStringLiteral("TXT (*.txt)")};
    case LessonExportFormat::markdown:
        return {QStringLiteral("Markdown (*.md)")};
    case LessonExportFormat::pdf:
        return {QStringLiteral("PDF (*.pdf)")};
    }
    return {};
}

SaveFileRequest RecordExportSheetModel::saveRequest() const
{
    SaveFileRequest request;
    request.title = localized(m_language(), QStringLiteral("导出课堂记录"));
    request.fileName = suggestedFileName();
    request.folder = saveFolder();
    // For "TXT (*.txt)" the part before " (" gives the name TXT, and the suffix txt gives the
    // pattern *.txt. value(0) yields an empty string if the list is empty.
    const QString filter = nameFilters().value(0);
    request.filterName = filter.section(QStringLiteral(" ("), 0, 0);
    request.suffix = defaultSuffix();
    request.pattern = QStringLiteral("*.") + request.suffix;
    return request;
}

void RecordExportSheetModel::presentSave()
{
    if (!m_chooser)
        return;
    m_saving.spawn([this, request = saveRequest(), chooser = m_chooser]() -> Task<void> {
        const SaveFileChoice choice = co_await chooser(request);
        // saveTo() or saveCancelled() may have been called directly while the dialog was open; the
        // step is then over and this late answer is dropped.
        if (!m_savePresented)
            co_return;
        switch (choice.outcome) {
        case SaveFileChoice::Outcome::chosen:
            saveTo(choice.file);
            break;
        case SaveFileChoice::Outcome::cancelled:
            saveCancelled();
            break;
        case SaveFileChoice::Outcome::failed:
            assign(m_savePresented, false);
            assign(m_failure, std::optional(LessonExportFailure(LessonExportFailure::save)));
            assign(m_cancelled, false);
            break;
        }
    });
}

QUrl RecordExportSheetModel::saveFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder, since the platform can name a documents folder that does not
    // exist.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

void RecordExportSheetModel::prepare()
{
    if (!canPrepare())
        return;
    // Set first, so that canPrepare() is false before the job starts and a second call returns at
    // the guard.
    assign(m_preparing, true);
    assign(m_failure, std::nullopt);
    assign(m_cancelled, false);
    const LessonExportOptions options = m_options;
    const LessonExportLabels labels = RecordExportSheetModel::labels(m_record, m_language());
    // The job keeps its own copies: the exporter's work may outlast the sheet.
    m_task = m_preparations.spawn(
        [this, exporter = m_exporter, record = m_record, options, labels]() -> Task<void> {
            Task<ExportedLessonRecord> producing = exporter->exportRecord(record, options, labels);
            // Whatever the exporter did, an abandoned or superseded request publishes nothing: it
            // ends this job at the wait.
            Outcome<ExportedLessonRecord> exported = co_await attempt(std::move(producing));
            finish(std::move(exported));
        });
}

void RecordExportSheetModel::finish(Outcome<ExportedLessonRecord> exported)
{
    m_task = JobHandle<void>();
    if (exported.hasValue()) {
        // The order matters: saveRequest() takes name and format from m_prepared, and both the
        // chooser's wait and saveTo() give up unless m_savePresented is set, so presentSave()
        // comes last.
        assign(m_prepared, std::optional(std::move(exported.value())));
        assign(m_preparing, false);
        assign(m_savePresented, true);
        presentSave();
        return;
    }
    assign(m_preparing, false);
    const std::exception_ptr error = exported.error();
    // A cancellation that comes out of the exporter is shown as cancelled, not as a failure. A
    // LessonExportFailure keeps its own kind, such as noContent; other errors become preparation.
    if (isCancellation(error)) {
        assign(m_cancelled, true);
        return;
    }
    // Whatever else went wrong while producing the file, the user can only try again.
    assign(m_failure, std::optional(errorAs<LessonExportFailure>(error).value_or(
                          LessonExportFailure(LessonExportFailure::preparation))));
}

void RecordExportSheetModel::cancelPreparation()
{
    m_preparations.advance();
    m_task = JobHandle<void>();
}

void RecordExportSheetModel::cancel()
{
    cancelPreparation();
    emit closeRequested();
}

void RecordExportSheetModel::saveTo(const QUrl &file)
{
    // Ignores an answer that comes when no save step is open, such as a second one for the same
    // dialog.
    if (!m_savePresented || !m_prepared)
        return;
    QSaveFile out(file.toLocalFile());
    // A folder that admits no new file beside the chosen one (a portal's document folder) is
    // written in place.
    out.setDirectWriteFallback(true);
    // The chain stops at the first failure. write() returns the bytes taken or -1, so comparing
    // with the size also catches a short write. QSaveFile puts the new content under the chosen
    // name at commit(), unless it fell back to writing in place.
    const bool written = file.isLocalFile() && out.open(QIODevice::WriteOnly) &&
                         out.write(m_prepared->data) == m_prepared->data.size() && out.commit();
    assign(m_savePresented, false);
    if (written) {
        emit closeRequested();
        return;
    }
    assign(m_failure, std::optional(LessonExportFailure(LessonExportFailure::save)));
    assign(m_cancelled, false);
}

void RecordExportSheetModel::saveCancelled()
{
    if (!m_savePresented)
        return;
    // The sheet stays open: the cancelled note replaces an earlier failure, and the choices can be
    // changed again.
    assign(m_savePresented, false);
    assign(m_failure, std::nullopt);
    assign(m_cancelled, true);
}

} // namespace tarvex
