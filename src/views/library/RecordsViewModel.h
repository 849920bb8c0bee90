#pragma once

#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordSummary.h"
#include "lesson/WordLookupController.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordsController.h"
#include "views/library/RecordCaptionRows.h"
#include "views/library/RecordExportSheetModel.h"
#include "views/library/RecordGroupsModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarvex {

class AppPreferences;
class Executor;
class LiveCaptionSource;

// What the records screen shows and which of its controls act, derived from the records
// controller; the screen only lays these out. Fixed texts are given as their keys (the QML looks
// them up with Lang.t so they follow the language at once); texts made from record data (titles,
// dates, list rows) come already in the interface language.
//
// It also holds the screen's own state: the open confirmation and the record it was opened
// for, the rename field, and the export sheet. A confirmation acts only on the record it was
// opened for and closes as soon as that record is no longer the one selected, so a record
// selected meanwhile (a lesson that just ended opens its own) is never renamed or deleted by an
// answer meant for another. Its answer is taken only while the controller would carry it out:
// otherwise (a cloud operation or another change running, an update installing) the
// confirmation stays open, its acting button off, and says why; so does the course picker.
// Operations start the controller's work and never wait for it.
class RecordsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")

    // The header, banners and list pane.
    Q_PROPERTY(tarvex::RecordGroupsModel *groups READ groups CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(QString cloudNotice READ cloudNotice NOTIFY changed)
    Q_PROPERTY(bool cloudRetryEnabled READ cloudRetryEnabled NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY changed)
    Q_PROPERTY(QString storageDescription READ storageDescription NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)

    // The detail pane.
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY changed)
    Q_PROPERTY(tarvex::WordLookupController *lookup READ lookup NOTIFY changed)
    Q_PROPERTY(tarvex::RecordCaptionRows *captionRows READ captionRows CONSTANT)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY changed)
    Q_PROPERTY(QString detailMeta READ detailMeta NOTIFY changed)
    Q_PROPERTY(QString storageLabel READ storageLabel NOTIFY changed)
    Q_PROPERTY(bool storageCloud READ storageCloud NOTIFY changed)
    Q_PROPERTY(bool canUpload READ canUpload NOTIFY changed)
    Q_PROPERTY(bool uploadButtonEnabled READ uploadButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString uploadSizeDescription READ uploadSizeDescription NOTIFY changed)
    Q_PROPERTY(QString courseName READ courseName NOTIFY changed)
    Q_PROPERTY(bool showsCoursePicker READ showsCoursePicker NOTIFY changed)
    // Whether a course chosen now would be assigned; the note is the text key of why not, or
    // empty.
    Q_PROPERTY(bool coursePickerEnabled READ coursePickerEnabled NOTIFY changed)
    Q_PROPERTY(QString courseNote READ courseNote NOTIFY changed)
    Q_PROPERTY(tarvex::CourseDirectoryController *courses READ courses CONSTANT)
    Q_PROPERTY(QString courseId READ courseId NOTIFY changed)
    Q_PROPERTY(QString courseSnapshot READ courseSnapshot NOTIFY changed)
    Q_PROPERTY(bool interrupted READ interrupted NOTIFY changed)
    Q_PROPERTY(bool hasSegments READ hasSegments NOTIFY changed)
    Q_PROPERTY(QString bodyNotice READ bodyNotice NOTIFY changed)
    Q_PROPERTY(bool offersBodyDownload READ offersBodyDownload NOTIFY changed)
    Q_PROPERTY(double sourceFontSize READ sourceFontSize NOTIFY changed)
    Q_PROPERTY(double translationFontSize READ translationFontSize NOTIFY changed)

    // The action bar and the cloud menu.
    Q_PROPERTY(bool renameEnabled READ renameEnabled NOTIFY changed)
    Q_PROPERTY(bool copyEnabled READ copyEnabled NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(bool showsLookupButton READ showsLookupButton NOTIFY changed)
    Q_PROPERTY(bool cloudMenuEnabled READ cloudMenuEnabled NOTIFY changed)
    // The cloud menu's help as a text key: why it is disabled, when it is for want of actions.
    Q_PROPERTY(QString cloudMenuTooltip READ cloudMenuTooltip NOTIFY changed)
    Q_PROPERTY(bool offersUpload READ offersUpload NOTIFY changed)
    Q_PROPERTY(bool offersDownload READ offersDownload NOTIFY changed)
    Q_PROPERTY(bool offersCloudDelete READ offersCloudDelete NOTIFY changed)
    Q_PROPERTY(bool offersUploadAsNew READ offersUploadAsNew NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip NOTIFY changed)

    // The confirmations and the export sheet.
    Q_PROPERTY(Alert alert READ alert NOTIFY changed)
    Q_PROPERTY(QString alertRecordTitle READ alertRecordTitle NOTIFY changed)
    Q_PROPERTY(QString newTitle READ newTitle WRITE setNewTitle NOTIFY changed)
    Q_PROPERTY(bool renameSaveEnabled READ renameSaveEnabled NOTIFY changed)
    // Whether the open confirmation's acting button would carry its answer out now; the note is
    // the text key of why not, or empty.
    Q_PROPERTY(bool alertConfirmEnabled READ alertConfirmEnabled NOTIFY changed)
    Q_PROPERTY(QString alertNote READ alertNote NOTIFY changed)
    Q_PROPERTY(bool renameConflict READ hasRenameConflict NOTIFY changed)
    Q_PROPERTY(QString renameConflictTitle READ renameConflictTitle NOTIFY changed)
    Q_PROPERTY(bool renameAnswerEnabled READ renameAnswerEnabled NOTIFY changed)
    Q_PROPERTY(QString renameAnswerNote READ renameAnswerNote NOTIFY changed)
    Q_PROPERTY(tarvex::RecordExportSheetModel *exportSheet READ exportSheet NOTIFY changed)

public:
    // The confirmation on screen, if any.
    enum class Alert { none, rename, remove, cloudRemove };
    Q_ENUM(Alert)

    // The longest record name, in user-perceived characters.
    static constexpr qsizetype maximumTitleLength = 200;

    // All but `courses` must outlive the model; `exportWorker` runs the export sheets' document
    // work.
    RecordsViewModel(RecordsController &controller, AppPreferences &preferences,
                     LiveCaptionSource &session, CourseDirectoryController *courses,
                     Executor &exportWorker, QObject *parent = nullptr);
    // The save dialog of the export sheets made from now on.
    void setChooseSaveFile(ChooseSaveFile choose) { m_chooseSaveFile = std::move(choose); }
    ~RecordsViewModel() override;

    // The title a record is listed and addressed by: its own, or one made from its start in the
    // conventions of `systemLocale` (the computer's by default).
    static QString displayTitle(const LessonRecord &record, InterfaceLanguage language,
                                const QString &systemLocale = QString());
    // Whether a typed name may be saved: something besides white space, at most 200
    // user-perceived characters as typed.
    Q_INVOKABLE static bool renameAllowed(const QString &title);
    // The text key of a list entry's storage label: whether its text is held here, in the
    // cloud, or both, as the controller's cloud state tells.
    static QString storageLabel(const RecordsController &controller,
                                const LessonRecordSummary &entry);
    // The text key that tells why a change cannot be carried out now; empty for none, and for
    // a change that does not apply at all.
    static QString obstacleText(RecordsController::Obstacle obstacle);
    // Used and allowed cloud storage as file sizes written in `language`, while cloud records
    // are enabled.
    static std::optional<QString> cloudCapacityDescription(const RecordsController &controller,
                                                           InterfaceLanguage language);
    // The size of the record's upload as a file size written in `language`; empty when there is
    // none.
    static QString uploadSizeDescription(const std::optional<LessonRecord> &record,
                                         InterfaceLanguage language);

    RecordGroupsModel *groups() { return &m_groups; }
    bool busy() const;
    QString failureText() const;
    bool retryEnabled() const;
    QString cloudNotice() const;
    bool cloudRetryEnabled() const;
    QString query() const;
    void setQuery(const QString &query);
    bool showsEmptyState() const;
    QString storageDescription() const;
    QString selectedId() const;

    bool hasDetail() const;
    WordLookupController *lookup() const;
    RecordCaptionRows *captionRows() { return &m_captionRows; }
    QString detailTitle() const;
    QString detailMeta() const;
    QString storageLabel() const;
    bool storageCloud() const;
    bool canUpload() const;
    bool uploadButtonEnabled() const;
    QString uploadSizeDescription() const;
    QString courseName() const;
    bool showsCoursePicker() const;
    bool coursePickerEnabled() const;
    QString courseNote() const;
    CourseDirectoryController *courses() const { return m_courses.data(); }
    QString courseId() const;
    QString courseSnapshot() const;
    bool interrupted() const;
    bool hasSegments() const;
    QString bodyNotice() const;
    bool offersBodyDownload() const;
    double sourceFontSize() const;
    double translationFontSize() const;

    bool renameEnabled() const;
    bool copyEnabled() const { return hasSegments(); }
    bool exportEnabled() const;
    bool showsLookupButton() const;
    bool cloudMenuEnabled() const;
    QString cloudMenuTooltip() const;
    bool offersUpload() const;
    bool offersDownload() const;
    bool offersCloudDelete() const;
    bool offersUploadAsNew() const;
    bool deleteEnabled() const;
    QString deleteTooltip() const;

    Alert alert() const { return m_alert; }
    const std::optional<QUuid> &alertRecord() const { return m_alertRecord; }
    QString alertRecordTitle() const { return m_alertTitle; }
    QString newTitle() const { return m_newTitle; }
    void setNewTitle(const QString &title);
    bool renameSaveEnabled() const { return renameAllowed(m_newTitle); }
    bool alertConfirmEnabled() const;
    QString alertNote() const;
    bool hasRenameConflict() const;
    QString renameConflictTitle() const;
    // The conflict's two answers are offered only while one would be carried out; the note is
    // the text key of why they are not, or empty.
    bool renameAnswerEnabled() const;
    QString renameAnswerNote() const;
    RecordExportSheetModel *exportSheet() const { return m_exportSheet.get(); }

    // The screen appeared or went away.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The header's refresh button: the list, then the cloud state.
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void retryCloud();
    // Selects the record with the id (as the list's rows give it); an unknown or empty id clears.
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void clearQuery();

    Q_INVOKABLE void requestRename();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void requestCloudDelete();
    // The open confirmation's acting button: renames or deletes the record it was opened for.
    // While that cannot be carried out, nothing happens and the confirmation stays open.
    Q_INVOKABLE void confirmAlert();
    Q_INVOKABLE void dismissAlert();
    // The rename conflict's answers.
    Q_INVOKABLE void keepCloudName();
    Q_INVOKABLE void submitMyName();

    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void requestExport();
    Q_INVOKABLE void closeExport();
    Q_INVOKABLE void upload(bool asNew);
    Q_INVOKABLE void download();
    // Assigns the course with `id` to the shown record; empty for none.
    Q_INVOKABLE void chooseCourse(const QString &id);

signals:
    void changed();
    // A keyboard look-up chose a word: the caption list brings its row to the middle.
    void scrollToCaption(int row);

private:
    InterfaceLanguage language() const;
    const std::optional<LessonRecord> &selected() const;
    // Follows the controller: the rows, the query, the selection and what hangs on it.
    void controllerChanged();
    void rebuildRows();
    void showCaptions();
    void watchLookup();
    void openAlert(Alert alert);
    void closeAlert();
    // What keeps the open confirmation's answer from being carried out now.
    RecordsController::Obstacle alertObstacle() const;
    QString courseNameOf(const LessonRecord &record) const;

    RecordsController &m_controller;
    AppPreferences &m_preferences;
    LiveCaptionSource &m_session;
    QPointer<CourseDirectoryController> m_courses;
    Executor &m_exportWorker;
    RecordGroupsModel m_groups;
    RecordCaptionRows m_captionRows;
    QString m_lastQuery;
    std::optional<QUuid> m_shownSelection;
    QPointer<WordLookupController> m_watchedLookup;
    QMetaObject::Connection m_lookupConnection;
    Alert m_alert = Alert::none;
    std::optional<QUuid> m_alertRecord;
    QString m_alertTitle;
    QString m_newTitle;
    std::unique_ptr<RecordExportSheetModel> m_exportSheet;
    ChooseSaveFile m_chooseSaveFile;
};

} // namespace tarvex
