#include "app/FileDialogLocaleModel.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

// The columns of QFileSystemModel: name, size, type, date modified.
constexpr int sizeColumn = 1;
constexpr int typeColumn = 2;
constexpr int dateColumn = 3;

// The dialog's detailed list, by the name Qt gives it.
QTreeView *listOf(const QObject &dialog)
{
    return dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
}

// The room the widest of `samples` takes in a cell of `view`: an item's text keeps a margin on
// each side (the style's focus frame margin and one more), and is shortened when it is wider by
// even a fraction of a pixel, so its width is rounded up, never to the nearest pixel.
int cellWidth(const QTreeView &view, const QStringList &samples)
{
    const QFontMetricsF metrics(view.font());
    qreal widest = 0;
    for (const QString &sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return int(std::ceil(widest)) + 2 * margin;
}

// Makes `column` of `view` at least `width` wide.
void widen(QTreeView &view, int column, int width)
{
    QHeaderView &header = *view.header();
    header.resizeSection(column, std::max(header.sectionSize(column), width));
}

// `text` with each of its digits the widest the font of `view` has: at least as wide as every
// text of its form (a font's digits need not be equally wide).
QString withWidestDigits(QString text, const QTreeView &view)
{
    const QFontMetricsF metrics(view.font());
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    }
    for (QChar &character : text) {
        if (character >= u'0' && character <= u'9')
            character = widestDigit;
    }
    return text;
}

// Texts at least as wide as every size the list can show: in each unit the default locale
// writes (bytes, KiB, MiB and so on, up to the largest size a file can have), its longest number.
QStringList widestSizes(const QTreeView &view)
{
    const QLocale locale;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    QStringList sizes;
    for (qint64 unit = 1; unit <= largest / 1024; unit *= 1024)
        sizes.append(withWidestDigits(locale.formattedDataSize(unit * 1024 - 1), view));
    sizes.append(withWidestDigits(locale.formattedDataSize(largest), view));
    return sizes;
}

// Texts at least as wide as every date the list can show: the short format of the default
// locale for a day with a two-digit month and day, in the morning and in the afternoon.
QStringList widestDates(const QTreeView &view)
{
    const QLocale locale;
    QStringList dates;
    for (const QTime time : {QTime(10, 58), QTime(22, 58)}) {
        dates.append(withWidestDigits(
            locale.toString(QDateTime(QDate(2000, 12, 28), time), QLocale::ShortFormat), view));
    }
    return dates;
}

} // namespace

void FileDialogLocaleModel::install(QFileDialog &dialog)
{
    auto *model = new FileDialogLocaleModel(&dialog);
    dialog.setProxyModel(model);
    QTreeView *view = listOf(dialog);
    if (!view)
        return;
    widen(*view, sizeColumn, cellWidth(*view, widestSizes(*view)));
    widen(*view, dateColumn, cellWidth(*view, widestDates(*view)));
    // The type of the files the dialog saves, as the list names it.
    if (!dialog.defaultSuffix().isEmpty()) {
        const QMimeType saved = QMimeDatabase().mimeTypeForFile(
            QStringLiteral("file.") + dialog.defaultSuffix(), QMimeDatabase::MatchExtension);
        widen(*view, typeColumn, cellWidth(*view, {saved.comment()}));
    }
    dialog.installEventFilter(model);
}

bool FileDialogLocaleModel::eventFilter(QObject *watched, QEvent *event)
{
    // Shown, the dialog is laid out but not yet on the screen: it grows to show every column of
    // its list, room for a vertical scroll bar included, rather than hide the dates behind a
    // horizontal one; never wider than the screen.
    auto *dialog = qobject_cast<QWidget *>(watched);
    QTreeView *view = dialog && event->type() == QEvent::Show ? listOf(*dialog) : nullptr;
    if (!view)
        return false;
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int overflow = view->header()->length() + scrollBar - view->contentsRect().width();
    const int room = dialog->screen()->availableGeometry().width();
    if (overflow > 0 && dialog->width() < room)
        dialog->resize(std::min(dialog->width() + overflow, room), dialog->height());
    return false;
}

QVariant FileDialogLocaleModel::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
    case sizeColumn:
        // A folder has no size of its own to show, as in the model underneath.
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    case dateColumn:
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

} // namespace tarvex
