#include "form1.h"

#include "accessibility.h"
#include "combobox.h"
#include "formdescription.h"
#include "picturebox.h"
#include "presetcatalogue.h"
#include "updownwidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>

namespace FD = FormDescription;

namespace {

// When to look again for a new window frame after the window's state has changed, in
// milliseconds.
constexpr int FrameCheckDelays[] = {50, 200, 600};

template<typename Control> Control *createControl(QWidget *parent, const FD::Rect &rect)
{
    auto *control = new Control(parent);
    control->setGeometry(FD::pixels(rect.left), FD::pixels(rect.top), FD::pixels(rect.width), FD::pixels(rect.height));
    return control;
}

QFont fontOf(const FD::Font &description)
{
    QFont font(QString::fromUtf8(description.family));
    font.setPointSizeF(description.pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

// Positions and sizes are single-precision values; the platform's unit is the whole pixel.
int wholePixels(float value)
{
    return int(std::lround(value));
}

void setTop(QWidget *control, float top)
{
    control->move(control->x(), wholePixels(top));
}

void setLeft(QWidget *control, float left)
{
    control->move(wholePixels(left), control->y());
}

// A ratio of two single-precision values, divided in double precision and stored in single.
float ratio(float numerator, float denominator)
{
    return float(double(numerator) / double(denominator));
}

// Removes the space characters, and only those, from both ends.
QString trimmedOfSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u' ')
        ++start;
    while (end > start && text[end - 1] == u' ')
        --end;
    return text.mid(start, end - start);
}

void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    // A title, a close button and OK: no minimize or maximize, and no icon on the button, which some
    // desktops' styles would add.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.exec();
}

// Where a line edit draws the baseline of its text, from its top: in the middle of the area its
// frame and its own margins of one pixel leave, as QLineEdit places a line.
int lineEditBaseline(const QLineEdit &edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents
        = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).marginsRemoved(edit.textMargins());
    const QFontMetrics metrics(edit.font());
    return contents.y() + (contents.height() - metrics.height() + 1) / 2 + metrics.ascent();
}

// The label stands at the text box's top but is shorter; its text is moved down within its own
// rectangle so that its baseline is the text box's.
void alignLabelBaseline(QLabel &label, const QLineEdit &edit)
{
    const QFontMetrics metrics(label.font());
    const int top = lineEditBaseline(edit) + edit.y() - label.y() - metrics.ascent();
    if (top < 0 || top + metrics.height() > label.height())
        return;
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setContentsMargins(0, top, 0, 0);
}

// The buttons and the list ask for "MS Sans Serif", which Linux does not have. It is drawn in the
// family that stands in for the window's "Arial", so that the window shows one family.
void substituteTheControlFont()
{
    const QString standIn = QFontInfo(QFont(QString::fromUtf8(FD::WindowFont.family))).family();
    QFont::insertSubstitution(QString::fromUtf8(FD::ControlFont.family), standIn);
}

// A file dialog of the platform's kind for a PNG file, proposing `proposed`.
QString askForSaveName(QWidget *parent, const QString &proposed)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить рисунок"), QFileInfo(proposed).absolutePath(),
                       QStringLiteral("Рисунки PNG (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

struct AccessibleTexts
{
    QWidget *control;
    const char *name; // empty: the text the control shows
    const char *description;
};

} // namespace

// Names and descriptions for screen readers, in the window's language. A control that shows a
// text is named by it, so that what is read is what is seen.
void Form1::describeForAccessibility()
{
    setAccessibleDescription(QStringLiteral("Рисование фракталов систем итерируемых функций"));
    const AccessibleTexts texts[] = {
        {Pict1, "Рисунок", "Фрактал, нарисованный по точкам"},
        {Combo1, "Фрактал", "Выбор одного из семи фракталов; выбор вступает в силу, когда список теряет фокус"},
        {Combo1->lineEdit(), "Фрактал", "Название выбранного фрактала"},
        {Command2, "", "Нарисовать выбранный фрактал заново с заданным числом точек"},
        {UpDown1, "Число итераций", "Число точек рисунка, от 0 до 100000 с шагом 1000"},
        {UpDown1->upArrow(), "Больше", "Увеличить число итераций на 1000"},
        {UpDown1->downArrow(), "Меньше", "Уменьшить число итераций на 1000"},
        {Text1, "Число итераций", "Число точек рисунка: целое от 0 до 100000, принимается по Enter"},
        {Command1, "", "Закрыть окно и завершить программу"},
        {Label1, "", "Подпись к числу итераций"},
    };
    for (const AccessibleTexts &entry : texts) {
        if (*entry.name)
            entry.control->setAccessibleName(QString::fromUtf8(entry.name));
        entry.control->setAccessibleDescription(QString::fromUtf8(entry.description));
    }
    // The label names the text box (its text has no '&', so this adds no shortcut).
    Label1->setBuddy(Text1);

    // The context menu's items, read by their texts.
    const struct
    {
        QAction *action;
        const char *description;
    } actions[] = {
        {m_copyAction, "Поместить рисунок в буфер обмена как изображение"},
        {m_saveAction, "Сохранить рисунок в файл PNG с описанием того, как он нарисован"},
    };
    for (const auto &entry : actions)
        describeActionForAccessibility(entry.action, QString::fromUtf8(entry.description));
}

Form1::Form1()
    : Pict1(createControl<PictureBox>(this, FD::Pict1))
    , Text1(createControl<QLineEdit>(this, FD::Text1))
    , UpDown1(createControl<UpDown>(this, FD::UpDown1))
    , Command2(createControl<QPushButton>(this, FD::Command2))
    , Combo1(createControl<ComboBox>(this, FD::Combo1))
    , Command1(createControl<QPushButton>(this, FD::Command1))
    , Label1(createControl<QLabel>(this, FD::Label1))
    , m_messageBox([this](const QString &text) { showMessage(this, text); })
    , m_saveDialog([this](const QString &proposed) { return askForSaveName(this, proposed); })
{
    substituteTheControlFont();
    setWindowTitle(QString::fromUtf8(FD::Caption));
    setFont(fontOf(FD::WindowFont));
    resize(FD::pixels(FD::ClientWidth), FD::pixels(FD::ClientHeight));

    Pict1->setFocusPolicy(Qt::TabFocus);
    UpDown1->setRange(FD::UpDown1Minimum, FD::UpDown1Maximum);
    UpDown1->setIncrement(FD::UpDown1Increment);
    UpDown1->setValue(FD::UpDown1Value);
    UpDown1->setBuddy(Text1);
    Command2->setText(QString::fromUtf8(FD::Command2Caption));
    Command2->setFont(fontOf(FD::ControlFont));
    Command2->setAutoDefault(false);
    Command1->setText(QString::fromUtf8(FD::Command1Caption));
    Command1->setFont(fontOf(FD::ControlFont));
    Command1->setAutoDefault(false);
    Combo1->setFont(fontOf(FD::ControlFont));
    for (const char *entry : FD::Combo1Entries)
        Combo1->addItem(QString::fromUtf8(entry));
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QString());
    Label1->setText(QString::fromUtf8(FD::Label1Caption));
    alignLabelBaseline(*Label1, *Text1);
    createPictureActions();
    describeForAccessibility();
    setAcceptDrops(true);

    // Tab order: Command1, Combo1, Command2, UpDown1, Text1, (Label1 takes no focus), Pict1.
    setTabOrder(Command1, Combo1);
    setTabOrder(Combo1, Command2);
    setTabOrder(Command2, UpDown1);
    setTabOrder(UpDown1, Text1);
    setTabOrder(Text1, Pict1);

    // Enter presses the button that has the focus, as Space does.
    Command1->installEventFilter(this);
    Command2->installEventFilter(this);

    QCoreApplication::instance()->installNativeEventFilter(this);

    connect(Combo1, &ComboBox::Change, this, &Form1::Combo1_Change);
    connect(Combo1, &ComboBox::LostFocus, this, &Form1::Combo1_LostFocus);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(UpDown1, &UpDown::Change, this, &Form1::UpDown1_Change);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

Form1::~Form1()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

QTranslator *installRussianTranslations(QApplication &application)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

// The outer size is the inner size and the frame the window manager reports now: a widget's own
// frame geometry keeps the frame of the window's previous state for a while after a change.
float Form1::Width() const
{
    const QMargins frame = frameMargins();
    return float((width() + frame.left() + frame.right()) * FD::TwipsPerPixel);
}

float Form1::Height() const
{
    const QMargins frame = frameMargins();
    return float((height() + frame.top() + frame.bottom()) * FD::TwipsPerPixel);
}

float Form1::ScaleWidth() const
{
    return isMinimized() ? 0.0f : float(width());
}

float Form1::ScaleHeight() const
{
    return isMinimized() ? 0.0f : float(height());
}

void Form1::setMousePointer(int pointer)
{
    m_mousePointer = pointer;
    if (pointer == BusyPointer)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void Form1::Refresh()
{
    Pict1->repaint();
}

bool Form1::DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_unloaded;
}

void Form1::Form_Load()
{
    // The proportions of the layout as the window description gives it.
    capturePictureRatios();
    m_ratios.command1Top = ratio(ScaleHeight(), float(Command1->y()));
    m_ratios.command1Left = ratio(ScaleWidth(), float(Command1->x()));
    m_ratios.command2Top = ratio(ScaleHeight(), float(Command2->y()));
    m_ratios.command2Left = ratio(ScaleWidth(), float(Command2->x()));
    m_ratios.text1Top = ratio(ScaleHeight(), float(Text1->y()));
    m_ratios.label1Top = ratio(ScaleHeight(), float(Label1->y()));
    m_ratios.upDown1Top = ratio(ScaleHeight(), float(UpDown1->y()));
    m_ratios.combo1Top = ratio(ScaleHeight(), float(Combo1->y()));

    // The start values.
    m_iterationCount = UpDown1->Value();
    Text1->setText(QString::number(m_iterationCount).trimmed());
    m_loaded = true;
}

QMargins Form1::frameMargins() const
{
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void Form1::capturePictureRatios()
{
    m_frameAtLoad = frameMargins();
    const QSize design(FD::pixels(FD::Pict1.width), FD::pixels(FD::Pict1.height));
    const QSize outer(FD::pixels(FD::ClientWidth) + m_frameAtLoad.left() + m_frameAtLoad.right(),
                      FD::pixels(FD::ClientHeight) + m_frameAtLoad.top() + m_frameAtLoad.bottom());
    m_ratios.pict1Width = ratio(float(design.width()), float(outer.width() * FD::TwipsPerPixel));
    m_ratios.pict1Height = ratio(float(design.height()), float(outer.height() * FD::TwipsPerPixel));
}

void Form1::Form_Resize()
{
    // A window manager may add its frame only after the window is shown, when the proportions
    // have been taken with no frame. The picture box's ratios, the only ones taken from the
    // outer size, are then taken again as the design layout gives them with the real frame.
    if (frameMargins() != m_frameAtLoad && m_frameAtLoad.isNull())
        capturePictureRatios();
    m_frameAtLayout = frameMargins();

    Pict1->resize(wholePixels(float(double(Width()) * m_ratios.pict1Width)), Pict1->height());
    Pict1->resize(Pict1->width(), wholePixels(float(double(Height()) * m_ratios.pict1Height)));
    setTop(Command1, float(double(ScaleHeight()) / m_ratios.command1Top));
    setLeft(Command1, float(double(ScaleWidth()) / m_ratios.command1Left));
    setTop(Command2, float(double(ScaleHeight()) / m_ratios.command2Top));
    setLeft(Command2, float(double(ScaleWidth()) / m_ratios.command2Left));
    setTop(Combo1, float(double(ScaleHeight()) / m_ratios.combo1Top));
    setTop(Text1, float(double(ScaleHeight()) / m_ratios.text1Top));
    setTop(Label1, float(double(ScaleHeight()) / m_ratios.label1Top));
    setTop(UpDown1, float(double(ScaleHeight()) / m_ratios.upDown1Top));
    Combo1_LostFocus();
}

void Form1::Combo1_Change()
{
    // Typing into the list has no effect until the list loses the focus.
}

void Form1::Combo1_LostFocus()
{
    const int position = Combo1->ListIndex();
    const auto entry = std::size_t(position - PresetCount);
    if (position >= PresetCount && entry < m_entries.size()) {
        applyEntry(m_entries[entry].maps, Pict1->image().width(), Pict1->image().height(), *Pict1);
        m_entryInForce.emplace(m_entries[entry].maps);
        m_fractalInForce = position;
    } else {
        applyPreset(position, m_maps, *Pict1);
        if (position >= 0 && position < PresetCount) {
            m_entryInForce.reset();
            m_fractalInForce = position;
        }
    }
    // A run that goes on in another fractal, view or size than it started with draws a picture
    // no single command draws again.
    if (m_runDepth > 0 && runRecord() != m_picture.start)
        m_picture.spoiled = true;
}

void Form1::Command2_Click()
{
    // A click still queued when the window was unloaded must not start drawing on it, and one
    // that would nest a run too deeply is ignored.
    if (m_unloaded || m_runDepth >= MaxRunDepth)
        return;
    if (trimmedOfSpaces(Combo1->currentText()).isEmpty()) {
        m_messageBox(QString::fromUtf8("Выберите тип фрактала"));
        return;
    }
    setMousePointer(BusyPointer);
    // A run nested in another clears the outer run's picture, and the outer run then draws over
    // the nested one's.
    const PictureRecord record{m_picture.run + 1, runRecord(), m_random.state(), m_iterationCount, false, false};
    m_picture = record;
    ++m_runDepth;
    const RunEnd end = renderRun(m_iterationCount, renderContext());
    --m_runDepth;
    if (end == RunEnd::WindowUnloaded)
        return;
    if (m_picture.run == record.run && runRecord() == record.start)
        m_picture.complete = true;
    else
        m_picture.spoiled = true;
    setMousePointer(DefaultPointer);
}

Form1::RunRecord Form1::runRecord() const
{
    return {m_fractalInForce,    Pict1->ScaleLeft(),   Pict1->ScaleTop(),
            Pict1->ScaleWidth(), Pict1->ScaleHeight(), QSize(Pict1->image().width(), Pict1->image().height())};
}

void Form1::UpDown1_Change()
{
    m_iterationCount = UpDown1->Value();
}

void Form1::Command1_Click()
{
    close();
}

RenderContext Form1::renderContext()
{
    return {m_maps, m_renderState, *Pict1, *this, *UpDown1, m_random, &m_entryInForce};
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // The list hands its keys to its line edit itself, past any filter of the line edit's.
    const bool lineEdit = watched == Text1 || watched == Combo1 || watched == Combo1->lineEdit();
    if (lineEdit && event->type() == QEvent::ShortcutOverride) {
        // Left unaccepted, the key goes to the window's shortcut rather than to the line edit.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Save))
            return true;
    }
    // A line edit takes dropped text; dropped IFS files are the window's.
    if (lineEdit
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop))
        return handleFileDrag(event);
    if (event->type() == QEvent::KeyPress && (watched == Command1 || watched == Command2)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_unloaded || internalWinId() == 0)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    if (destroyed->window == xcb_window_t(internalWinId())) {
        m_unloaded = true;
        QCoreApplication::quit();
    }
    return false;
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    // Load comes before the first Resize, and the first Resize when the window is shown.
    Form_Load();
    Form_Resize();
    Command1->setFocus(Qt::OtherFocusReason);
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_loaded && !m_unloaded)
        Form_Resize();
}

void Form1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A window manager reports its frame, and a new frame for a new state, with a move.
    centreWithTheFrame();
    layOutAgainIfTheFrameChanged();
}

void Form1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimizing and restoring change the inner size the layout sees without a resize event.
    if (event->type() == QEvent::WindowStateChange && m_loaded && !m_unloaded) {
        Form_Resize();
        // The window manager reports the frame of the new state (a maximized window's has no
        // sides, say) a moment after the state itself, and with no event of its own.
        for (const int delay : FrameCheckDelays)
            QTimer::singleShot(delay, this, &Form1::layOutAgainIfTheFrameChanged);
    }
}

void Form1::centreWithTheFrame()
{
    // Centred at start by its inner area, before any frame was known; a window manager then adds
    // its frame around it, mostly above. The frame is centred once it is known.
    if (m_centredWithTheFrame || frameMargins().isNull() || isMaximized() || isMinimized())
        return;
    m_centredWithTheFrame = true;
    if (const QScreen *screen = this->screen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(screen->availableGeometry().center());
        move(outer.topLeft());
    }
}

void Form1::layOutAgainIfTheFrameChanged()
{
    // A resize to a new state (maximized, say) comes with the outer size measured with the frame
    // of the old state; when the manager then reports the new frame, the layout is done again
    // with the outer size of the state it lays out.
    if (m_loaded && !m_unloaded && frameMargins() != m_frameAtLayout)
        Form_Resize();
}

void Form1::closeEvent(QCloseEvent *event)
{
    m_unloaded = true;
    event->accept();
    // Unloading the window ends the program, whatever other windows (a drop-down list, a message
    // box) are still open. Runs in progress unwind first: each sees the unload at its next pump.
    QCoreApplication::quit();
}
