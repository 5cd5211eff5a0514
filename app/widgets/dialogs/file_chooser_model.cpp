/*
 * Lists one folder at a time and turns rows or typed names into file URLs. Changing the folder,
 * the name filters or the saving mode reads the folder again through reload(), before the matching
 * change signal goes out, so handlers already see the new rows. Paths are held as absolute local
 * paths and become URLs only when handed out.
 */
#include "widgets/dialogs/file_chooser_model.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// The folder a URL names, or the nearest one above it that exists: a chooser never opens
// on nothing. The home folder when none of them does.
QString existingFolderOf(const QUrl &url)
{
    // A URL without the file scheme is taken as text, so a plain path works too.
    QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (path.isEmpty())
        return QDir::homePath();
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(path).isDir()) {
        const QString above = QFileInfo(path).absolutePath();
        // At the root the parent is the path itself, which would otherwise loop forever, for
        // instance on a drive that is not there.
        if (above == path)
            return QDir::homePath();
        path = above;
    }
    return path;
}
} // namespace

FileChooserModel::FileChooserModel(QObject *parent) : QAbstractListModel(parent) {}

QUrl FileChooserModel::folder() const { return m_folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_folder); }

void FileChooserModel::setFolder(const QUrl &folder)
{
    // Resolved before the comparison, so a missing subfolder of the shown folder leads back to it
    // and nothing is reloaded.
    const QString path = existingFolderOf(folder);
    if (path == m_folder)
        return;
    m_folder = path;
    reload();
    emit folderChanged();
}

void FileChooserModel::setNameFilters(const QStringList &filters)
{
    if (m_nameFilters == filters)
        return;
    m_nameFilters = filters;
    reload();
    emit nameFiltersChanged();
}

void FileChooserModel::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    reload();
    emit savingChanged();
}

void FileChooserModel::setDefaultSuffix(const QString &suffix)
{
    if (m_defaultSuffix == suffix)
        return;
    // No reload is needed, since the suffix matters only to saveTarget().
    m_defaultSuffix = suffix;
    emit defaultSuffixChanged();
}

QStringList FileChooserModel::patternsOf(const QStringList &nameFilters)
{
    static const QRegularExpression inParentheses(u"\\(([^)]*)\\)"_s);
    QStringList patterns;
    for (const QString &filter : nameFilters) {
        const QRegularExpressionMatch match = inParentheses.match(filter);
        // A filter without parentheses is itself read as the list of patterns, so "*.srt *.ass"
        // gives two.
        const QString list = match.hasMatch() ? match.captured(1) : filter;
        const QStringList some = list.split(u' ', Qt::SkipEmptyParts);
        // One filter that lets everything through empties the whole result, even after patterns
        // were collected: "JSON (*.json)" followed by "All (*)" returns an empty list, which QDir
        // takes as no name filter.
        if (some.isEmpty() || some.contains(u"*"_s) || some.contains(u"*.*"_s))
            return {};
        patterns += some;
    }
    return patterns;
}

void FileChooserModel::reload()
{
    const int before = int(m_entries.size());
    beginResetModel();
    m_entries.clear();
    if (!m_folder.isEmpty()) {
        QDir dir(m_folder);
        // At the root cdUp() fails and no way-up row is added. On success dir is the parent; a
        // root parent has no name, so its path is shown instead, as "/" is for /home.
        if (dir.cdUp())
            m_entries.append({dir.dirName().isEmpty() ? dir.absolutePath() : dir.dirName(), dir.absolutePath(), true, true});
        // Folders are listed whatever the filters say (AllDirs); files only when opening.
        QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Readable;
        if (!m_saving)
            filters |= QDir::Files;
        // A fresh QDir is used because dir was moved to the parent above.
        const QFileInfoList entries = QDir(m_folder).entryInfoList(
            patternsOf(m_nameFilters), filters, QDir::Name | QDir::IgnoreCase | QDir::DirsFirst | QDir::LocaleAware);
        for (const QFileInfo &info : entries)
            m_entries.append({info.fileName(), info.absoluteFilePath(), info.isDir(), false});
    }
    endResetModel();
    if (before != m_entries.size())
        emit countChanged();
}

int FileChooserModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant FileChooserModel::data(const QModelIndex &index, int role) const
{
    // Also rejects a row beyond the list, so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return entry.name;
    case IsFolderRole:
        return entry.folder;
    case IsUpRole:
        return entry.up;
    case UrlRole:
        return QUrl::fromLocalFile(entry.path);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileChooserModel::roleNames() const
{
    return {{NameRole, "name"}, {IsFolderRole, "isFolder"}, {IsUpRole, "isUp"}, {UrlRole, "url"}};
}

bool FileChooserModel::enter(int row)
{
    if (row < 0 || row >= m_entries.size() || !m_entries.at(row).folder)
        return false;
    // The URL is built before the call, because setFolder() reloads and clears the entries that
    // the path comes from.
    setFolder(QUrl::fromLocalFile(m_entries.at(row).path));
    return true;
}

QUrl FileChooserModel::fileAt(int row) const
{
    if (row < 0 || row >= m_entries.size() || m_entries.at(row).folder)
        return {};
    return QUrl::fromLocalFile(m_entries.at(row).path);
}

int FileChooserModel::firstFileRow() const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (!m_entries.at(row).folder)
            return row;
    }
    // An empty list gives 0 as well, a row that enter() and fileAt() both turn down.
    return 0;
}

QUrl FileChooserModel::saveTarget(const QString &name) const
{
    QString file = name.trimmed();
    if (m_folder.isEmpty() || file.isEmpty() || file == u"."_s || file == u".."_s)
        return {};
    for (const QChar c : file) {
        // Both separators are refused on every platform, even where a backslash could be part of a
        // name.
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return {};
    }
    // Whatever follows the last dot counts as a suffix: with "json" as default, "notes.txt" stays
    // as it is, and so does "my.backup".
    if (!m_defaultSuffix.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += u'.' + m_defaultSuffix;
    return QUrl::fromLocalFile(QDir(m_folder).filePath(file));
}
