/*
 * Drives the export sheet's model from its first options to a saved file, a refusal, a
 * cancellation or an error, without showing a window. Calling prepare() only starts the work;
 * draining the main executor's queue carries it on, so a check before the drain sees the sheet
 * busy and one after it sees the outcome. Most cases go through Sheet and the real exporter and
 * compare bytes, file names and messages. Late results and scripted errors come from HeldExporter
 * instead, which has to be told what to do before prepare() is called. The label tests need no
 * sheet, since labels() is a static function of a record and a language.
 */
#include "records/RecordTestSupport.h"
#include "support/DrainMainExecutor.h"
#include "support/ScriptedOperation.h"

#include "records/LessonRecordSerializer.h"
#include "records/LocalLessonRecordExporter.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "views/library/RecordExportSheetModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace tarvex;

// The test data tables carry these types as columns, and QTest stores and fetches columns through
// Qt's meta-type system.
Q_DECLARE_METATYPE(LessonExportFormat)
Q_DECLARE_METATYPE(LessonExportContent)
Q_DECLARE_METATYPE(InterfaceLanguage)

namespace {

// A finished half-hour lesson with the given captions; an empty list gives a record with nothing
// to export.
LessonRecord record(const QString &title, QList<CaptionSegment> segments)
{
    LessonRecord value = lessonRecord(title, QStringLiteral("u1"));
    value.status = LessonRecordStatus::completed;
    value.duration = 1800;
    // Counted from the start, so that the end and the duration of 1800 seconds agree.
    value.endedAt = value.startedAt.addingSeconds(1800);
    value.segments = std::move(segments);
    return value;
}

// Both segments have an original and a translation, so whichever content a test chooses finds
// text.
LessonRecord bilingual(const QString &title = QStringLiteral("Forces and motion"))
{
    return record(title, {confirmedSegment("a", 0, "Force changes motion.", "力改变运动。"),
                          confirmedSegment("b", 1, "Mass resists it.", "质量抵抗它。")});
}

// An exporter that answers when the test says so and ignores its caller's cancellation, or
// fails with the error it is given.
class HeldExporter final : public LessonRecordExporting
{
public:
    // The record and the options are taken by value: the coroutine keeps its own copies while it
    // is suspended, and reads them after it resumes.
    Task<ExportedLessonRecord> exportRecord(LessonRecord record, LessonExportOptions options,
                                            LessonExportLabels) override
    {
        // Suspends here while the operation is held. A scripted error is thrown from here, and
        // then no result is made.
        co_await operation.call();
        co_return ExportedLessonRecord{"late", LessonRecordSerializer::suggestedFilename(record),
                                       options.format};
    }

    // Public, so that a test can hold it, answer it or make it fail.
    ScriptedOperation operation;
};

// The sheet with the real exporter, whose document work runs on the main executor so that
// draining the queue finishes it.
struct Sheet
{
    // The language is handed over as a function, because the model asks for it instead of storing
    // a value.
    explicit Sheet(LessonRecord value, InterfaceLanguage language = InterfaceLanguage::english)
        : model(std::move(value), std::make_shared<LocalLessonRecordExporter>(mainExecutor()),
                [language] { return language; })
    { }

    // Must stay declared before the spy: members are initialised in order, and the spy connects to
    // this object.
    RecordExportSheetModel model;
    QSignalSpy closed{&model, &RecordExportSheetModel::closeRequested};
};

} // namespace

// The export sheet's states against the real exporter writing into a temporary folder, and its
// rules for late results.
class RecordExportSheetTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the first test, so no label is made in the computer's own time zone; labels()
    // expects the identifier to be UTC.
    void initTestCase() { qputenv("TZ", "UTC"); }
    void exportsAndSaves_data();
    void exportsAndSaves();
    void chosenContentWithoutText();
    void recordWithoutSegments();
    void cancelledSaveDialogThenAgain();
    void failedSave();
    void abandonedPreparationChangesNothing();
    void preparationFailures_data();
    void preparationFailures();
    void labels_data();
    void labels();
};

// "begins" tells the formats apart by content: the bare title, the title as a Markdown heading,
// and the signature that opens a PDF file. "extension" includes its dot.
void RecordExportSheetTest::exportsAndSaves_data()
{
    QTest::addColumn<LessonExportFormat>("format");
    QTest::addColumn<LessonExportContent>("content");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("text, bilingual") << LessonExportFormat::text << LessonExportContent::bilingual
                                     << true << ".txt" << QByteArray("Forces and motion");
    QTest::newRow("markdown, source") << LessonExportFormat::markdown << LessonExportContent::source
                                      << false << ".md" << QByteArray("# Forces and motion");
    QTest::newRow("pdf, translation") << LessonExportFormat::pdf << LessonExportContent::translation
                                      << true << ".pdf" << QByteArray("%PDF");
}

// Follows one export through its states: editing, preparing, choosing a place, saved. The row's
// options are set before prepare(), because the form is off from then until the save dialog has
// been answered.
void RecordExportSheetTest::exportsAndSaves()
{
    QFETCH(LessonExportFormat, format);
    QFETCH(LessonExportContent, content);
    QFETCH(bool, timestamps);
    QFETCH(QString, extension);
    QFETCH(QByteArray, begins);
    Sheet sheet(bilingual());
    RecordExportSheetModel &model = sheet.model;
    // The sheet opens on text, both languages, with timestamps.
    QCOMPARE(model.options(),
             (LessonExportOptions{LessonExportFormat::text, LessonExportContent::bilingual, true}));
    model.setFormat(int(format));
    model.setContent(int(content));
    model.setIncludesTimestamps(timestamps);

    model.prepare();
    // Checked before the queue is drained, while the result cannot have arrived: prepare() itself
    // turns the form off and refuses a second start.
    QVERIFY(model.preparing());
    QVERIFY(!model.formEnabled());
    QVERIFY(!model.canPrepare());
    drainMainExecutor();
    QVERIFY(!model.preparing());
    QVERIFY(model.savePresented());
    // The result is ready, but the form stays off while the save dialog is up, so the options
    // cannot drift from the prepared document.
    QVERIFY(!model.formEnabled());
    QVERIFY(model.preparedExport());
    QCOMPARE(model.preparedExport()->format, format);
    // The name the writers made, with the extension of its type.
    QCOMPARE(model.suggestedFileName(),
             LessonRecordSerializer::suggestedFilename(model.record()) + extension);
    // The suffix has no dot: ".txt" gives "txt", while the name filter has to contain "*.txt".
    QCOMPARE(model.defaultSuffix(), extension.mid(1));
    QVERIFY(model.nameFilters().first().contains("*" + extension));

    // Deletes the folder when the test ends, so the saved file is read back before that.
    QTemporaryDir folder;
    const QString path = folder.filePath(model.suggestedFileName());
    model.saveTo(QUrl::fromLocalFile(path));
    // Exactly one request to close: a successful save ends the sheet.
    QCOMPARE(sheet.closed.count(), 1);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, model.preparedExport()->data);
    // On failure the first 40 bytes are printed, which shows what was written instead.
    QVERIFY2(bytes.startsWith(begins), bytes.left(40).constData());
}

void RecordExportSheetTest::chosenContentWithoutText()
{
    // The original is empty and the translation is not, so the same record fails for one choice of
    // content and succeeds for the other.
    Sheet sheet(record("Only translated", {confirmedSegment("a", 0, QString(), "只有译文")}));
    RecordExportSheetModel &model = sheet.model;
    model.setContent(int(LessonExportContent::source));
    model.prepare();
    drainMainExecutor();
    QCOMPARE(model.failureText(), QStringLiteral("所选内容暂无已确认文字，请选择其他内容。"));
    QVERIFY(!model.savePresented());
    // A refusal leaves the form usable, so that another content can be chosen in the same sheet.
    QVERIFY(model.formEnabled());

    model.setContent(int(LessonExportContent::translation));
    model.prepare();
    // Read before the drain: starting again clears the old message at once, not when the new
    // result arrives.
    QCOMPARE(model.failureText(), QString());
    drainMainExecutor();
    QVERIFY(model.savePresented());
}

void RecordExportSheetTest::recordWithoutSegments()
{
    Sheet sheet(record(QString(), {}));
    // With no segments there is nothing to prepare, and calling prepare() anyway has no effect. No
    // drain is needed, because preparing() would turn true inside the call.
    QVERIFY(!sheet.model.canPrepare());
    sheet.model.prepare();
    QVERIFY(!sheet.model.preparing());
    // An untitled record is named as a lesson record.
    QCOMPARE(sheet.model.recordTitle(), QStringLiteral("Lesson Record"));
    Sheet chinese(record(QString(), {}), InterfaceLanguage::simplifiedChinese);
    QCOMPARE(chinese.model.recordTitle(), QStringLiteral("课堂记录"));
}

// Cancelling the save dialog keeps the sheet open; the next attempt prepares again with the
// choices made since.
void RecordExportSheetTest::cancelledSaveDialogThenAgain()
{
    Sheet sheet(bilingual());
    RecordExportSheetModel &model = sheet.model;
    model.prepare();
    drainMainExecutor();
    // Stands for the user dismissing the file dialog. It is kept apart from a failure: the
    // cancelled flag is set and no message appears.
    model.saveCancelled();
    QVERIFY(model.cancelled());
    QCOMPARE(model.failureText(), QString());
    QVERIFY(!model.savePresented());
    QVERIFY(model.canPrepare());
    QCOMPARE(sheet.closed.count(), 0);

    model.setFormat(int(LessonExportFormat::markdown));
    model.prepare();
    // The flag is dropped as soon as the new attempt starts, before its result is there.
    QVERIFY(!model.cancelled());
    drainMainExecutor();
    // The first attempt used the text format, so a Markdown name and result show that the document
    // was made anew and not kept from before.
    QVERIFY(model.suggestedFileName().endsWith(".md"));
    QCOMPARE(model.preparedExport()->format, LessonExportFormat::markdown);
}

void RecordExportSheetTest::failedSave()
{
    Sheet sheet(bilingual());
    RecordExportSheetModel &model = sheet.model;
    model.prepare();
    drainMainExecutor();
    QTemporaryDir folder;
    // The temporary folder exists but "missing/folder" inside it does not, so the file cannot be
    // opened for writing.
    model.saveTo(QUrl::fromLocalFile(folder.filePath("missing/folder/lesson.txt")));
    QCOMPARE(model.failureText(), QStringLiteral("文件未能保存，请检查保存位置并重试。"));
    QVERIFY(!model.cancelled());
    QVERIFY(!model.savePresented());
    // The sheet stays open and ready, so the user can try another place.
    QVERIFY(model.canPrepare());
    QCOMPARE(sheet.closed.count(), 0);
}

// The cancel button closes the sheet at once; a result that still arrives changes nothing.
void RecordExportSheetTest::abandonedPreparationChangesNothing()
{
    auto exporter = std::make_shared<HeldExporter>();
    // Held before prepare(), or the first drain would already finish the export.
    exporter->operation.hold();
    RecordExportSheetModel model(bilingual(), exporter, [] { return InterfaceLanguage::english; });
    QSignalSpy closed(&model, &RecordExportSheetModel::closeRequested);
    model.prepare();
    drainMainExecutor();
    // The drain ran the work up to the exporter, which now waits; cancelling before this point
    // would not test a late result.
    QCOMPARE(exporter->operation.waiting(), 1);
    model.cancel();
    QCOMPARE(closed.count(), 1);
    // Answers a call that is still waiting although the sheet was cancelled, so a complete result
    // does come back to the model.
    QVERIFY(exporter->operation.answer());
    drainMainExecutor();
    QVERIFY(!model.savePresented());
    QVERIFY(!model.preparedExport());
    QCOMPARE(model.failureText(), QString());
}

// "kind" selects the error thrown: 0 is the exporter's own failure, 1 a foreign exception, 2 a
// cancellation. The first two give the same message; the third gives none and sets the cancelled
// flag.
void RecordExportSheetTest::preparationFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("export failure") << 0 << "暂时无法生成导出文件，请重试。" << false;
    QTest::newRow("other error") << 1 << "暂时无法生成导出文件，请重试。" << false;
    QTest::newRow("cancellation") << 2 << "" << true;
}

void RecordExportSheetTest::preparationFailures()
{
    QFETCH(int, kind);
    auto exporter = std::make_shared<HeldExporter>();
    // Scripted before prepare() and not held, so a single drain brings the error to the model.
    if (kind == 0)
        exporter->operation.failNext(LessonExportFailure(LessonExportFailure::preparation));
    else if (kind == 1)
        exporter->operation.failNext(std::runtime_error("disk on fire"));
    else
        exporter->operation.failNext(CancellationError());
    RecordExportSheetModel model(bilingual(), exporter, [] { return InterfaceLanguage::english; });
    model.prepare();
    drainMainExecutor();
    QVERIFY(!model.preparing());
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(model.failureText(), "failure");
    QTEST(model.cancelled(), "cancelled");
    QVERIFY(model.canPrepare());
}

void RecordExportSheetTest::labels_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("cloudLanguages");
    QTest::newRow("en") << InterfaceLanguage::english << "en"
                        << "Lesson time"
                        << "Lesson Record"
                        << "English → Simplified Chinese";
    QTest::newRow("zh") << InterfaceLanguage::simplifiedChinese << "zh-Hans"
                        << "上课时间"
                        << "课堂记录"
                        << "英语 → 简体中文";
}

void RecordExportSheetTest::labels()
{
    QFETCH(InterfaceLanguage, language);
    LessonRecord value = bilingual();
    LessonExportLabels labels = RecordExportSheetModel::labels(value, language);
    QTEST(labels.localeIdentifier, "locale");
    QTEST(labels.fallbackTitle, "fallback");
    QTEST(labels.date, "date");
    // The Chinese text is the key handed to localized(), which gives the wording for the row's
    // language.
    QCOMPARE(labels.duration, localized(language, QStringLiteral("课堂时长")));
    QCOMPARE(labels.languages, value.configuration.languageDescription(language));
    QCOMPARE(labels.timeZoneIdentifier, QStringLiteral("UTC"));
    // The codes of a record read from the cloud are named; what they do not name stays as it is.
    value.cloudLanguageDescription = QStringLiteral("en → zh-Hans");
    // Once set, the cloud description takes the place of the languages from the configuration: "en
    // → zh-Hans" becomes "English → Simplified Chinese" or "英语 → 简体中文".
    QTEST(RecordExportSheetModel::labels(value, language).languages, "cloudLanguages");
    // These are names already, not codes, so they come out unchanged in both languages.
    value.cloudLanguageDescription = QStringLiteral("English → 简体中文");
    QCOMPARE(RecordExportSheetModel::labels(value, language).languages,
             QStringLiteral("English → 简体中文"));
}

// The test class with Q_OBJECT is defined in this source file, so its moc output has to be
// included after it.
QTEST_MAIN(RecordExportSheetTest)
#include "tst_record_export_sheet.moc"
