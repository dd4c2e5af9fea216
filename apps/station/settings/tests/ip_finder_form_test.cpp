// The IP finder dialog on the offscreen platform, in the station's side of network namespaces the
// test makes, against stand-in cameras in the camera's side; the main window hosts the real control.
#include "apps/station/settings/ip_finder_form.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/image_button.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/base/profile.h"
#include "platform/ui/ip_address_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/tests/popup_choice.h"
#include "tools/testsupport/network_namespaces.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;
using testsupport::ChildProcess;
using testsupport::NetworkNamespaces;

namespace {

// Control ids of the result list and the search button, as passed to item().
constexpr int ListId = 2755;
constexpr int SearchButton = 2707;

// Sends synthetic mouse events straight to target. A double click is sent as press, release,
// double-click, release, which is the order Qt delivers a real double click in.
void click(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool twice = false)
{
    // Qt mouse events carry both the local and the global position, so the point is mapped once
    // and reused for every event.
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton,
                        Qt::NoModifier);
    if (twice) {
        QApplication::sendEvent(target, &release);
        QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(at), global, button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &again);
    }
    QApplication::sendEvent(target, &release);
    // The window system asks for a context menu after a right press.
    if (button == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global.toPoint());
        QApplication::sendEvent(target, &menu);
    }
}

class IpFinderFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        // Extra addresses for the namespaces; the tests give these same addresses to the cameras
        // through --finder-address. When the namespaces cannot be created, the test is skipped
        // with the reason.
        namespaces_ = NetworkNamespaces::create({"10.0.0.9", "10.0.0.10", "10.0.1.1"}, reason);
        if (namespaces_ == nullptr)
            GTEST_SKIP() << reason;
        // The live-view control is registered before any station window is built.
        ASSERT_TRUE(LiveStation::registerControl());
    }
    // The dialog, whose parent is the station's window, is released before that window is
    // destroyed; the cameras stop last.
    void TearDown() override
    {
        CIPFinderForm::release();
        station_.reset();
        cameras_.reset();
    }

    // The stand-in cameras, answering the IP finder and serving cam1 over RTSP on port 554.
    void startCameras(std::vector<std::string> finder)
    {
        // The cameras serve cam1 over RTSP on port 554 and HTTP on 8080. The test's finder options
        // are appended after these fixed arguments.
        std::vector<std::string> arguments{SIMCAM_PROGRAM, "--port",       "554",         "--bind", "0.0.0.0",
                                           "--camera",     "cam1:MP4V-ES", "--http-port", "8080"};
        arguments.insert(arguments.end(), finder.begin(), finder.end());
        cameras_ = std::make_unique<ChildProcess>(namespaces_->cameraSide(arguments));
        // Returns only once the cameras' process answers on the finder port, or after 20 s.
        ASSERT_TRUE(NetworkNamespaces::waitForUdpPort(cameras_->pid(), kFinderPort, 20s));
    }
    void startStation()
    {
        station_ = std::make_unique<LiveStation>(0, 0, 16);
        ASSERT_NE(station_->form().getState(), FormFailed);
    }
    CIPFinderForm* showFinder()
    {
        // getInstance is given the station's window as parent, and showing the dialog starts a
        // search.
        CIPFinderForm* form = CIPFinderForm::getInstance(&station_->form());
        form->show();
        return form;
    }
    // Waits up to 15 s for the search to end, then compares the number of found entries.
    static bool searched(CIPFinderForm* form, size_t cameras)
    {
        return processEventsUntil([&] { return !form->isSearching(); }, 15s) &&
               form->entries().size() == cameras;
    }
    static std::vector<std::wstring> column(platform::ui::ReportListView* list, int index)
    {
        std::vector<std::wstring> texts;
        for (int row = 0; row < list->itemCount(); ++row)
            texts.push_back(list->itemText(row, index));
        return texts;
    }
    // Centre of the row's cell in column 1, so the click lands on the name cell, away from the
    // index column.
    static QPoint rowPoint(platform::ui::ReportListView* list, int row)
    {
        return list->visualRect(list->model()->index(row, 1)).center();
    }
    static std::wstring channelValue(int channel, const wchar_t* key)
    {
        wchar_t buffer[256] = {};
        const std::wstring file = KLV::AppConfig::getInstance()->getConfigFilePath(nullptr);
        platform::profile::getString((L"CHANNEL" + std::to_wstring(channel)).c_str(), key, L"<none>", buffer,
                                     256, file.c_str());
        return buffer;
    }

    TempHome home_;
    std::unique_ptr<NetworkNamespaces> namespaces_;
    std::unique_ptr<ChildProcess> cameras_;
    std::unique_ptr<LiveStation> station_;
};

TEST_F(IpFinderFormTest, CamerasAreListedSortedAndAssignedToChannelsThatThenPlay)
{
    // Addresses are handed out in this order, and the list keeps the order the replies came in
    // rather than sorting.
    startCameras({"--finder", "3", "--finder-address", "10.0.0.10,10.0.1.1,10.0.0.9"});
    startStation();
    // A login set on the channel beforehand, used later to show that assigning a camera does not
    // overwrite it.
    KLV::getChannel(5)->setLoginID(L"operator");
    CIPFinderForm* form = showFinder();
    auto* list = form->item<platform::ui::ReportListView>(ListId);
    ASSERT_NE(list, nullptr);
    // The list stays disabled while a search runs.
    EXPECT_FALSE(list->isEnabled()) << "inputs wait for the search";
    ASSERT_TRUE(searched(form, 3));
    EXPECT_TRUE(list->isEnabled());
    // The index column numbers rows with three digits, starting at 000.
    EXPECT_EQ(column(list, 0), (std::vector<std::wstring>{L"000", L"001", L"002"}));
    EXPECT_EQ(column(list, 2),
              (std::vector<std::wstring>{L"10 . 0 . 0 . 10", L"10 . 0 . 1 . 1", L"10 . 0 . 0 . 9"}));

    QHeaderView* header = list->horizontalHeader();
    const auto clickColumn = [&](int index) {
        click(header->viewport(), QPoint(header->sectionViewportPosition(index) + 10, header->height() / 2));
    };
    // The first click on a header sorts descending (simcam-3 first); a second click on the same
    // header sorts ascending.
    clickColumn(1);
    EXPECT_EQ(column(list, 1), (std::vector<std::wstring>{L"simcam-3", L"simcam-2", L"simcam-1"}));
    clickColumn(1);
    EXPECT_EQ(column(list, 1), (std::vector<std::wstring>{L"simcam-1", L"simcam-2", L"simcam-3"}));
    click(list->viewport(), rowPoint(list, 0));
    clickColumn(2);
    EXPECT_EQ(column(list, 2),
              (std::vector<std::wstring>{L"10 . 0 . 1 . 1", L"10 . 0 . 0 . 10", L"10 . 0 . 0 . 9"}));
    // Sorting cleared the selection made just before, so assignToChannel has no camera to assign
    // and channel 7 stays empty.
    form->assignToChannel(7, L"UDP");
    EXPECT_EQ(KLV::getChannel(7)->getIP(), L"") << "no row is selected since the sort: no camera to assign";
    // After the sort the index column is renumbered from 000 in the new order.
    EXPECT_EQ(column(list, 0), (std::vector<std::wstring>{L"000", L"001", L"002"})) << "renumbered";
    clickColumn(0);
    EXPECT_EQ(column(list, 2)[0], L"10 . 0 . 1 . 1") << "the index column does not sort";

    // Selecting a row shows the camera's settings.
    click(list->viewport(), rowPoint(list, 1));
    EXPECT_EQ(form->itemText(2756), L"simcam-1");
    EXPECT_EQ(form->item<platform::ui::IpAddressEdit>(2757)->address(),
              (platform::net::Ipv4Address{10, 0, 0, 10}));
    EXPECT_EQ(form->item<platform::ui::IpAddressEdit>(2758)->address(),
              (platform::net::Ipv4Address{255, 255, 0, 0}));
    EXPECT_EQ(form->itemText(2760), L"8080");
    EXPECT_EQ(form->itemText(2762), L"443");
    EXPECT_EQ(form->itemText(2761), L"02:5a:56:00:00:01");
    EXPECT_EQ(form->itemText(2767), L"") << "no built-in login";
    EXPECT_EQ(form->item<QLineEdit>(2764)->echoMode(), QLineEdit::Password);

    // Right click, CH 05, TCP: the channel gets the camera and keeps its own login.
    form->setItemText(2764, L"secret");
    // The popup choice is queued before the right click, because the menu is answered as it pops
    // up during the click.
    popup_choice::chooseAtNextPopup(14);
    click(list->viewport(), rowPoint(list, 1), Qt::RightButton);
    // The channel stores the camera's address, its HTTP port as ControlPort and the RTSP path of
    // cam1; LoginID keeps "operator", while the password comes from the dialog's field.
    EXPECT_EQ(channelValue(5, L"IP"), L"10.0.0.10");
    EXPECT_EQ(channelValue(5, L"ControlPort"), L"8080");
    EXPECT_EQ(channelValue(5, L"StreamingURL"), L"/cam1/mpeg4");
    EXPECT_EQ(channelValue(5, L"MediaType"), L"TCP");
    EXPECT_EQ(channelValue(5, L"LoginID"), L"operator");
    EXPECT_EQ(KLV::getChannel(5)->getPassword(), L"secret");
    KLV::Viewer* tile5 = station_->form().getViewer(5);
    // Up to 20 s for tile 5 to connect, then up to 20 s more until its cell of the window looks
    // like a picture.
    ASSERT_TRUE(processEventsUntil([&] { return tile5->IsConnected(); }, 20s)) << "tile 5 plays";
    EXPECT_TRUE(processEventsUntil(
        [&] { return live_station::looksLikeAPicture(station_->grabWindow().copy(station_->cellOf(5))); },
        20s));

    // A double click takes the current viewer's channel, over UDP.
    station_->form().selectViewer(station_->form().getViewer(12));
    click(list->viewport(), rowPoint(list, 0), Qt::LeftButton, true);
    EXPECT_EQ(KLV::getChannel(12)->getIP(), L"10.0.1.1");
    EXPECT_EQ(channelValue(12, L"MediaType"), L"UDP");

    form->raise();
    // Screenshots are saved only when ZV_SCREENSHOT_DIR is set; raise brings the dialog to the
    // front first.
    if (const char* folder = std::getenv("ZV_SCREENSHOT_DIR")) {
        form->grab().save(QString(folder) + "/ip_finder.png");
        station_->grabWindow().save(QString(folder) + "/ip_finder_station.png");
    }
}

TEST_F(IpFinderFormTest, SubmitSendsTheEditedSettingsToTheCameraOfTheSelectedRow)
{
    startCameras({"--finder", "3", "--finder-address", "10.0.0.10,10.0.1.1,10.0.0.9"});
    startStation();
    CIPFinderForm* form = showFinder();
    ASSERT_TRUE(searched(form, 3));
    auto* list = form->item<platform::ui::ReportListView>(ListId);
    click(list->viewport(), rowPoint(list, 2));
    // The name includes Ö, which counts as two bytes toward the 18-byte limit checked below.
    form->setItemText(2756, L"Dock \u00d6st 7 with a long name");
    form->item<platform::ui::IpAddressEdit>(2757)->setAddress({10, 0, 0, 77});
    click(form->item(2711), QPoint(5, 5));
    // After the submit, the entry keeps the edited name, while the row keeps the name as it was
    // found.
    EXPECT_EQ(form->entries()[2].deviceName, L"Dock \u00d6st 7 with a long name")
        << "kept for the next selection";
    EXPECT_EQ(list->itemText(2, 1), L"simcam-3") << "the row shows the name as found";
    click(list->viewport(), rowPoint(list, 0));
    click(list->viewport(), rowPoint(list, 2));
    EXPECT_EQ(form->item<platform::ui::IpAddressEdit>(2757)->address(),
              (platform::net::Ipv4Address{10, 0, 0, 77}));

    // The camera took the name (cut at 18 bytes) and the address: a new search shows them.
    bool changed = false;
    // Nothing acknowledges the set packet, so the test searches again, up to 10 times, until the
    // new name shows.
    for (int round = 0; round < 10 && !changed; ++round) {
        click(form->item(SearchButton), QPoint(5, 5));
        ASSERT_TRUE(searched(form, 3));
        changed = column(list, 1)[2] == L"Dock \u00d6st 7 with a";
    }
    EXPECT_TRUE(changed) << "Dock \u00d6st 7 with a is 18 bytes";
    EXPECT_EQ(column(list, 2)[2], L"10 . 0 . 0 . 77");
}

TEST_F(IpFinderFormTest, RepliesSpreadOverTwoSecondsAreListedAndClosingMidSearchAllowsANewOne)
{
    // Six replies 400 ms apart: the last comes 5 × 400 = 2000 ms after the first.
    startCameras({"--finder", "6", "--finder-fault", "spread:400"});
    startStation();
    CIPFinderForm* form = showFinder();
    ASSERT_TRUE(searched(form, 6)) << "the last reply came 2 s after the query";
    auto* list = form->item<platform::ui::ReportListView>(ListId);
    EXPECT_EQ(list->itemCount(), 6);

    // A new search empties the list and disables the search button until it ends.
    click(form->item(SearchButton), QPoint(5, 5));
    ASSERT_TRUE(form->isSearching());
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_FALSE(form->item(SearchButton)->isEnabled());
    // Closing the dialog mid-search cancels the search and re-enables the button.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->isSearching());
    EXPECT_TRUE(form->item(SearchButton)->isEnabled());

    // Showing the dialog again starts a new search, which must list all six cameras again.
    form->show();
    EXPECT_TRUE(form->isSearching()) << "showing searches again";
    ASSERT_TRUE(searched(form, 6));
    EXPECT_TRUE(form->item(SearchButton)->isEnabled());
}

TEST_F(IpFinderFormTest, TheToolbarsIpFinderButtonShowsTheDialogToTheAdministrator)
{
    startStation();
    // A second application object is made the current instance after the station is built; its IP
    // finder factory and administrator user are what the toolbar button goes through.
    KLV::AppObject app;
    KLV::AppObject::setInstance(&app);
    app.setIpFinderFactory(CIPFinderForm::makePart);
    KLV::User* administrator = KLV::User::create(1, L"admin", nullptr);
    app.setCurrentUser(administrator);
    KLV::ImageButton* button = nullptr;
    for (QWidget* child : station_->form().findChildren<QWidget*>()) {
        // The toolbar button is found among the station window's children by its id, 1045.
        if (auto* candidate = dynamic_cast<KLV::ImageButton*>(child); candidate && candidate->getId() == 1045)
            button = candidate;
    }
    ASSERT_NE(button, nullptr);
    click(button, QPoint(3, 3));
    CIPFinderForm* form = CIPFinderForm::instance();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // The dialog opened from the toolbar has the station's window as parent.
    EXPECT_EQ(form->parentWidget(), &station_->form());
    EXPECT_TRUE(searched(form, 0));
    // Clearing the user, releasing it and clearing the factory ends the dialog, so no instance is
    // left afterwards.
    app.setCurrentUser(nullptr);
    administrator->release();
    app.setIpFinderFactory(nullptr);
    EXPECT_FALSE(CIPFinderForm::instance()) << "the application object's part is gone with the dialog";
}

TEST_F(IpFinderFormTest, ASocketErrorIsShownWhenTheSearchEnds)
{
    startStation();
    // Holding the finder port without address reuse makes the search's bind fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kFinderPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    std::vector<platform::ui::MessageBoxRequest> boxes;
    platform::ui::setMessageBoxPresenter([&](const platform::ui::MessageBoxRequest& request) {
        boxes.push_back(request);
        return platform::ui::IdOk;
    });
    CIPFinderForm* form = showFinder();
    // The search thread raises no box while the search runs; the single box appears only after it
    // ends.
    EXPECT_TRUE(boxes.empty()) << "not from the search thread";
    EXPECT_TRUE(searched(form, 0));
    // The presenter is cleared before the port is freed and the recorded boxes are checked.
    platform::ui::setMessageBoxPresenter(nullptr);
    ::close(holder);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"ERROR:  bind() failed");
    // The box is owned by the dialog and uses the default caption, and the search button is
    // enabled again.
    EXPECT_EQ(boxes[0].owner, form);
    EXPECT_EQ(boxes[0].caption, platform::ui::kDefaultMessageBoxCaption);
    EXPECT_TRUE(form->item(SearchButton)->isEnabled());
}

} // namespace
