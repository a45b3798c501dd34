#pragma once

// The main window.
//
// Form1 is built from the window description and connects its controls to the engine. Leaving
// the list applies the preset at its position (applyPreset); "Refresh" draws the map set in force
// under the busy cursor (renderRun), and while it draws every handler here may run again inside
// the run's event pump; the spinner sets the number of points of the next run; "Выход" or the
// close button unloads the window, which ends any run in progress at once. A resize lays the
// controls out from the proportions taken at load and applies the chosen preset again.
//
// IFS files given on the command line or dropped on the window add their 2-D entries to the list
// after the seven presets. Leaving the list on such an entry puts it in force in place of the map
// set (applyEntry, with the view fitted to the drawing area), and "Refresh" draws it with the same
// renderRun. The drawing area's context menu, and its shortcuts anywhere in the window, copy the
// picture to the clipboard or save it as a PNG file whose Description is the zarnik1-render
// command line that draws it again, when one run of one fractal drew it.

#include "ifs.h"
#include "lcgrandom.h"
#include "mapset.h"
#include "renderer.h"
#include "windowservices.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ComboBox;
class PictureBox;
class QAction;
class QMimeData;
class QLabel;
class QLineEdit;
class QPushButton;
class UpDown;

class QApplication;
class QTranslator;

// Loads Qt's own texts in Russian (context menus, the message box's button), as the window's texts
// are, and returns the translator the application now owns; without Qt's translations on the
// machine the texts stay English and it returns nullptr.
QTranslator *installRussianTranslations(QApplication &application);

class Form1 : public QWidget, public WindowServices, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Shows a message in a modal box with an OK button and waits until it is closed.
    using MessageBox = std::function<void(const QString &text)>;
    // Asks where to save the picture, proposing a path; returns the path chosen, or an empty text
    // when the user cancels.
    using SaveDialog = std::function<QString(const QString &proposed)>;

    // The cursor values of MousePointer.
    static constexpr int DefaultPointer = 0;
    static constexpr int BusyPointer = 11;

    // Runs nest inside each other's event pumps as deeply as "Refresh" is clicked, each level a few
    // kilobytes of stack. A click that would start a run deeper than this is ignored, well before
    // the stack runs out.
    static constexpr int MaxRunDepth = 200;

    Form1();
    ~Form1() override;

    // The controls, in the order they are created.
    PictureBox *const Pict1;
    QLineEdit *const Text1;
    UpDown *const UpDown1;
    QPushButton *const Command2;
    ComboBox *const Combo1;
    QPushButton *const Command1;
    QLabel *const Label1;

    // The window's own properties, in the units the layout uses: Width and Height are the outer
    // size in twips, ScaleWidth and ScaleHeight the inner size in pixels (0 while minimized).
    float Width() const;
    float Height() const;
    float ScaleWidth() const;
    float ScaleHeight() const;
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int pointer);

    // Replaces the modal message box, so that tests can answer it.
    void setMessageBox(MessageBox messageBox) { m_messageBox = std::move(messageBox); }
    // Replaces the file dialog of "Сохранить рисунок…", so that tests can answer it.
    void setSaveDialog(SaveDialog saveDialog) { m_saveDialog = std::move(saveDialog); }

    // Reads IFS files and adds their 2-D entries to the list after the presets, in file order. A
    // file already open is not read again. Each file that cannot be read, and each entry that
    // cannot be drawn, gives one line in Russian with the reason as the file's place
    // ("FILE:LINE: ..."): all of them go to standard error and, together, into one message box.
    // Returns the list position of the first entry added, or of the first entry of a file that
    // was already open; -1 when there is none.
    int openFiles(const QStringList &paths);

    // The drawing area's picture, as its pixels are at this moment.
    QImage picture() const;
    // "Копировать рисунок": the picture onto the clipboard as an image.
    void copyPicture();
    // "Сохранить рисунок…": asks for a name and writes the picture there as a PNG file, whole or
    // not at all; a failure is told in the message box.
    void savePicture();
    // What a PNG file of the picture says of it now: the zarnik1-render command line that draws
    // it again and its maps when one complete run of one fractal drew it at the drawing area's
    // present size, else that several runs did.
    std::string pictureDescription() const;
    // The file name the save dialog proposes: the fractal's name, made safe for a file name.
    QString proposedFileName() const;
    QAction *copyAction() const { return m_copyAction; }
    QAction *saveAction() const { return m_saveAction; }

    // The form-level state the handlers share.
    const MapSet &mapSet() const { return m_maps; }
    const RenderState &renderState() const { return m_renderState; }
    std::int32_t iterationCount() const { return m_iterationCount; }
    bool isLoaded() const { return m_loaded; }
    // How many runs are under way, nested in each other's event pumps.
    int runDepth() const { return m_runDepth; }
    bool isUnloaded() const { return m_unloaded; }

    // WindowServices
    void Refresh() override;
    bool DoEvents() override;

    // The event handlers, each named after its control and event.
    void Form_Load();
    void Form_Resize();
    void Combo1_Change();
    void Combo1_LostFocus();
    void Command2_Click();
    void UpDown1_Change();
    void Command1_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Notices the window being destroyed from outside (XDestroyWindow), which Qt reports to no
    // widget: the program then ends as if the window had been closed.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The proportions of the layout, taken once at load: the picture box's size in pixels per
    // twip of the window's outer size, and the inner extent of the window over each position.
    struct LayoutRatios
    {
        float pict1Width = 0;
        float pict1Height = 0;
        float command1Top = 0;
        float command1Left = 0;
        float command2Top = 0;
        float command2Left = 0;
        float text1Top = 0;
        float label1Top = 0;
        float upDown1Top = 0;
        float combo1Top = 0;
    };

    // An entry of an IFS file in the list, at position PresetCount + its index.
    struct ListedEntry
    {
        // The file as the user named it, for messages, and its absolute path, for the recipe.
        QString path;
        QString absolutePath;
        // Its number in the file, from 1, as zarnik1-render --list numbers them.
        std::size_t number = 0;
        IfsEntry entry;
        // Its number in the file, from 1, when another entry there has the same name.
        std::optional<std::size_t> sharedNameNumber;
        IfsMaps maps;
    };

    // What a run started with, to tell whether the picture is one complete run of one fractal.
    struct RunRecord
    {
        // The list position of the fractal in force, -1 when none has been applied.
        int fractal = -1;
        float scaleLeft = 0, scaleTop = 0, scaleWidth = 0, scaleHeight = 0;
        QSize size;

        friend bool operator==(const RunRecord &, const RunRecord &) = default;
    };
    struct PictureRecord
    {
        // Counts the runs of the window's life; 0: nothing has been drawn.
        int run = 0;
        RunRecord start;
        std::uint64_t seed = 0;
        std::int32_t points = 0;
        // Set when the run ended having drawn all its points, in the fractal and size it started with.
        bool complete = false;
        // Set when anything else drew on it or changed what it drew.
        bool spoiled = false;
    };

    void createPictureActions();
    void describeForAccessibility();
    RunRecord runRecord() const;
    void updateEntryTexts();
    // The .ifs files a drag carries, as local paths.
    static QStringList droppedIfsFiles(const QMimeData *data);
    bool handleFileDrag(QEvent *event);
    void capturePictureRatios();
    QMargins frameMargins() const;
    // Once a window manager has put its frame around the window, centres the frame on the screen.
    void centreWithTheFrame();
    // Lays the window out again when the frame has changed since the last layout.
    void layOutAgainIfTheFrameChanged();
    RenderContext renderContext();

    MapSet m_maps;
    // The entry in force, when the fractal in force is an entry of an IFS file.
    std::optional<EntryDrawing> m_entryInForce;
    int m_fractalInForce = -1;
    std::vector<ListedEntry> m_entries;
    QStringList m_openFiles;
    PictureRecord m_picture;
    QString m_saveFolder;
    QAction *m_copyAction = nullptr;
    QAction *m_saveAction = nullptr;
    RenderState m_renderState;
    std::int32_t m_iterationCount = 0;
    LayoutRatios m_ratios;
    // The window frame when the ratios were taken; see Form_Resize.
    QMargins m_frameAtLoad;
    // The window frame the last layout read the outer size with.
    QMargins m_frameAtLayout;
    bool m_centredWithTheFrame = false;

    LcgRandom m_random;
    MessageBox m_messageBox;
    SaveDialog m_saveDialog;
    int m_mousePointer = DefaultPointer;
    int m_runDepth = 0;
    bool m_loaded = false;
    bool m_unloaded = false;
};
