#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <QtQml/qqmlregistration.h>

// The rows of the file chooser a remote drives (the platform's file dialog keeps the
// arrows in its own lists): one folder's entries, the way up first, then its folders, then
// (when choosing a file to open) the files its name filters let through, each group by
// name. Hidden entries are left out. Entering a row changes the folder; a file row or a
// typed name gives the chosen file's URL.
class FileChooserModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    // The folder as the user reads it: its local path.
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderChanged)
    // As a file dialog takes them: "JSON (*.json)", "Subtitles (*.srt *.ass *.vtt)", "*".
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    // Saving: only folders are listed; the file is named by `saveTarget`.
    Q_PROPERTY(bool saving READ saving WRITE setSaving NOTIFY savingChanged)
    // Added to a typed name that has no suffix of its own ("json": "backup" → "backup.json").
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, IsFolderRole, IsUpRole, UrlRole };
    Q_ENUM(Role)

    explicit FileChooserModel(QObject *parent = nullptr);

    QUrl folder() const;
    void setFolder(const QUrl &folder);
    QString folderPath() const { return m_folder; }
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    bool saving() const { return m_saving; }
    void setSaving(bool saving);
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Lists the folder again (a file may have come or gone since it was read).
    Q_INVOKABLE void reload();
    // Enters the folder of `row` (the way up included): true then. A file row, or a row
    // out of range, changes nothing and gives false.
    Q_INVOKABLE bool enter(int row);
    // The file of `row`, or an empty URL when the row is no file.
    Q_INVOKABLE QUrl fileAt(int row) const;
    Q_INVOKABLE bool isFile(int row) const { return !fileAt(row).isEmpty(); }
    // Where the keyboard starts in a folder: its first file, else its first row.
    Q_INVOKABLE int firstFileRow() const;
    // The file `name` would be in the shown folder: trimmed, the default suffix added when
    // it has none. Empty for a name that is no plain file name (empty, ".", "..", or
    // holding a path separator or a control character).
    Q_INVOKABLE QUrl saveTarget(const QString &name) const;
    Q_INVOKABLE bool canSaveAs(const QString &name) const { return !saveTarget(name).isEmpty(); }

    // The patterns of a file dialog's filter texts ("JSON (*.json)" → "*.json"); none for
    // a filter that lets everything through.
    static QStringList patternsOf(const QStringList &nameFilters);

signals:
    void folderChanged();
    void nameFiltersChanged();
    void savingChanged();
    void defaultSuffixChanged();
    void countChanged();

private:
    struct Entry {
        QString name;
        QString path;
        bool folder = false;
        bool up = false;
    };

    QString m_folder;
    QStringList m_nameFilters;
    bool m_saving = false;
    QString m_defaultSuffix;
    QVector<Entry> m_entries;
};
