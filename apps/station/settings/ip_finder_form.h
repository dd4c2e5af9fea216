#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/station/core/app/station_parts.h"
#include "apps/station/settings/ip_finder.h"
#include "platform/base/thread.h"
#include "platform/ui/dialog.h"

namespace platform::ui {
class IpAddressEdit;
class Menu;
class ReportListView;
} // namespace platform::ui

namespace KLV {
class MainForm;
}

// One camera listed by the IP finder.
struct IPFinderEntry {
    std::wstring displayName; // the name as found
    std::wstring interfaceName;
    std::wstring deviceName; // as Submit last set it
    platform::net::Ipv4Address address;
    platform::net::Ipv4Address netmask;
    platform::net::Ipv4Address gateway;
    MacAddress mac;
    int32_t httpPort1;
    int32_t httpPort2;
};

// The IP finder (dialog 175): whenever it is shown it searches the local network for cameras and
// lists them; the operator edits a camera's name and addresses and submits them to the camera, or
// assigns a camera to a channel (right click: the channel and transport from a menu; double click:
// the main window's current viewer over UDP). The search runs on a thread of its own; a timer looks
// every 100 ms whether it has ended, so the window never waits for it.
class CIPFinderForm : public platform::ui::Dialog {
public:
    static constexpr int DialogId = 175;
    static constexpr int SearchTimer = 0;
    static constexpr int SearchPollMs = 100;
    static constexpr wchar_t DefaultStreamPath[] = L"/cam1/mpeg4";

    enum SortKind : int32_t { SortNone = -1, SortByName = 1, SortByAddress = 2 };

    // The one dialog, created with its window on first use.
    static CIPFinderForm* getInstance(QWidget* parent);
    // The dialog when it exists.
    static CIPFinderForm* instance();
    // Destroys the dialog (the main window's deletion).
    static void release();
    // The application object's factory of the dialog's part.
    static std::unique_ptr<KLV::IpFinderDialog> makePart();

    explicit CIPFinderForm(QWidget* parent);
    ~CIPFinderForm() override;

    const std::vector<IPFinderEntry>& entries() const { return entries_; }
    bool isSearching() const { return search_ != nullptr; }

    void onSearch();
    void onSubmit();
    void onColumnClick(int column);
    void onItemChanged(int row);
    void onRightClick();
    void onDoubleClick();
    void sortEntries(int32_t kind);
    // Gives channel number the camera of the selected row with the transport ("UDP", "TCP" or
    // "HTTP"); nothing without a selected row.
    void assignToChannel(int32_t number, const wchar_t* transport);

protected:
    void onInitDialog() override;
    void onTimer(int id) override;
    void onCommand(int id) override;
    // Enter and Escape close the dialog as its Close does.
    void onOk() override;
    void onCancel() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Search;

    void buildChannelMenu();
    void fillList(const IPFinderResult& result);
    void rebuildRows();
    void enableInputs(bool on);
    void clearEdits();
    // Forgets the search: a finished one is joined, a running one is left to end on its own.
    void endSearch();

    // The first selected row, -1 when none.
    int selectedRow() const;

    platform::ui::ReportListView* list_ = nullptr;
    platform::ui::IpAddressEdit* ip_ = nullptr;
    platform::ui::IpAddressEdit* netmask_ = nullptr;
    platform::ui::IpAddressEdit* gateway_ = nullptr;
    std::vector<IPFinderEntry> entries_;
    int32_t sortKind_ = SortNone;
    bool sortDescending_ = false;
    std::shared_ptr<Search> search_;
    std::unique_ptr<platform::Thread> searchThread_;
    std::unique_ptr<platform::ui::Menu> channelMenu_;
};
