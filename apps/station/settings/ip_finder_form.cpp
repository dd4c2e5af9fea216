/*
 * Implements the IP finder dialog as a single instance held in theForm. getInstance creates it on
 * first use, and release and the destructor clear it. Each showing calls onSearch, which runs
 * searchDevices on a platform thread that writes into a shared Search record. onTimer polls that
 * record's done flag every SearchPollMs and, once it is set, copies the result into entries_ and
 * the list rows. entries_ is the model behind the rows: sorting reorders it, and selection, submit
 * and channel assignment index it by the selected row.
 */
#include "apps/station/settings/ip_finder_form.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "platform/ui/ip_address_edit.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/window_order.h"

namespace {

constexpr int ListId = 2755;
constexpr int NameEdit = 2756;
constexpr int IpControl = 2757;
constexpr int NetmaskControl = 2758;
constexpr int GatewayControl = 2759;
constexpr int Port1Edit = 2760;
constexpr int MacEdit = 2761;
constexpr int Port2Edit = 2762;
constexpr int PasswordEdit = 2764;
constexpr int IdEdit = 2767;
constexpr int SearchButton = 2707;
constexpr int SubmitButton = 2711;
// Channels offered in the right-click menu; the menu's command ids run from 1 to 3 * ChannelCount,
// that is 108.
constexpr int ChannelCount = 36;
// 6000 ms, a second past the search deadline: the longest the destructor waits for a search thread
// it still holds.
constexpr int64_t ReleaseWaitMs = kFinderSearchDeadlineMs + 1000;
// Indexed by (command - 1) % 3 in onRightClick, so this order must match the order in which
// buildChannelMenu adds the items.
constexpr const wchar_t* Transports[] = {L"UDP", L"TCP", L"HTTP"};

// Null before a successful getInstance and after release or destruction.
CIPFinderForm* theForm = nullptr;

// The output must fit 64 wide characters including the terminator; every pattern in this file
// yields far fewer, the MAC pattern at 17 being among the longest.
std::wstring format(const wchar_t* pattern, auto... values)
{
    wchar_t text[64];
    std::swprintf(text, std::size(text), pattern, values...);
    return text;
}

std::wstring dotted(const platform::net::Ipv4Address& address, const wchar_t* pattern)
{
    return format(pattern, int(address[0]), int(address[1]), int(address[2]), int(address[3]));
}

// One message box per socket error text, in the order the search recorded them.
void showMessages(QWidget* owner, const FinderMessages& messages)
{
    for (const std::wstring& message : messages)
        platform::ui::messageBox(owner, message, platform::ui::kDefaultMessageBoxCaption);
}

// The dialog as the application object holds it: shown by the main window's IP Finder button and
// destroyed before the main window.
class IpFinderPart : public KLV::IpFinderDialog {
public:
    // Deleting the dialog here makes its destructor wait for a search thread it still holds.
    ~IpFinderPart() override { CIPFinderForm::release(); }
    void show(QWidget* parent) override
    {
        // getInstance returns null when the window cannot be created, and then nothing is shown.
        if (CIPFinderForm* form = CIPFinderForm::getInstance(parent))
            platform::ui::showInFront(*form);
    }
};

} // namespace

// Shared between the GUI thread and the search thread through shared_ptr, so the thread's copy
// keeps it alive after endSearch drops the dialog's copy. The thread writes sent, result and
// messages before storing done with release order. The GUI reads them only after an acquire load
// sees done.
struct CIPFinderForm::Search {
    std::atomic<bool> done{false};
    bool sent = false;
    IPFinderResult result;
    FinderMessages messages;
};

CIPFinderForm* CIPFinderForm::getInstance(QWidget* parent)
{
    if (theForm == nullptr) {
        theForm = new CIPFinderForm(parent);
        // A dialog whose window cannot be created is deleted and null is returned; the next call
        // tries again.
        if (!theForm->create()) {
            delete theForm;
            theForm = nullptr;
        }
    }
    return theForm;
}

CIPFinderForm* CIPFinderForm::instance()
{
    return theForm;
}

void CIPFinderForm::release()
{
    delete theForm;
    theForm = nullptr;
}

std::unique_ptr<KLV::IpFinderDialog> CIPFinderForm::makePart()
{
    return std::make_unique<IpFinderPart>();
}

CIPFinderForm::CIPFinderForm(QWidget* parent) : Dialog(DialogId, parent)
{
    setWindowFlag(Qt::Window);
}

CIPFinderForm::~CIPFinderForm()
{
    if (searchThread_)
        searchThread_->joinFor(ReleaseWaitMs);
    // The global is cleared only when it points at this dialog, so destroying any other instance
    // leaves the registered one in place.
    if (theForm == this)
        theForm = nullptr;
}

void CIPFinderForm::onInitDialog()
{
    // Each item lookup can yield null; list_ is checked before every use.
    list_ = item<platform::ui::ReportListView>(ListId);
    ip_ = item<platform::ui::IpAddressEdit>(IpControl);
    netmask_ = item<platform::ui::IpAddressEdit>(NetmaskControl);
    gateway_ = item<platform::ui::IpAddressEdit>(GatewayControl);
    if (list_ != nullptr) {
        using Alignment = platform::ui::ReportListView::Alignment;
        list_->insertColumn(0, L"Index", Alignment::Left, 45);
        list_->insertColumn(1, L"Name", Alignment::Left, 150);
        list_->insertColumn(2, L"IP", Alignment::Left, 140);
        list_->setMultipleSelection(true);
        list_->setGridLines(true);
        // Any selection change fills the edits from the first selected row.
        list_->setSelectionChangedHandler([this] { onItemChanged(selectedRow()); });
        list_->setColumnClickHandler([this](int column) { onColumnClick(column); });
        list_->setDoubleClickHandler([this](int) { onDoubleClick(); });
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list_, &QWidget::customContextMenuRequested, this, [this] { onRightClick(); });
    }
    // No camera login is built in: the operator types the one a channel without one gets.
    setItemText(IdEdit, L"");
    setItemText(PasswordEdit, L"");
    buildChannelMenu();
}

void CIPFinderForm::buildChannelMenu()
{
    channelMenu_ = std::make_unique<platform::ui::Menu>();
    for (int channel = 1; channel <= ChannelCount; ++channel) {
        platform::ui::Menu* submenu = channelMenu_->addSubmenu(format(L"CH %02d", channel));
        for (int transport = 0; transport < 3; ++transport)
            submenu->addItem(3 * channel - 2 + transport, Transports[transport]);
    }
}

void CIPFinderForm::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Every showing starts a search; onSearch returns at once while one is already running.
    onSearch();
}

void CIPFinderForm::closeEvent(QCloseEvent* event)
{
    // A search still running is left to end on its own; the next showing searches afresh.
    stopTimer(SearchTimer);
    endSearch();
    enableInputs(true);
    // The close is refused and the window only hidden, so the dialog and theForm survive until the
    // next showing.
    event->ignore();
    hide();
}

void CIPFinderForm::onOk()
{
    close();
}

void CIPFinderForm::onCancel()
{
    close();
}

void CIPFinderForm::onCommand(int id)
{
    if (id == SearchButton)
        onSearch();
    else if (id == SubmitButton)
        onSubmit();
    else
        Dialog::onCommand(id);
}

void CIPFinderForm::onSearch()
{
    // Only one search runs at a time; clicking Search or showing the dialog during a search does
    // nothing.
    if (search_ != nullptr)
        return;
    stopTimer(SearchTimer);
    // The old results are dropped before the thread starts, so the list never mixes two searches.
    entries_.clear();
    if (list_ != nullptr)
        list_->deleteAllItems();
    clearEdits();

    auto search = std::make_shared<Search>();
    auto thread = std::make_unique<platform::Thread>();
    // The lambda captures only the shared Search, never this, so the thread does not touch the
    // dialog.
    if (!thread->start("ip finder", [search] {
            search->sent = searchDevices(search->result, search->messages);
            search->done.store(true, std::memory_order_release);
        })) {
        // When the thread cannot start, no timer is set and the inputs stay enabled.
        enableInputs(true);
        return;
    }
    search_ = std::move(search);
    searchThread_ = std::move(thread);
    setTimer(SearchTimer, SearchPollMs);
    enableInputs(false);
}

void CIPFinderForm::onTimer(int id)
{
    if (id != SearchTimer || search_ == nullptr || !search_->done.load(std::memory_order_acquire))
        return;
    stopTimer(SearchTimer);
    // This copy keeps the Search alive after endSearch resets search_.
    const std::shared_ptr<Search> finished = search_;
    endSearch();
    // When the query could not be sent, result was left untouched; the list stays empty and only
    // the messages are shown.
    if (finished->sent)
        fillList(finished->result);
    enableInputs(true);
    showMessages(this, finished->messages);
}

void CIPFinderForm::endSearch()
{
    // Only a thread that has already finished is joined here.
    if (searchThread_ && searchThread_->finished())
        searchThread_->joinFor(0);
    searchThread_.reset();
    search_.reset();
}

void CIPFinderForm::fillList(const IPFinderResult& result)
{
    entries_.clear();
    for (int32_t k = 0; k < result.count; ++k) {
        const IPFinderDevice& device = result.table[size_t(k)];
        const std::wstring name = finderDeviceName(device);
        // interfaceName is read up to 4 bytes even without a terminator. displayName and
        // deviceName both start out as the found name.
        entries_.push_back(
            {name, fromUtf8(std::string(device.interfaceName, strnlen(device.interfaceName, 4))), name,
             device.address, device.netmask, device.gateway, device.mac, device.httpPort1, device.httpPort2});
    }
    // A sort chosen earlier is reapplied to the new results; sortEntries rebuilds the rows itself.
    if (sortKind_ != SortNone)
        sortEntries(sortKind_);
    else
        rebuildRows();
}

void CIPFinderForm::rebuildRows()
{
    if (list_ == nullptr)
        return;
    std::vector<platform::ui::ReportListView::Row> rows;
    // The Index column numbers rows by their current position, so sorting renumbers them.
    for (size_t k = 0; k < entries_.size(); ++k)
        rows.push_back({{format(L"%03d", int(k)), entries_[k].displayName,
                         dotted(entries_[k].address, L"%d . %d . %d . %d")},
                        {}});
    list_->setItems(std::move(rows));
}

int CIPFinderForm::selectedRow() const
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedItems() : std::vector<int>();
    return rows.empty() ? -1 : rows.front();
}

void CIPFinderForm::sortEntries(int32_t kind)
{
    if (kind != SortByName && kind != SortByAddress)
        return;
    const auto key = [kind](const IPFinderEntry& entry) {
        // Names compare as wide strings in code-unit order; addresses compare by their zero-padded
        // key.
        return kind == SortByName ? entry.displayName : dotted(entry.address, L"%03d%03d%03d%03d");
    };
    // stable_sort keeps the search order among equal keys. Descending order swaps the arguments
    // instead of negating the test, which keeps the comparison a strict weak order.
    std::stable_sort(entries_.begin(), entries_.end(), [&](const IPFinderEntry& a, const IPFinderEntry& b) {
        return sortDescending_ ? key(b) < key(a) : key(a) < key(b);
    });
    rebuildRows();
}

void CIPFinderForm::onColumnClick(int column)
{
    if (column != 1 && column != 2)
        return;
    // The direction flips on every click, even when the column changes. From the start, the first
    // click sorts descending, and a click on the other column then sorts ascending.
    sortDescending_ = !sortDescending_;
    sortKind_ = column == 1 ? SortByName : SortByAddress;
    sortEntries(sortKind_);
}

void CIPFinderForm::onItemChanged(int row)
{
    // A -1 from an empty selection, or a row past the entries, leaves the edits as they are.
    if (row < 0 || row >= int(entries_.size()))
        return;
    const IPFinderEntry& entry = entries_[size_t(row)];
    setItemText(NameEdit, entry.deviceName);
    ip_->setAddress(entry.address);
    netmask_->setAddress(entry.netmask);
    gateway_->setAddress(entry.gateway);
    setItemText(Port1Edit, format(L"%d", entry.httpPort1));
    setItemText(Port2Edit, format(L"%d", entry.httpPort2));
    const MacAddress& mac = entry.mac;
    setItemText(MacEdit,
                format(L"%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
}

void CIPFinderForm::onSubmit()
{
    const int row = selectedRow();
    if (row < 0 || row >= int(entries_.size()))
        return;
    IPFinderEntry& entry = entries_[size_t(row)];
    // The edited values are stored in the entry, so reselecting the row shows them again;
    // displayName keeps the found name for the list.
    entry.deviceName = itemText(NameEdit);
    entry.address = ip_->address();
    entry.netmask = netmask_->address();
    entry.gateway = gateway_->address();
    // wcstol gives 0 for text that is not a number.
    entry.httpPort1 = int32_t(std::wcstol(itemText(Port1Edit).c_str(), nullptr, 10));
    entry.httpPort2 = int32_t(std::wcstol(itemText(Port2Edit).c_str(), nullptr, 10));

    // Value-initialised, so the name is zero-filled, and finderNameBytes' at most 18 bytes leave
    // the terminator of the 19-byte array in place.
    IPFinderDevice device{};
    const std::string name = finderNameBytes(entry.deviceName);
    std::copy(name.begin(), name.end(), device.name);
    device.address = entry.address;
    device.netmask = entry.netmask;
    device.gateway = entry.gateway;
    device.mac = entry.mac;
    device.httpPort1 = entry.httpPort1;
    device.httpPort2 = entry.httpPort2;
    FinderMessages messages;
    // The set packet addresses the camera by its MAC, so it reaches the camera whatever address it
    // now has; send errors come back in messages.
    buildFinderSet(false, device, messages);
    showMessages(this, messages);
}

void CIPFinderForm::onRightClick()
{
    if (channelMenu_ == nullptr)
        return;
    const int command = channelMenu_->track(QCursor::pos());
    // Any id outside 1 to 108 is ignored.
    if (command < 1 || command > 3 * ChannelCount)
        return;
    // Command 5 gives channel 4 / 3 + 1 = 2 and Transports[4 % 3], which is TCP.
    assignToChannel((command - 1) / 3 + 1, Transports[(command - 1) % 3]);
}

void CIPFinderForm::onDoubleClick()
{
    KLV::MainForm* mainForm = KLV::MainForm::instance();
    // The current viewer's zero-based position plus one is the channel number; a position below 0
    // assigns nothing.
    const int position = mainForm ? mainForm->indexOfViewer(mainForm->getCurrentViewer()) : -1;
    if (position >= 0)
        assignToChannel(position + 1, L"UDP");
}

void CIPFinderForm::assignToChannel(int32_t number, const wchar_t* transport)
{
    // The camera of the row selected now: rows move under a kept index when sorted or deselected.
    const int row = selectedRow();
    // Nothing changes without a valid selected row and a channel for the number.
    KLV::Channel* channel = row >= 0 && row < int(entries_.size()) ? KLV::getChannel(number) : nullptr;
    if (channel == nullptr)
        return;
    const IPFinderEntry& entry = entries_[size_t(row)];
    channel->setIP(dotted(entry.address, L"%d.%d.%d.%d").c_str());
    // A camera that told no valid port keeps the channel's.
    if (entry.httpPort1 > 0)
        channel->setPort(KLV::Channel::ControlPortIndex, entry.httpPort1);
    // The streaming URL, login and password are filled only when empty, so values already set on
    // the channel are kept.
    if (channel->getStreamingURL().empty())
        channel->setStreamingURL(DefaultStreamPath);
    if (channel->getLoginID().empty())
        channel->setLoginID(itemText(IdEdit).c_str());
    if (channel->getPassword().empty())
        channel->setPassword(itemText(PasswordEdit).c_str());
    channel->setMediaType(transport);

    KLV::MainForm* mainForm = KLV::MainForm::instance();
    KLV::Viewer* viewer = mainForm ? mainForm->getViewer(number) : nullptr;
    if (viewer == nullptr)
        return;
    // The viewer is stopped, given the channel and connected again, so it follows the new address.
    // The channel is marked modified and all channels are saved only when a viewer exists;
    // otherwise the function returns first.
    viewer->Stop();
    viewer->applyChannel(channel);
    viewer->connect();
    channel->setModified(true);
    KLV::saveAllChannels(nullptr);
}

void CIPFinderForm::enableInputs(bool on)
{
    // The port and MAC edits are not in this list and keep their state.
    for (int id : {SearchButton, SubmitButton, ListId, NameEdit, IpControl, NetmaskControl, GatewayControl,
                   IdEdit, PasswordEdit}) {
        if (QWidget* control = item(id))
            control->setEnabled(on);
    }
}

void CIPFinderForm::clearEdits()
{
    // IdEdit and PasswordEdit are not cleared, so the typed login survives new searches.
    for (int id : {NameEdit, Port1Edit, MacEdit, Port2Edit})
        setItemText(id, L"");
    for (platform::ui::IpAddressEdit* address : {ip_, netmask_, gateway_}) {
        if (address != nullptr)
            address->clearAddress();
    }
}
