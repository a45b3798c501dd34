// Form1's picture beyond the drawing: copied to the clipboard, and saved as a PNG file with the
// recipe that draws it again.

#include "form1.h"

#include "combobox.h"
#include "formdescription.h"
#include "picturebox.h"
#include "picturedescription.h"
#include "pngfile.h"
#include "presetcatalogue.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>

#include <cstring>

namespace FD = FormDescription;

void Form1::createPictureActions()
{
    // In the drawing area's context menu, and by their shortcuts wherever the focus is in the
    // window. They add nothing to the layout.
    m_copyAction = new QAction(QStringLiteral("Копировать рисунок"), this);
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_saveAction = new QAction(QStringLiteral("Сохранить рисунок…"), this);
    m_saveAction->setShortcut(QKeySequence::Save);
    for (QAction *action : {m_copyAction, m_saveAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        Pict1->addAction(action);
    }
    Pict1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_copyAction, &QAction::triggered, this, &Form1::copyPicture);
    connect(m_saveAction, &QAction::triggered, this, &Form1::savePicture);
    // The line edits take Ctrl+C for their own selection; in this window it copies the picture.
    Text1->installEventFilter(this);
    Combo1->installEventFilter(this);
    Combo1->lineEdit()->installEventFilter(this);
}

QImage Form1::picture() const
{
    return Pict1->toImage();
}

void Form1::copyPicture()
{
    QGuiApplication::clipboard()->setImage(picture());
}

std::string Form1::pictureDescription() const
{
    const PictureRecord &record = m_picture;
    const QSize size(Pict1->image().width(), Pict1->image().height());
    if (record.run == 0)
        return "Drawn in zarnik1: the drawing area as it was before any run.";
    if (!record.complete || record.spoiled || m_runDepth > 0 || record.start.fractal < 0 || record.start.size != size)
        return "Drawn in zarnik1 by several runs (a run drawn over, stopped or changed on the way, or the drawing "
               "area resized since), so no single zarnik1-render command draws it again.";
    RecipeSubject subject;
    IfsMaps maps;
    if (record.start.fractal < PresetCount) {
        subject.preset = record.start.fractal;
        subject.name = FD::Combo1Entries[std::size_t(record.start.fractal)];
        maps = presetIfs(record.start.fractal);
    } else {
        const ListedEntry &listed = m_entries[std::size_t(record.start.fractal - PresetCount)];
        subject.file = QFile::encodeName(listed.absolutePath).toStdString();
        subject.name = listed.entry.name;
        subject.entryNumber = listed.sharedNameNumber;
        maps = listed.maps;
    }
    return PictureDescription::window(subject, maps, std::uint64_t(std::max(record.points, 0)), size.width(),
                                      size.height(), record.seed)
        .recipe();
}

QString Form1::proposedFileName() const
{
    const int fractal = m_picture.run > 0 ? m_picture.start.fractal : m_fractalInForce;
    QString name;
    if (fractal >= 0 && fractal < PresetCount)
        name = QString::fromUtf8(presetAlias(fractal));
    else if (fractal >= PresetCount)
        name = QString::fromStdString(m_entries[std::size_t(fractal - PresetCount)].entry.name);
    // No folder separators, control characters or leading dot; the rest of the name stays as it is.
    QString safe;
    for (const QChar c : name)
        safe += c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ? u'_' : c;
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = QStringLiteral("zarnik1");
    return safe + QStringLiteral(".png");
}

void Form1::savePicture()
{
    // The picture and what it is, as they are now: a run in progress goes on only once the
    // dialog is closed.
    const QImage image = picture();
    const std::string description = pictureDescription();
    const QString folder = m_saveFolder.isEmpty() ? QDir::currentPath() : m_saveFolder;
    const QString path = m_saveDialog(QDir(folder).filePath(proposedFileName()));
    if (path.isEmpty())
        return;
    m_saveFolder = QFileInfo(path).absolutePath();
    if (image.isNull()) {
        m_messageBox(QStringLiteral("Рисунок не сохранён: в области рисования нет ни одной точки"));
        return;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::vector<PngFile::Text> texts{
        {"Software", "zarnik1 " ZARNIK_VERSION},
        {"Description", description, true},
    };
    try {
        PngFile file(QFile::encodeName(path).toStdString());
        file.write(rgb.width(), rgb.height(), texts, [&rgb](int row, std::uint8_t *pixels) {
            std::memcpy(pixels, rgb.constScanLine(row), std::size_t(rgb.width()) * 3);
        });
    } catch (const OutputFile::Error &error) {
        m_messageBox(QStringLiteral("Рисунок не сохранён: %1").arg(QString::fromUtf8(error.what())));
    }
}
