#pragma once

#include "library/CourseDirectoryController.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace tarvex {

// What the course picker shows for a selection over the account's course directory: the menu's
// entries (uncategorised, the listed courses, and the chosen course when the directory does not
// list it, so that the choice stays visible until the user picks another), which entry is
// chosen, and the notices about the directory. It holds no choice of its own: the picker's owner
// keeps the selection and sets it here.
class CourseMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(tarvex::CourseDirectoryController *directory READ directory WRITE setDirectory NOTIFY
                   changed)
    // The chosen course's identifier; empty for uncategorised.
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY changed)
    // The course name kept with the item being edited; empty when there is none.
    Q_PROPERTY(QString snapshot READ snapshotText WRITE setSnapshotText NOTIFY changed)

    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(QStringList notices READ notices NOTIFY changed)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)
    // Why the refresh is not offered, as a text key; empty when it is, or while one runs.
    Q_PROPERTY(QString refreshHelp READ refreshHelp NOTIFY changed)

public:
    explicit CourseMenu(QObject *parent = nullptr);

    CourseDirectoryController *directory() const { return m_directory; }
    void setDirectory(CourseDirectoryController *directory);
    const std::optional<QString> &selection() const { return m_selection; }
    void setSelection(std::optional<QString> selection);
    const std::optional<QString> &snapshot() const { return m_snapshot; }
    void setSnapshot(std::optional<QString> snapshot);

    // One map per entry, in menu order: id (empty for uncategorised), title, and key (whether
    // the title is a text key to look up rather than a course's own name).
    QVariantList entries() const;
    int currentIndex() const;
    // Text keys, in the order they show.
    QStringList notices() const;
    bool refreshEnabled() const;
    QString refreshHelp() const;

    // The identifier the entry at `index` stands for; empty for uncategorised.
    Q_INVOKABLE QString idAt(int index) const;
    Q_INVOKABLE void refresh();
    // The course-management page in the interface language, which becomes the account's
    // language for the page; an empty address without a directory.
    Q_INVOKABLE QUrl managementPage(bool chinese);

signals:
    void changed();

private:
    struct Entry
    {
        std::optional<QString> id;
        QString title;
        bool key = false;
    };
    QList<Entry> entryList() const;

    QString selectionText() const { return m_selection.value_or(QString()); }
    void setSelectionText(const QString &value);
    QString snapshotText() const { return m_snapshot.value_or(QString()); }
    void setSnapshotText(const QString &value);

    QPointer<CourseDirectoryController> m_directory;
    QMetaObject::Connection m_directoryConnection;
    std::optional<QString> m_selection;
    std::optional<QString> m_snapshot;
};

} // namespace tarvex
