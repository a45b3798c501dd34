#pragma once

// The main window.
//
// Form1 is built from the window description and connects its controls to the engine. Leaving
// the list applies the preset at its position (applyPreset); "Refresh" draws the map set in force
// under the busy cursor (renderRun), and while it draws every handler here may run again inside
// the run's event pump; the spinner sets the number of points of the next run; "Выход" or the
// close button unloads the window, which ends any run in progress at once. A resize lays the
// controls out from the proportions taken at load and applies the chosen preset again.

#include "lcgrandom.h"
#include "mapset.h"
#include "renderer.h"
#include "windowservices.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QWidget>

#include <cstdint>
#include <functional>

class ComboBox;
class PictureBox;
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

    void describeForAccessibility();
    void capturePictureRatios();
    QMargins frameMargins() const;
    // Once a window manager has put its frame around the window, centres the frame on the screen.
    void centreWithTheFrame();
    // Lays the window out again when the frame has changed since the last layout.
    void layOutAgainIfTheFrameChanged();
    RenderContext renderContext();

    MapSet m_maps;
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
    int m_mousePointer = DefaultPointer;
    int m_runDepth = 0;
    bool m_loaded = false;
    bool m_unloaded = false;
};
