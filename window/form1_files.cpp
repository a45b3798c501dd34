// Form1's IFS files: the files it opens, from its command line or dropped on it, and their entries
// in the list after the presets.

#include "form1.h"

#include "combobox.h"
#include "formdescription.h"
#include "presetcatalogue.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include <cstdio>
#include <map>

namespace FD = FormDescription;

namespace {

// A line of the window's own to standard error, in the form the tools of the system use.
void tellStandardError(const QString &line)
{
    std::fprintf(stderr, "zarnik1: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Where a file name of the user's is shown: as it was given.
QString quoted(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

} // namespace

int Form1::openFiles(const QStringList &paths)
{
    QStringList problems;
    int first = -1;
    const std::size_t before = m_entries.size();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty() && m_openFiles.contains(canonical)) {
            if (first < 0)
                for (std::size_t k = 0; k < m_entries.size(); ++k)
                    if (QFileInfo(m_entries[k].absolutePath).canonicalFilePath() == canonical) {
                        first = PresetCount + int(k);
                        break;
                    }
            continue;
        }
        const std::string name = QFile::encodeName(path).toStdString();
        std::vector<IfsEntry> entries;
        try {
            // Reading a FIFO or a terminal waits for a writer, and the window would hang until one
            // came: only regular files are read (directories and missing files get the reader's
            // own messages).
            struct stat status;
            if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
                throw IfsError(name + ": not a regular file");
            entries = readIfsFile(name);
        } catch (const IfsError &error) {
            problems << QStringLiteral("Файл %1 не открыт: %2").arg(quoted(path), QString::fromUtf8(error.what()));
            continue;
        }
        m_openFiles << canonical;
        std::vector<std::optional<std::size_t>> numbers(entries.size());
        for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
            for (std::size_t index : same)
                numbers[index] = index + 1;
        bool drawable = false;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].threeD)
                continue;
            std::vector<std::string> warnings;
            IfsMaps maps;
            try {
                maps = ifsMaps(entries[k], name, warnings);
            } catch (const IfsError &error) {
                problems << QStringLiteral("Фрактал %1 из файла %2 не открыт: %3")
                                .arg(quoted(QString::fromStdString(entries[k].name)), quoted(path),
                                     QString::fromUtf8(error.what()));
                continue;
            }
            for (const std::string &warning : warnings)
                tellStandardError(QString::fromStdString(warning));
            drawable = true;
            m_entries.push_back({path, info.absoluteFilePath(), k + 1, entries[k], numbers[k], std::move(maps)});
        }
        if (!drawable)
            problems << QStringLiteral("В файле %1 нет фракталов, которые можно нарисовать").arg(quoted(path));
    }
    updateEntryTexts();
    if (m_entries.size() > before && first < 0)
        first = PresetCount + int(before);
    if (!problems.isEmpty()) {
        for (const QString &line : problems)
            tellStandardError(line);
        m_messageBox(problems.join(u'\n'));
    }
    return first;
}

void Form1::updateEntryTexts()
{
    // Each entry shows its name, with its file's name in brackets where that name is also another
    // entry's or a preset's, and its number in the file as well where that is still not enough:
    // the list finds the chosen entry by its text, so no two texts may be the same.
    std::map<std::string, int> names;
    for (const char *preset : FD::Combo1Entries)
        ++names[preset];
    for (const ListedEntry &listed : m_entries)
        ++names[listed.entry.name];
    std::vector<QString> texts;
    std::map<QString, int> bracketed;
    for (const ListedEntry &listed : m_entries) {
        const QString name = QString::fromStdString(listed.entry.name);
        texts.push_back(names[listed.entry.name] > 1
                            ? QStringLiteral("%1 (%2)").arg(name, QFileInfo(listed.path).fileName())
                            : name);
        ++bracketed[texts.back()];
    }
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        const ListedEntry &listed = m_entries[k];
        if (bracketed[texts[k]] > 1) {
            texts[k] = QStringLiteral("%1 (%2, %3)")
                           .arg(QString::fromStdString(listed.entry.name), listed.path, QString::number(listed.number));
        }
        const int position = PresetCount + int(k);
        if (position < Combo1->count()) {
            if (Combo1->itemText(position) == texts[k])
                continue;
            const bool shown = Combo1->currentText() == Combo1->itemText(position);
            Combo1->setItemText(position, texts[k]);
            if (shown)
                Combo1->setEditText(texts[k]);
        } else {
            Combo1->addItem(texts[k]);
        }
    }
}

QStringList Form1::droppedIfsFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".ifs"), Qt::CaseInsensitive))
            files << url.toLocalFile();
    return files;
}

bool Form1::handleFileDrag(QEvent *event)
{
    auto *drop = static_cast<QDropEvent *>(event);
    const QStringList files = droppedIfsFiles(drop->mimeData());
    if (files.isEmpty())
        return false;
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return true;
    const int first = openFiles(files);
    if (first >= 0 && !m_unloaded) {
        // Chosen as if picked in the list and the list left: the next Refresh draws it.
        Combo1->setCurrentIndex(first);
        Combo1_LostFocus();
    }
    return true;
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!handleFileDrag(event))
        QWidget::dragEnterEvent(event);
}

void Form1::dragMoveEvent(QDragMoveEvent *event)
{
    if (!handleFileDrag(event))
        QWidget::dragMoveEvent(event);
}

void Form1::dropEvent(QDropEvent *event)
{
    if (!handleFileDrag(event))
        QWidget::dropEvent(event);
}
