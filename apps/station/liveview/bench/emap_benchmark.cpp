// Opening an eMap with a 4000 x 3000 JPEG map and 36 camera icons, against FreeImage loading the
// JPEG alone; and a repaint of the map during an icon's drag, against a widget drawing an
// 800 x 600 picture. Offscreen.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/station/core/forms/image_button.h"
#include "apps/station/liveview/emap_doc.h"
#include "apps/station/liveview/emap_view.h"
#include "apps/station/res/languages/languages.h"
#include "platform/base/files.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/ui/resources.h"

namespace {

// A 4000 x 3000 photograph-like JPEG and a map file placing all 36 cameras on it.
struct MapFiles {
    MapFiles()
    {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (y * 3) & 0xff);
        }
        picture.save(QString::fromStdString(jpeg), "JPG", 85);
        std::ofstream map(ini);
        map << "[MAIN]\nTitle=bench\nBgImgFilename=" << jpeg << "\n";
        for (int n = 1; n <= 36; ++n)
            map << "[CAMERA" << n << "]\nCamAdded=1\nCamIconX=" << (n % 6) * 120
                << "\nCamIconY=" << (n / 6) * 90 << "\n";
    }
    TempFolder folder;
    std::string jpeg = folder.path("map.jpg");
    std::string ini = folder.path("map.ini");
};

MapFiles& files()
{
    static MapFiles made;
    return made;
}

void FreeImageLoadsTheJpeg(benchmark::State& state)
{
    for (auto _ : state) {
        FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, files().jpeg.c_str(), JPEG_DEFAULT);
        benchmark::DoNotOptimize(bitmap);
        FreeImage_Unload(bitmap);
    }
}
BENCHMARK(FreeImageLoadsTheJpeg)->Unit(benchmark::kMillisecond);

// The eMap's view with its document, as its frame holds them.
struct MapWindow {
    MapWindow()
    {
        document.setView(&view);
        view.setDocument(&document);
    }
    bool open() { return document.onOpenDocument(std::filesystem::path(files().ini).wstring()); }
    KLV::EMapView view{nullptr};
    KLV::EMapDoc document;
};

void OpenTheMap(benchmark::State& state)
{
    MapWindow map;
    for (auto _ : state) {
        map.open();
        if (!map.view.hasBackground() || !map.view.isCameraAdded(36))
            state.SkipWithError("the map did not open");
    }
}
BENCHMARK(OpenTheMap)->Unit(benchmark::kMillisecond);

class PictureWidget : public QWidget {
public:
    PictureWidget() : picture_(800, 600, QImage::Format_RGB32) { picture_.fill(Qt::darkCyan); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// Each repaint renders the widget and its children into a window-sized picture, as the window
// system's backing store would.
void RepaintAn800x600Picture(benchmark::State& state)
{
    PictureWidget widget;
    widget.resize(801, 601);
    QImage target(widget.size(), QImage::Format_RGB32);
    for (auto _ : state)
        widget.render(&target);
}
BENCHMARK(RepaintAn800x600Picture)->Unit(benchmark::kMicrosecond);

void RepaintTheMapDuringADrag(benchmark::State& state)
{
    MapWindow map;
    map.open();
    KLV::EMapView& view = map.view;
    KLV::ImageButton* icon = view.getIcon(12);
    QImage target(view.size(), QImage::Format_RGB32);
    int step = 0;
    // A drag repaints the map under the icon's old place (at worst all of it) and the icon at
    // its new one; the other icons stay as they were.
    for (auto _ : state) {
        const KLV::ControlRect rect = icon->getRect();
        icon->setRect(100 + step % 500, 100 + step % 300, rect.width, rect.height);
        ++step;
        view.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        icon->render(&target, icon->pos());
    }
}
BENCHMARK(RepaintTheMapDuringADrag)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    platform::ui::ResourceModule resources(station_res::englishResources()->tables);
    platform::ui::setResourceModule(&resources);
    FreeImage_Initialise();
    files(); // made before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    platform::ui::setResourceModule(nullptr);
    return 0;
}
