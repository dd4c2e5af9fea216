// The eMap on the offscreen platform: its documents, the camera icons placed from the popup and
// dragged, the File commands that offer to save, and a double click that picks a viewer of the
// main window (36 stand-in controls).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <filesystem>
#include <fstream>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/image_button.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/emap_frame.h"
#include "apps/station/liveview/emap_view.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/res/languages/languages.h"
#include "platform/base/files.h"
#include "platform/base/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/tests/popup_choice.h"

using KLV::EMapFrame;
using KLV::EMapView;
using KLV::ImageButton;

namespace {

constexpr int32_t AddCamera = EMapView::FirstAddCommand;

std::wstring iniValue(const std::filesystem::path& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buffer[256] = {};
    platform::profile::getString(section, key, L"<none>", buffer, 256, file.wstring().c_str());
    return buffer;
}

QPoint topLeft(const ImageButton* icon)
{
    return QPoint(icon->getRect().x, icon->getRect().y);
}

void mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint at,
           Qt::MouseButtons held = Qt::NoButton)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class EMapTest : public ::testing::Test {
protected:
    EMapTest()
    {
        platform::fs::setCurrentDirectory(std::filesystem::path(STATION_IMAGE_DIR).parent_path().string());
        platform::ui::setResourceModule(&resources);
        fake_media_viewer::registerControl();
        KLV::AppConfig::setInstance(config);
        config->enumerateDisplays();
        config->selectDisplay(0);
        for (int32_t number = 1; number <= KLV::MainForm::ViewerCount; ++number)
            KLV::getChannel(number);
        form = KLV::MainForm::getInstance();
        KLV::AppObject::setInstance(&app);
        app.setWorkingDir(home.root().wstring().c_str());
        app.setEMapWindowFactory(KLV::EMapPart::make);
        part = dynamic_cast<KLV::EMapPart*>(&app.getEMapWindow());
        frame = &part->frame();
    }
    ~EMapTest() override
    {
        // The eMap's end offers to save a modified map: not this time.
        platform::ui::setMessageBoxPresenter(
            [](const platform::ui::MessageBoxRequest&) { return platform::ui::IdNo; });
        app.setEMapWindowFactory(nullptr);
        platform::ui::setMessageBoxPresenter(nullptr);
        delete form;
        KLV::freeChannelRegistry();
        config->release();
        platform::ui::setResourceModule(nullptr);
    }

    // A 1600 x 1200 JPEG map in the working directory: left half blue, right half green.
    std::filesystem::path makeMap(const char* name) const
    {
        QImage picture(1600, 1200, QImage::Format_RGB32);
        picture.fill(QColor(20, 40, 200));
        QPainter(&picture).fillRect(800, 0, 800, 1200, QColor(30, 180, 40));
        const std::filesystem::path path = home.root() / name;
        picture.save(QString::fromStdString(path.string()), "JPG");
        return path;
    }
    // Answers the next message boxes in turn, recording their texts.
    void answerBoxes(std::vector<int> answers)
    {
        platform::ui::setMessageBoxPresenter(
            [this, answers](const platform::ui::MessageBoxRequest& request) mutable {
                boxes.push_back(request.text);
                const int answer = answers.empty() ? platform::ui::IdCancel : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return answer;
            });
    }
    EMapView& view() { return frame->view(); }
    KLV::EMapDoc& document() { return frame->document(); }
    platform::ui::DocumentTemplate& eMapTemplate() { return part->documentTemplate(); }

    TempHome home;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables};
    KLV::AppConfig* config = KLV::AppConfig::create();
    KLV::MainForm* form = nullptr;
    KLV::AppObject app;
    KLV::EMapPart* part = nullptr;
    EMapFrame* frame = nullptr;
    std::vector<std::wstring> boxes;
};

TEST_F(EMapTest, AMapIsLoadedEditedOnTheViewAndSaved)
{
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), "Untitled.ini - eMap");
    EXPECT_EQ(view().size(), QSize(801, 601));
    makeMap("floor.jpg");
    const std::filesystem::path file = home.root() / "floor.ini";
    std::ofstream(file) << "[MAIN]\nTitle=Floor 1\nBgImgFilename=floor.jpg\n[CAMERA5]\nCamAdded=1\n"
                           "[CAMERA7]\nCamAdded=1\nCamIconX=300\nCamIconY=200\n[CAMERA8]\nCamAdded=0\n";
    ASSERT_TRUE(eMapTemplate().openDocument(document(), L"floor.ini", frame))
        << "relative to the working directory";
    EXPECT_TRUE(view().hasBackground());
    EXPECT_EQ(topLeft(view().getIcon(5)), QPoint(0, 0)) << "no position given";
    EXPECT_EQ(topLeft(view().getIcon(7)), QPoint(300, 200));
    EXPECT_TRUE(view().isCameraAdded(7));
    EXPECT_FALSE(view().isCameraAdded(8));
    EXPECT_EQ(view().getIcon(8), nullptr);
    EXPECT_FALSE(document().isModified());

    // Camera 12 from the popup of a right click on the map, at that point.
    popup_choice::chooseAtNextPopup(AddCamera + 12);
    mouse(&view(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(420, 110));
    ASSERT_TRUE(view().isCameraAdded(12));
    ImageButton* icon12 = view().getIcon(12);
    EXPECT_EQ(topLeft(icon12), QPoint(420, 110));
    EXPECT_FALSE(icon12->isHidden());
    EXPECT_EQ(std::wstring(icon12->getCaption()), L"12");
    EXPECT_TRUE(document().isModified());
    ASSERT_TRUE(eMapTemplate().saveDocument(document(), frame));
    EXPECT_FALSE(document().isModified());

    // Dragging: the icon's centre follows the cursor over the map, and the map is modified.
    mouse(icon12, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(view().getSelectedIcon(), icon12);
    mouse(icon12, QEvent::MouseMove, Qt::NoButton, QPoint(9, 9), Qt::LeftButton);
    EXPECT_TRUE(document().isModified());
    mouse(&view(), QEvent::MouseMove, Qt::NoButton, QPoint(600, 400), Qt::LeftButton);
    EXPECT_EQ(icon12->geometry().center(),
              QPoint(600, 400) - QPoint(icon12->width() % 2 ? 0 : 1, icon12->height() % 2 ? 0 : 1));
    mouse(&view(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(600, 400));
    EXPECT_FALSE(icon12->isDragging());
    const QPoint dropped = topLeft(icon12);
    mouse(&view(), QEvent::MouseMove, Qt::NoButton, QPoint(100, 100), Qt::LeftButton);
    EXPECT_EQ(topLeft(icon12), dropped) << "no drag after the release";

    // Camera 7 removed through the popup of a right click on its icon.
    ImageButton* icon7 = view().getIcon(7);
    mouse(icon7, QEvent::MouseButtonPress, Qt::RightButton, QPoint(3, 3), Qt::RightButton);
    popup_choice::chooseAtNextPopup(EMapView::RemoveCommand);
    mouse(icon7, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(3, 3));
    EXPECT_FALSE(view().isCameraAdded(7));
    EXPECT_TRUE(icon7->isHidden());

    ASSERT_TRUE(eMapTemplate().saveDocument(document(), frame));
    EXPECT_EQ(iniValue(file, L"MAIN", L"Title"), L"floor.ini");
    EXPECT_EQ(iniValue(file, L"MAIN", L"BgImgFilename"), L"floor.jpg") << "as chosen";
    EXPECT_EQ(iniValue(file, L"CAMERA5", L"CamAdded"), L"1");
    EXPECT_EQ(iniValue(file, L"CAMERA5", L"CamIconX"), L"0");
    EXPECT_EQ(iniValue(file, L"CAMERA7", L"CamAdded"), L"0");
    EXPECT_EQ(iniValue(file, L"CAMERA7", L"CamIconX"), L"300") << "the last position is kept";
    EXPECT_EQ(iniValue(file, L"CAMERA7", L"CamIconY"), L"200");
    EXPECT_EQ(iniValue(file, L"CAMERA12", L"CamAdded"), L"1");
    EXPECT_EQ(iniValue(file, L"CAMERA12", L"CamIconX"), std::to_wstring(dropped.x()));
    EXPECT_EQ(iniValue(file, L"CAMERA12", L"CamIconY"), std::to_wstring(dropped.y()));
    EXPECT_EQ(iniValue(file, L"CAMERA8", L"CamAdded"), L"0");
    EXPECT_EQ(iniValue(file, L"CAMERA8", L"CamIconX"), L"<none>") << "its icon never existed";
    EXPECT_EQ(iniValue(file, L"CAMERA36", L"CamAdded"), L"0");

    // A picture that does not load keeps the map as it was.
    std::ofstream(home.root() / "broken.jpg") << "not a picture";
    EXPECT_FALSE(view().setBackgroundImage(L"broken.jpg"));
    EXPECT_TRUE(view().hasBackground());
    EXPECT_EQ(view().getBackgroundPath(), L"floor.jpg");

    frame->showOnTop();
    const QImage shot = frame->grab().toImage();
    const QPoint inView = view().mapTo(frame, QPoint(0, 0));
    EXPECT_EQ(QColor(shot.pixel(inView + QPoint(200, 300))).blue() > 150, true) << "the map's left half";
    EXPECT_EQ(QColor(shot.pixel(inView + QPoint(700, 500))).green() > 150, true)
        << "stretched: its right half";
    if (const char* folder = std::getenv("ZV_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/emap.png");
}

TEST_F(EMapTest, AMissingFileIsCreatedEmptyAndShowsAnEmptyMap)
{
    const std::filesystem::path file = home.root() / "new.ini";
    ASSERT_TRUE(eMapTemplate().openDocument(document(), file.wstring(), frame));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_FALSE(view().hasBackground());
    for (int n = 1; n <= EMapView::CameraCount; ++n)
        EXPECT_FALSE(view().isCameraAdded(n));
    EXPECT_FALSE(view().addCamera(0));
    EXPECT_FALSE(view().addCamera(37));
    EXPECT_EQ(view().getOrCreateIcon(37), nullptr);
}

TEST_F(EMapTest, ADoubleClickOnAnIconMakesItsViewerCurrentAndTheNextMouseUpIsIgnored)
{
    ASSERT_NE(form->getState(), FormFailed);
    view().onCommand(AddCamera + 12);
    ImageButton* icon = view().getIcon(12);
    ASSERT_NE(form->getCurrentViewer(), form->getViewer(12));
    mouse(icon, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(4, 4), Qt::LeftButton);
    EXPECT_EQ(form->getCurrentViewer(), form->getViewer(12));
    EXPECT_TRUE(form->isIgnoringNextMouseUp());
}

TEST_F(EMapTest, NewOpenAndShutDownOfferToSaveAModifiedMap)
{
    const std::filesystem::path file = home.root() / "site.ini";
    ASSERT_TRUE(eMapTemplate().openDocument(document(), file.wstring(), frame));
    view().onCommand(AddCamera + 3);

    answerBoxes({platform::ui::IdCancel});
    frame->onCommand(EMapFrame::FileNew);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Save changes to site.ini?"});
    EXPECT_TRUE(view().isCameraAdded(3)) << "cancelled: the map stays";
    EXPECT_TRUE(document().isModified());

    answerBoxes({platform::ui::IdNo});
    frame->onCommand(EMapFrame::FileNew);
    EXPECT_FALSE(view().isCameraAdded(3)) << "discarded";
    EXPECT_EQ(document().title(), L"Untitled.ini");
    EXPECT_EQ(iniValue(file, L"CAMERA3", L"CamAdded"), L"<none>");

    // Open after Yes saves first: the map opened is the one just saved.
    ASSERT_TRUE(eMapTemplate().openDocument(document(), file.wstring(), frame));
    view().onCommand(AddCamera + 9);
    answerBoxes({platform::ui::IdYes});
    frame->onCommand(EMapFrame::FirstRecentFile);
    EXPECT_EQ(frame->windowTitle(), "site.ini - eMap");
    EXPECT_EQ(iniValue(file, L"CAMERA9", L"CamAdded"), L"1");
    EXPECT_TRUE(view().isCameraAdded(9));

    // Shut-down offers to save too; the recent files outlive the program.
    view().onCommand(AddCamera + 10);
    answerBoxes({platform::ui::IdYes});
    part = nullptr; // the application object deletes it with its frame
    frame = nullptr;
    app.shutdown();
    EXPECT_EQ(iniValue(file, L"CAMERA10", L"CamAdded"), L"1");
    EXPECT_EQ(boxes.back(), L"Save changes to site.ini?");
    KLV::EMapPart restarted;
    ASSERT_FALSE(restarted.documentTemplate().recentFiles().files().empty());
    EXPECT_EQ(restarted.documentTemplate().recentFiles().files().front(), file.wstring());
    config = KLV::AppConfig::create(); // the shut-down released the configuration
}

TEST_F(EMapTest, TheToolbarsEMapButtonShowsItToTheAdministratorOnly)
{
    ImageButton* button = nullptr;
    for (QWidget* child : form->findChildren<QWidget*>()) {
        if (auto* candidate = dynamic_cast<ImageButton*>(child); candidate && candidate->getId() == 1021)
            button = candidate;
    }
    ASSERT_NE(button, nullptr);
    const auto click = [&] {
        mouse(button, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5), Qt::LeftButton);
        mouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5));
    };
    std::unique_ptr<KLV::User, void (*)(KLV::User*)> guest(KLV::User::create(2, L"guest", nullptr),
                                                           [](KLV::User* user) { user->release(); });
    std::unique_ptr<KLV::User, void (*)(KLV::User*)> administrator(KLV::User::create(1, L"admin", nullptr),
                                                                   [](KLV::User* user) { user->release(); });
    app.setCurrentUser(guest.get());
    click();
    EXPECT_FALSE(frame->isVisible());
    app.setCurrentUser(administrator.get());
    click();
    EXPECT_TRUE(frame->isVisible());
    app.setCurrentUser(nullptr);
}

TEST_F(EMapTest, ClosingHidesTheWindowAndShowingItAgainKeepsTheMap)
{
    view().onCommand(AddCamera + 4);
    app.getEMapWindow().showOnTop();
    ASSERT_TRUE(frame->isVisible());
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    frame->showOnTop();
    frame->onCommand(EMapFrame::Exit);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(&dynamic_cast<KLV::EMapPart&>(app.getEMapWindow()).frame(), frame);
    EXPECT_TRUE(view().isCameraAdded(4));
    EXPECT_TRUE(document().isModified());
}

} // namespace
