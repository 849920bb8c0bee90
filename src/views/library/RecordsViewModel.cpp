/*
 * Turns the state of the records controller, the preferences, the live session and the course
 * directory into values a screen can bind to, and passes the screen's requests back to the
 * controller. Computed getters read that state when called, so the single changed signal makes the
 * bindings read again. List rows, caption rows and the look-up connection are stored instead, and
 * the handlers whose input affects them refresh them before emitting it. Renaming and both kinds
 * of deletion pass through one alert that remembers its record, and the answer reaches the
 * controller from confirmAlert.
 */
#include "views/library/RecordsViewModel.h"

#include "cloud/CloudContent.h"
#include "lesson/AppPreferences.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonTimestamp.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "records/LocalLessonRecordExporter.h"
#include "support/Graphemes.h"
#include "support/UuidText.h"
#include "views/library/RecordDates.h"
#include "views/library/RecordLanguages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace tarvex {

namespace {

// Serves as a label and as a marker: offersUploadAsNew compares the storage label with this text,
// so both places must use the same constant.
const QString deletedInCloud = QStringLiteral("本机副本 · 云端已删除");

// A file size as the interface language writes it ("595 bytes", "595 字节", "1.5 MB").
QString fileSize(qint64 bytes, InterfaceLanguage language)
{
    // One decimal and SI steps of 1000, so 1500000 bytes read 1.5 MB, where steps of 1024 would
    // give 1.4.
    return interfaceLocale(language).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

// The controller may already hold a query and a selection that no later signal would announce.
// m_lastQuery therefore starts at the present query, so the first change signal is not taken for a
// new search, and the body fills the selection, rows, captions and look-up watch itself.
RecordsViewModel::RecordsViewModel(RecordsController &controller, AppPreferences &preferences,
                                   LiveCaptionSource &session, CourseDirectoryController *courses,
                                   Executor &exportWorker, QObject *parent)
    : QObject(parent), m_controller(controller), m_preferences(preferences), m_session(session),
      m_courses(courses), m_exportWorker(exportWorker), m_lastQuery(controller.query())
{
    connect(&m_controller, &RecordsController::changed, this, &RecordsViewModel::controllerChanged);
    // Row texts are stored already translated, so a new language has to rebuild them; computed
    // texts need only the signal.
    connect(&m_preferences, &AppPreferences::interfaceLanguageChanged, this, [this] {
        rebuildRows();
        emit changed();
    });
    connect(&m_preferences, &AppPreferences::captionDisplayChanged, this, [this] {
        // With only translations shown no source word is left to look up.
        if (m_preferences.captionDisplay() == CaptionDisplay::translation && lookup())
            lookup()->close();
        showCaptions();
        emit changed();
    });
    // Font sizes are read straight from the preferences, so relaying the signal is enough here and
    // below.
    connect(&m_preferences, &AppPreferences::sourceFontSizeChanged, this,
            &RecordsViewModel::changed);
    connect(&m_preferences, &AppPreferences::translationFontSizeChanged, this,
            &RecordsViewModel::changed);
    // deleteTooltip depends on which lesson is running, so a new session id must reach the
    // bindings too.
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this, &RecordsViewModel::changed);
    // The directory is optional. Its course names are written into the stored rows, which is why a
    // change rebuilds them.
    if (m_courses) {
        connect(m_courses, &CourseDirectoryController::changed, this, [this] {
            rebuildRows();
            emit changed();
        });
    }
    m_shownSelection = selected() ? std::optional(selected()->id) : std::nullopt;
    rebuildRows();
    showCaptions();
    watchLookup();
}

RecordsViewModel::~RecordsViewModel() = default;

// Only a truly empty title falls back to the generated one; a title of spaces would be returned as
// it is.
QString RecordsViewModel::displayTitle(const LessonRecord &record, InterfaceLanguage language,
                                       const QString &systemLocale)
{
    if (!record.title.isEmpty())
        return record.title;
    return text(language, QStringLiteral("课堂 · %@"),
                {RecordDates::systemDateTime(record.startedAt, systemLocale)});
}

// Trimming serves the blank test alone, while the length counts surrounding spaces: 199 letters
// and a space pass, 200 letters and a space make 201 and fail.
bool RecordsViewModel::renameAllowed(const QString &title)
{
    return !title.trimmed().isEmpty() && Graphemes::count(title) <= maximumTitleLength;
}

// The cloud labels need both a cloud id and metadata for it in the cloud state; if either is
// absent, the local labels below apply. Deletion is tested before captions, so a record deleted in
// the cloud gets the same label with or without them.
QString RecordsViewModel::storageLabel(const RecordsController &controller,
                                       const LessonRecordSummary &entry)
{
    if (const std::optional<QString> cid = controller.cloudID(entry.record)) {
        const auto metadata = controller.cloudState().metadata.constFind(*cid);
        if (metadata != controller.cloudState().metadata.cend()) {
            if (metadata->deletedAt)
                return deletedInCloud;
            return entry.hasCaptions ? QStringLiteral("已上传 · 可离线阅读")
                                     : QStringLiteral("云端 · 尚未下载");
        }
    }
    // The two local labels differ only by whether the record carries an owner's user id.
    return entry.record.ownerUserID ? QStringLiteral("本机") : QStringLiteral("旧本机记录");
}

QString RecordsViewModel::obstacleText(RecordsController::Obstacle obstacle)
{
    using Obstacle = RecordsController::Obstacle;
    // There is no default label, so a compiler can warn about an enumerator left out; the return
    // after the switch covers a value outside the enumeration.
    switch (obstacle) {
    case Obstacle::none:
    case Obstacle::unavailable:
        return QString();
    case Obstacle::updateInstalling:
        return QStringLiteral("正在安装更新，安装完成后即可继续。");
    case Obstacle::recordChange:
        return QStringLiteral("正在保存记录的更改，完成后即可继续。");
    case Obstacle::cloudOperation:
        return QStringLiteral("云端操作进行中，完成后即可继续。");
    case Obstacle::cloudUnreachable:
        return QStringLiteral("暂时无法连接云端，稍后才能继续。");
    case Obstacle::runningLesson:
        return QStringLiteral("课堂结束后可删除记录");
    case Obstacle::cloudCopyGone:
        return QStringLiteral("这份云端记录已删除，本机副本仍可阅读。");
    }
    return QString();
}

// Gives no value both while the capabilities are unknown and when they say cloud records are off;
// storageDescription shows either as empty text. With 1500000 bytes used of 50000000000, English
// reads "1.5 MB / 50.0 GB".
std::optional<QString>
RecordsViewModel::cloudCapacityDescription(const RecordsController &controller,
                                           InterfaceLanguage language)
{
    const std::optional<CloudRecordCapabilities> &capabilities = controller.capabilities();
    if (!capabilities || !capabilities->enabled)
        return std::nullopt;
    return fileSize(capabilities->usedBytes, language) + QStringLiteral(" / ") +
           fileSize(capabilities->limits.storageBytes, language);
}

// Counts the UTF-8 bytes of the canonical JSON, not its characters, so 课 adds three. The record is
// frozen and serialized on each call, so the cost grows with its length.
QString RecordsViewModel::uploadSizeDescription(const std::optional<LessonRecord> &record,
                                                InterfaceLanguage language)
{
    if (!record)
        return QString();
    try {
        return fileSize(CloudContent::freeze(*record).canonicalJSON().toUtf8().size(), language);
    } catch (const LessonRecordStoreError &) {
        return QString(); // a record that cannot be uploaded has no upload size
    }
}

InterfaceLanguage RecordsViewModel::language() const
{
    return m_preferences.interfaceLanguage();
}

const std::optional<LessonRecord> &RecordsViewModel::selected() const
{
    return m_controller.selected();
}

// Brings the model in line with the controller after one of its signals. The query comes first,
// then the selection with the sheet and alert that hang on it, then the stored rows, captions and
// look-up watch. The last signal goes out after these, so bindings that read again then see them
// renewed.
void RecordsViewModel::controllerChanged()
{
    if (m_controller.query() != m_lastQuery) {
        // Every change of the search text reloads, also one the controller made itself.
        m_lastQuery = m_controller.query();
        // m_lastQuery must be updated before this call: if refresh signals a change at once, the
        // handler runs again inside it and would otherwise see a new query and reload again.
        m_controller.refresh();
    }
    const std::optional<QUuid> now = selected() ? std::optional(selected()->id) : std::nullopt;
    if (now != m_shownSelection) {
        m_shownSelection = now;
        // Only losing the selection closes the export sheet; moving from one record to another
        // leaves it open.
        if (!now)
            closeExport();
    }
    // A confirmation belongs to the record it was opened for: once that record is no longer
    // the one shown, there is nothing left it could rightly act on.
    if (m_alert != Alert::none && now != m_alertRecord)
        closeAlert();
    rebuildRows();
    showCaptions();
    watchLookup();
    emit changed();
}

// Replaces the whole list of rows. The members of a group are indexes into the list that was
// grouped, so grouping and lookup must use the same records. Rows are appended group by group, and
// each repeats its group's day heading.
void RecordsViewModel::rebuildRows()
{
    const InterfaceLanguage shown = language();
    const QList<LessonRecordSummary> &records = m_controller.records();
    QList<RecordGroupsModel::Row> rows;
    rows.reserve(records.size());
    for (const RecordGroupsModel::Group &group : RecordGroupsModel::group(records)) {
        const QString day = RecordDates::dayHeading(group.day, shown);
        for (qsizetype index : group.members) {
            const LessonRecordSummary &entry = records[index];
            const LessonRecord &record = entry.record;
            RecordGroupsModel::Row row;
            // The same text form as selectedId returns, so the screen can compare a row with the
            // selection as plain strings; select parses it back.
            row.id = UuidText::upper(record.id);
            row.title = displayTitle(record, shown);
            row.day = day;
            // The placeholders take start time, duration and course in that order. The course goes
            // through localized because courseNameOf may return the text key 未分类 instead of a
            // course's own name.
            row.meta = text(shown, QStringLiteral("%@ · %@ · %@"),
                            {RecordDates::time(record.startedAt, shown),
                             LessonTimestamp::text(record.duration),
                             localized(shown, courseNameOf(record))});
            row.languages = RecordLanguages::of(record, shown);
            row.storageLabel = storageLabel(m_controller, entry);
            row.cloud = m_controller.listedCloudCopy(record);
            row.status = storedString(record.status);
            rows.append(std::move(row));
        }
    }
    m_groups.setRows(std::move(rows));
}

// Passing no record stands for an empty detail pane. Since hasDetail also asks for a look-up
// controller, captions are withheld until there is one.
void RecordsViewModel::showCaptions()
{
    m_captionRows.show(hasDetail() ? selected() : std::nullopt, m_preferences.captionDisplay());
}

// Moves the selection connection to the controller's present look-up object. An unchanged pointer
// returns early, so repeated calls do not stack connections and scroll several times for one word.
// The watched pointer is a QPointer and becomes null if its object is destroyed.
void RecordsViewModel::watchLookup()
{
    WordLookupController *current = lookup();
    if (current == m_watchedLookup)
        return;
    disconnect(m_lookupConnection);
    m_watchedLookup = current;
    if (!current)
        return;
    // Only a selection made by keyboard scrolls the list; one made otherwise leaves it where it
    // is. A negative row means the segment is not among the caption rows, and then nothing is
    // emitted.
    m_lookupConnection = connect(current, &WordLookupController::selectionChanged, this, [this] {
        WordLookupController *watched = m_watchedLookup;
        if (!watched || !watched->selection() || !watched->keyboardRequest())
            return;
        const int row = m_captionRows.rowOf(watched->selection()->segmentID);
        if (row >= 0)
            emit scrollToCaption(row);
    });
}

// With a directory, the name comes from it, with the record's snapshot handed along. Without one,
// or once it has been destroyed and the QPointer is null, the snapshot itself is used, and a
// record lacking that gets the key 未分类.
QString RecordsViewModel::courseNameOf(const LessonRecord &record) const
{
    if (m_courses)
        return m_courses->name(record.courseId, record.courseNameSnapshot);
    return record.courseNameSnapshot.value_or(QStringLiteral("未分类"));
}

bool RecordsViewModel::busy() const
{
    return m_controller.loading() || m_controller.cloudBusy();
}

QString RecordsViewModel::failureText() const
{
    const std::optional<RecordsController::Failure> &failure = m_controller.failure();
    if (!failure)
        return QString();
    switch (*failure) {
    case RecordsController::Failure::load:
        return QStringLiteral("暂时无法读取本机记录，请重试。");
    case RecordsController::Failure::rename:
        return QStringLiteral("记录名称未能保存，请重试。");
    case RecordsController::Failure::remove:
        return QStringLiteral("记录未能删除，请重试。");
    case RecordsController::Failure::course:
        return QStringLiteral("课程选择未能保存，请重新选择。");
    }
    return QString();
}

bool RecordsViewModel::retryEnabled() const
{
    return !m_controller.mutating();
}

QString RecordsViewModel::cloudNotice() const
{
    return m_controller.cloudNotice().value_or(QString());
}

bool RecordsViewModel::cloudRetryEnabled() const
{
    return !m_controller.cloudBusy();
}

QString RecordsViewModel::query() const
{
    return m_controller.query();
}

// Only hands the text on. The reload follows when the controller's signal reaches
// controllerChanged and the query there differs from m_lastQuery.
void RecordsViewModel::setQuery(const QString &query)
{
    m_controller.setQuery(query);
}

// An empty list says nothing while loading is still under way, so the empty state waits for it to
// end.
bool RecordsViewModel::showsEmptyState() const
{
    return m_controller.records().isEmpty() && !m_controller.loading();
}

QString RecordsViewModel::storageDescription() const
{
    return cloudCapacityDescription(m_controller, language()).value_or(QString());
}

QString RecordsViewModel::selectedId() const
{
    return selected() ? UuidText::upper(selected()->id) : QString();
}

// The gate of the detail getters: once it is true, selected() may be dereferenced and lookup() is
// not null. Getters that read the record must test it, or something that implies it, first.
bool RecordsViewModel::hasDetail() const
{
    return selected() && m_controller.lookup();
}

WordLookupController *RecordsViewModel::lookup() const
{
    return m_controller.lookup();
}

QString RecordsViewModel::detailTitle() const
{
    return hasDetail() ? displayTitle(*selected(), language()) : QString();
}

QString RecordsViewModel::detailMeta() const
{
    if (!hasDetail())
        return QString();
    const LessonRecord &record = *selected();
    const InterfaceLanguage shown = language();
    return text(
        shown, QStringLiteral("%@ · %@"),
        {RecordDates::dateTime(record.startedAt, shown), RecordLanguages::of(record, shown)});
}

// Wraps the selected record in a summary so that the detail pane and the list rows follow one
// labelling rule.
QString RecordsViewModel::storageLabel() const
{
    return hasDetail() ? storageLabel(m_controller, LessonRecordSummary::of(*selected()))
                       : QString();
}

bool RecordsViewModel::storageCloud() const
{
    return hasDetail() && m_controller.listedCloudCopy(*selected());
}

bool RecordsViewModel::canUpload() const
{
    return hasDetail() && m_controller.canUploadSelection();
}

// canUpload stands first because it implies a selected record, whose course id is read next.
// Without a directory the course is not checked.
bool RecordsViewModel::uploadButtonEnabled() const
{
    // A course the account's confirmed directory no longer holds must be chosen again first.
    return canUpload() && !(m_courses && m_courses->invalid(selected()->courseId));
}

QString RecordsViewModel::uploadSizeDescription() const
{
    return uploadSizeDescription(selected(), language());
}

QString RecordsViewModel::courseName() const
{
    return hasDetail() ? courseNameOf(*selected()) : QString();
}

// Requires a directory to choose from, whereas courseName also works without one.
// coursePickerEnabled adds the test for an obstacle, and courseNote puts that same obstacle into
// words.
bool RecordsViewModel::showsCoursePicker() const
{
    // Shown, though off, while another change runs: it says why it waits.
    return hasDetail() && m_controller.uploadableSelection() && m_courses;
}

bool RecordsViewModel::coursePickerEnabled() const
{
    return showsCoursePicker() &&
           m_controller.courseObstacle() == RecordsController::Obstacle::none;
}

QString RecordsViewModel::courseNote() const
{
    return showsCoursePicker() ? obstacleText(m_controller.courseObstacle()) : QString();
}

// Empty means either no shown record or a record without a course; chooseCourse reads empty as no
// course in turn.
QString RecordsViewModel::courseId() const
{
    return hasDetail() ? selected()->courseId.value_or(QString()) : QString();
}

QString RecordsViewModel::courseSnapshot() const
{
    return hasDetail() ? selected()->courseNameSnapshot.value_or(QString()) : QString();
}

bool RecordsViewModel::interrupted() const
{
    return hasDetail() && selected()->status == LessonRecordStatus::interrupted;
}

bool RecordsViewModel::hasSegments() const
{
    return hasDetail() && !selected()->segments.isEmpty();
}

// Speaks only for a shown record without segments. The cloud wording appears under exactly the
// conditions that make offersBodyDownload true, so the notice and the offer go together.
QString RecordsViewModel::bodyNotice() const
{
    if (!hasDetail() || hasSegments())
        return QString();
    return storageCloud() ? QStringLiteral("正文在云端，打开后可保存本机并离线阅读。")
                          : QStringLiteral("这堂记录尚无已确认文字。");
}

bool RecordsViewModel::offersBodyDownload() const
{
    return hasDetail() && !hasSegments() && storageCloud();
}

double RecordsViewModel::sourceFontSize() const
{
    return m_preferences.sourceFontSize();
}

double RecordsViewModel::translationFontSize() const
{
    return m_preferences.translationFontSize();
}

bool RecordsViewModel::renameEnabled() const
{
    return hasDetail() && !m_controller.mutating();
}

// Stricter than copying, which needs only segments: an export also waits until no change is
// running.
bool RecordsViewModel::exportEnabled() const
{
    return hasSegments() && !m_controller.mutating();
}

bool RecordsViewModel::showsLookupButton() const
{
    return m_preferences.captionDisplay() != CaptionDisplay::translation;
}

bool RecordsViewModel::cloudMenuEnabled() const
{
    // A menu without an entry would open empty.
    return hasDetail() && !m_controller.cloudBusy() &&
           (offersUpload() || offersDownload() || offersCloudDelete() || offersUploadAsNew());
}

// The first test collects the cases with the neutral text: nothing shown, a cloud operation
// running, or a usable menu. What remains is a menu without entries, explained by whether the user
// is signed in.
QString RecordsViewModel::cloudMenuTooltip() const
{
    if (!hasDetail() || m_controller.cloudBusy() || cloudMenuEnabled())
        return QStringLiteral("云端记录操作");
    if (!m_controller.signedIn())
        return QStringLiteral("登录 Tarvex 账户后可用。");
    return QStringLiteral("这条记录暂无可用的云端操作。");
}

bool RecordsViewModel::offersUpload() const
{
    return canUpload();
}

bool RecordsViewModel::offersDownload() const
{
    return hasDetail() && m_controller.canDownload(*selected());
}

bool RecordsViewModel::offersCloudDelete() const
{
    return hasDetail() && m_controller.canDeleteCloud();
}

// Does not consult canUpload, so this entry can be offered while the ordinary upload is not.
bool RecordsViewModel::offersUploadAsNew() const
{
    if (!hasDetail())
        return false;
    const QString code = m_controller.cloudFailureCode().value_or(QString());
    return storageLabel() == deletedInCloud || code == u"ORIGIN_CONFLICT" ||
           code == u"OPERATION_CONFLICT";
}

bool RecordsViewModel::deleteEnabled() const
{
    return hasDetail() && m_controller.canDeleteSelection();
}

// Gives a reason only when the selected record belongs to the running lesson; if deleteEnabled is
// false for another cause, the plain text stays.
QString RecordsViewModel::deleteTooltip() const
{
    if (hasDetail() && m_session.sessionID() == std::optional(selected()->id))
        return QStringLiteral("课堂结束后可删除记录");
    return QStringLiteral("删除记录");
}

// Returning on equal text stops a field bound both ways from echoing its own value. The signal is
// needed because renameSaveEnabled and alertConfirmEnabled depend on the title.
void RecordsViewModel::setNewTitle(const QString &title)
{
    if (title == m_newTitle)
        return;
    m_newTitle = title;
    emit changed();
}

bool RecordsViewModel::hasRenameConflict() const
{
    return m_controller.renameConflict().has_value();
}

QString RecordsViewModel::renameConflictTitle() const
{
    return m_controller.renameConflict() ? m_controller.renameConflict()->title : QString();
}

bool RecordsViewModel::renameAnswerEnabled() const
{
    return m_controller.canResolveRename();
}

QString RecordsViewModel::renameAnswerNote() const
{
    return obstacleText(m_controller.renameAnswerObstacle());
}

// Compares the selection with the alert's record again instead of relying on controllerChanged
// having closed the alert, as the controller's state may move before its signal arrives. On a
// mismatch the result is unavailable, which blocks the answer and yields no note.
RecordsController::Obstacle RecordsViewModel::alertObstacle() const
{
    using Obstacle = RecordsController::Obstacle;
    if (!selected() || std::optional(selected()->id) != m_alertRecord)
        return Obstacle::unavailable;
    switch (m_alert) {
    case Alert::none:
        return Obstacle::unavailable;
    case Alert::rename:
        return m_controller.renameObstacle();
    case Alert::remove:
        return m_controller.deleteObstacle();
    case Alert::cloudRemove:
        return m_controller.cloudDeleteObstacle();
    }
    return Obstacle::unavailable;
}

// The typed title matters only to a rename. A title that may not be saved turns the button off
// without a note, since alertNote reports obstacles alone.
bool RecordsViewModel::alertConfirmEnabled() const
{
    if (m_alert == Alert::rename && !renameSaveEnabled())
        return false;
    return alertObstacle() == RecordsController::Obstacle::none;
}

QString RecordsViewModel::alertNote() const
{
    return obstacleText(alertObstacle());
}

void RecordsViewModel::appear()
{
    m_controller.refresh();
    m_controller.refreshCloud();
}

// Only the look-up is closed; the selection, an open alert and the export sheet are not touched
// here.
void RecordsViewModel::disappear()
{
    if (lookup())
        lookup()->close();
}

void RecordsViewModel::refreshAll()
{
    m_controller.refresh();
    m_controller.refreshCloud();
}

void RecordsViewModel::retry()
{
    m_controller.retry();
}

void RecordsViewModel::retryCloud()
{
    m_controller.refreshCloud();
}

// Searches the controller's current list, so a record outside it cannot be selected this way. Text
// that is no valid id leaves `wanted` empty, nothing matches, and the selection is cleared.
void RecordsViewModel::select(const QString &id)
{
    const std::optional<QUuid> wanted = UuidText::parse(id);
    for (const LessonRecordSummary &entry : m_controller.records()) {
        if (wanted && entry.record.id == *wanted) {
            m_controller.select(entry);
            return;
        }
    }
    m_controller.select(std::nullopt);
}

void RecordsViewModel::clearQuery()
{
    m_controller.setQuery(QString());
}

// Keeps the record's id and title as they are at this moment, so the question goes on naming the
// record as it was when asked. Whether the action is permitted is checked by the callers; an alert
// already open is replaced.
void RecordsViewModel::openAlert(Alert alert)
{
    if (!hasDetail())
        return;
    m_alert = alert;
    m_alertRecord = selected()->id;
    m_alertTitle = displayTitle(*selected(), language());
    emit changed();
}

// Without an open alert nothing happens, not even a signal. m_newTitle is deliberately not
// cleared, because confirmAlert still reads it after closing.
void RecordsViewModel::closeAlert()
{
    if (m_alert == Alert::none)
        return;
    m_alert = Alert::none;
    m_alertRecord.reset();
    m_alertTitle.clear();
    emit changed();
}

// The field starts with the displayed title, so a record without its own offers the generated one
// for editing. It is set directly, since openAlert sends the signal that covers both changes.
void RecordsViewModel::requestRename()
{
    if (!renameEnabled())
        return;
    m_newTitle = displayTitle(*selected(), language());
    openAlert(Alert::rename);
}

void RecordsViewModel::requestDelete()
{
    if (deleteEnabled())
        openAlert(Alert::remove);
}

void RecordsViewModel::requestCloudDelete()
{
    if (offersCloudDelete())
        openAlert(Alert::cloudRemove);
}

void RecordsViewModel::confirmAlert()
{
    // An answer that would not be carried out now is not taken: the question stays, and says
    // why, until it would be.
    if (!alertConfirmEnabled())
        return;
    // The kind is copied because closeAlert resets it. Closing comes before the operation, so
    // controller signals raised by the operation find no alert open.
    const Alert alert = m_alert;
    closeAlert();
    switch (alert) {
    // Not reached in practice: alertObstacle reports unavailable for no alert, and the check above
    // has then returned.
    case Alert::none:
        break;
    case Alert::rename:
        m_controller.renameSelected(m_newTitle);
        break;
    case Alert::remove:
        m_controller.deleteSelected();
        break;
    case Alert::cloudRemove:
        m_controller.deleteCloudSelected();
        break;
    }
}

void RecordsViewModel::dismissAlert()
{
    closeAlert();
}

// Both answers to a rename conflict go through resolveRename and differ only in the flag, false
// here and true in submitMyName.
void RecordsViewModel::keepCloudName()
{
    m_controller.resolveRename(false);
}

void RecordsViewModel::submitMyName()
{
    m_controller.resolveRename(true);
}

// The segment test also guarantees a selected record, which is dereferenced below.
void RecordsViewModel::copyAll()
{
    if (!hasSegments())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(selected()->plainText());
}

// Closes the look-up and any earlier sheet first, so at most one sheet is held. The sheet receives
// a function for the language instead of a value and can thus follow later changes. That function
// holds a plain pointer to the preferences, which must outlive the sheet.
void RecordsViewModel::requestExport()
{
    if (!exportEnabled())
        return;
    if (lookup())
        lookup()->close();
    closeExport();
    AppPreferences *preferences = &m_preferences;
    m_exportSheet = std::make_unique<RecordExportSheetModel>(
        *selected(), std::make_shared<LocalLessonRecordExporter>(m_exportWorker),
        [preferences] { return preferences->interfaceLanguage(); });
    m_exportSheet->setChooser(m_chooseSaveFile);
    connect(m_exportSheet.get(), &RecordExportSheetModel::closeRequested, this,
            &RecordsViewModel::closeExport);
    emit changed();
}

void RecordsViewModel::closeExport()
{
    if (!m_exportSheet)
        return;
    // The sheet may be the one asking to close, from inside its own handler: let it return first.
    RecordExportSheetModel *sheet = m_exportSheet.release();
    // release has already emptied m_exportSheet, so a nested closeExport returns at once and
    // bindings see no sheet, while the object lives until the event loop deletes it. The
    // disconnect matters as well: a late close request from this sheet would otherwise close a
    // newer one.
    sheet->cancelPreparation();
    disconnect(sheet, nullptr, this, nullptr);
    sheet->deleteLater();
    emit changed();
}

void RecordsViewModel::upload(bool asNew)
{
    m_controller.uploadSelected(asNew);
}

void RecordsViewModel::download()
{
    m_controller.downloadSelected();
}

// Empty text from the screen becomes no value, the controller's form for no course, so an empty id
// is never passed on as a course.
void RecordsViewModel::chooseCourse(const QString &id)
{
    m_controller.chooseCourse(id.isEmpty() ? std::nullopt : std::optional(id));
}

} // namespace tarvex
