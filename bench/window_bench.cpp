// The cost of drawing in the real window: a 100000-point run in Form1, with its 100 refreshes and
// event pumps, against the same points drawn by the engine into an in-memory surface plus 100
// bare repaints and pumps of the same window. Run with QT_QPA_PLATFORM=offscreen.

#include "combobox.h"
#include "form1.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "picturebox.h"
#include "presetcatalogue.h"
#include "renderer.h"
#include "updownwidget.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr std::int32_t Points = 100000;
constexpr int FernPosition = 1;

Form1 &window()
{
    static Form1 *form = [] {
        auto *created = new Form1;
        created->setMessageBox([](const QString &) {});
        created->show();
        (void)QTest::qWaitForWindowExposed(created);
        created->Combo1->setCurrentIndex(FernPosition);
        created->Combo1_LostFocus();
        while (created->iterationCount() < Points)
            created->UpDown1->step(1);
        return created;
    }();
    return *form;
}

void BM_RunInWindow(benchmark::State &state)
{
    Form1 &form = window();
    for (auto _ : state)
        form.Command2_Click();
    state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_RunInWindow)->Unit(benchmark::kMillisecond);

class BareWindow : public WindowServices
{
public:
    explicit BareWindow(Form1 &form)
        : m_form(form)
    {
    }
    void Refresh() override { m_form.Pict1->repaint(); }
    bool DoEvents() override
    {
        QCoreApplication::processEvents();
        return true;
    }

private:
    Form1 &m_form;
};

// The engine into its own image; the window repaints and pumps as often, with nothing new to show.
void BM_EngineWithBareRepaints(benchmark::State &state)
{
    Form1 &form = window();
    ImageSurface surface(293, 229);
    MapSet maps;
    applyPreset(FernPosition, maps, surface);
    RenderState renderState;
    BareWindow bare(form);
    LcgRandom random;
    for (auto _ : state)
        renderRun(Points, {maps, renderState, surface, bare, *form.UpDown1, random});
    state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_EngineWithBareRepaints)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
