/*
 * Works out the course picker's contents on demand from the directory, the selection and the
 * snapshot name. No derived value is cached: entries, current index and notices are recomputed at
 * each read, and the single changed signal tells bindings to read again. Positions come from
 * entryList() throughout, so an index stays meaningful only while those inputs stay the same.
 */
#include "controls/CourseMenu.h"

#include "library/CourseDirectoryController.h"

namespace tarvex {

namespace {

// The text properties have no unset value, so empty text stands for it. Mapping it to nullopt lets
// the setters' comparisons and currentIndex() treat uncategorised as one value.
std::optional<QString> presentOrNone(const QString &value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

CourseMenu::CourseMenu(QObject *parent) : QObject(parent) { }

void CourseMenu::setDirectory(CourseDirectoryController *directory)
{
    if (m_directory == directory)
        return;
    // Without this the previous directory would go on triggering changed. On the first call the
    // connection is still a default one, and disconnecting that does nothing.
    disconnect(m_directoryConnection);
    m_directory = directory;
    if (directory)
        m_directoryConnection =
            connect(directory, &CourseDirectoryController::changed, this, &CourseMenu::changed);
    emit changed();
}

void CourseMenu::setSelection(std::optional<QString> selection)
{
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    emit changed();
}

void CourseMenu::setSelectionText(const QString &value)
{
    setSelection(presentOrNone(value));
}

void CourseMenu::setSnapshot(std::optional<QString> snapshot)
{
    if (m_snapshot == snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit changed();
}

void CourseMenu::setSnapshotText(const QString &value)
{
    setSnapshot(presentOrNone(value));
}

// Uncategorised is always at index 0, then the courses in directory order, then a selection the
// directory does not list. With courses c1 and c2 and selection c9, the result has four entries
// and c9 is at index 3.
QList<CourseMenu::Entry> CourseMenu::entryList() const
{
    QList<Entry> entries{{std::nullopt, QStringLiteral("未分类"), true}};
    bool listed = false;
    if (m_directory && m_directory->directory()) {
        for (const AccountCourse &course : m_directory->directory()->courses) {
            entries.append({course.id, course.name, false});
            listed = listed || (m_selection && course.id == *m_selection);
        }
    }
    // Also reached while no directory is loaded, when the menu is just uncategorised and the
    // chosen course. A snapshot is a course's own name, hence key false; the fallback title is a
    // text key.
    if (m_selection && !listed) {
        if (m_snapshot)
            entries.append({m_selection, *m_snapshot, false});
        else
            entries.append({m_selection, QStringLiteral("原课程 · 请重新选择"), true});
    }
    return entries;
}

QVariantList CourseMenu::entries() const
{
    QVariantList list;
    for (const Entry &entry : entryList())
        list.append(QVariantMap{{QStringLiteral("id"), entry.id.value_or(QString())},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("key"), entry.key}});
    return list;
}

// Optionals are compared, so an unset selection matches the first entry, whose id is nullopt. An
// unlisted selection was appended by entryList() and is found there.
int CourseMenu::currentIndex() const
{
    const QList<Entry> entries = entryList();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (entries[index].id == m_selection)
            return int(index);
    }
    return 0;
}

QStringList CourseMenu::notices() const
{
    QStringList notices;
    const bool loaded = m_directory && m_directory->directory();
    if (!loaded)
        notices.append(QStringLiteral("课程目录暂不可用"));
    else if (m_directory->offline())
        notices.append(QStringLiteral("正在使用缓存课程目录"));
    // Independent of the notices above, which exclude each other, so up to three can show
    // together.
    if (m_directory && m_directory->invalid(m_selection))
        notices.append(QStringLiteral("原课程已失效，请重新选择课程或未分类。"));
    if (m_directory && m_directory->notice())
        notices.append(*m_directory->notice());
    return notices;
}

bool CourseMenu::refreshEnabled() const
{
    return m_directory && m_directory->canRefresh();
}

QString CourseMenu::refreshHelp() const
{
    // The null test has to come first, because busy() is called through the pointer.
    if (!m_directory || refreshEnabled() || m_directory->busy())
        return QString();
    return QStringLiteral("登录 Tarvex 账户后可用。");
}

// An index out of range, such as -1, gives the same empty text as uncategorised, so callers cannot
// tell the two apart.
QString CourseMenu::idAt(int index) const
{
    const QList<Entry> entries = entryList();
    if (index < 0 || index >= entries.size())
        return QString();
    return entries[index].id.value_or(QString());
}

void CourseMenu::refresh()
{
    if (m_directory)
        m_directory->refresh();
}

QUrl CourseMenu::managementPage(bool chinese)
{
    if (!m_directory)
        return QUrl();
    // Set before the address is read, so that the address is requested with the new language
    // already in place.
    m_directory->setAccountLanguage(chinese ? QStringLiteral("zh") : QStringLiteral("en"));
    return m_directory->managementURL();
}

} // namespace tarvex
