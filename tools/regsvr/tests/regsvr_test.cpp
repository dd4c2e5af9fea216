// Registers the test control library with the real regsvr program into a registry file of the
// test's own, creates the control by ProgID inside a Qt host widget, calls it by DISPID, receives its
// event, and unregisters it.
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/server.h"
#include "platform/com/tests/test_control_ids.h"

#include "platform/base/registry.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"
#include "platform/ui/control_id.h"
#include "platform/ui/gui_dispatcher.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::com;
using testsupport::processEventsUntil;
using testsupport::ProgramResult;
using testsupport::runProgram;

class Registration : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("KLV_REGISTRY", registryFile.c_str(), 1); }
    void TearDown() override { ::unsetenv("KLV_REGISTRY"); }

    TempFolder folder;
    const std::string registryFile = folder.path("registry.reg");
};

TEST_F(Registration, RegisteredControlIsCreatedByProgIdCalledAndHeardThenUnregistered)
{
    const ProgramResult registered = runProgram({REGSVR_PROGRAM, TEST_CONTROL_LIBRARY});
    ASSERT_EQ(registered.exitCode, 0) << registered.output;
    EXPECT_NE(registered.output.find("DllRegisterServer"), std::string::npos);

    const std::string file = readFile(registryFile).value_or("");
    char absolute[PATH_MAX];
    ASSERT_NE(::realpath(TEST_CONTROL_LIBRARY, absolute), nullptr);
    EXPECT_NE(file.find("[HKEY_CLASSES_ROOT\\ZvTest.TestControl.1\\CLSID]\n\"\"=\"{F657CC03-E4B2-40C4-9B8D-"
                        "5DE54C8F5468}\""),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("\"\"=\"" + std::string(absolute) + "\"\n\"ThreadingModel\"=\"Apartment\""),
              std::string::npos)
        << file;
    EXPECT_EQ(classOfProgId(L"ZvTest.TestControl"), test_control::clsid);

    QWidget host;
    HRESULT error = E_FAIL;
    auto control = HostedControl::create(test_control::progId, &host, 1801, &error);
    ASSERT_TRUE(control) << hresultText(error);
    EXPECT_EQ(control->widget()->parentWidget(), &host);
    EXPECT_EQ(platform::ui::findControl(&host, 1801), control->widget());

    ASSERT_EQ(putProperty(control->dispatch(), test_control::captionId, Variant(L"camera 1")), S_OK);
    Variant caption;
    ASSERT_EQ(getProperty(control->dispatch(), test_control::captionId, &caption), S_OK);
    ASSERT_EQ(caption.vt, VT_BSTR);
    EXPECT_EQ(bstrText(caption.bstrVal), L"camera 1");

    // The event is fired on the control's own thread; the host has it marshalled to the GUI thread.
    struct Heard {
        int controlId;
        DISPID id;
        int32_t sum;
        std::wstring text;
        bool onGuiThread;
    };
    std::vector<Heard> heard;
    std::atomic<int> direct{0};
    ASSERT_EQ(control->connectEvents(
                  test_control::events,
                  onGuiThread(&host,
                              [&](int controlId, DISPID id, const EventArguments& arguments) {
                                  heard.push_back({controlId, id, arguments.int32(0), arguments.text(1),
                                                   platform::ui::isGuiThread()});
                              })),
              S_OK);
    Variant sum;
    ASSERT_EQ(callMethod(control->dispatch(), test_control::addId, &sum, Variant(2), Variant(40)), S_OK);
    ASSERT_EQ(sum.vt, VT_I4);
    EXPECT_EQ(sum.lVal, 42);
    ASSERT_TRUE(processEventsUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].controlId, 1801);
    EXPECT_EQ(heard[0].id, test_control::onAddedId);
    EXPECT_EQ(heard[0].sum, 42);
    EXPECT_EQ(heard[0].text, L"added");
    EXPECT_TRUE(heard[0].onGuiThread);

    // A direct handler runs on the firing thread; after disconnecting nothing arrives.
    ASSERT_EQ(control->connectEvents(test_control::events,
                                     [&](int, DISPID, const EventArguments&) {
                                         if (!platform::ui::isGuiThread()) {
                                             ++direct;
                                         }
                                     }),
              S_OK);
    ASSERT_EQ(callMethod(control->dispatch(), test_control::addId, &sum, Variant(1), Variant(1)), S_OK);
    EXPECT_EQ(direct, 1);
    control->disconnectEvents();
    ASSERT_EQ(callMethod(control->dispatch(), test_control::addId, &sum, Variant(1), Variant(1)), S_OK);
    EXPECT_EQ(direct, 1);

    // The library stays loaded while the host lives; it may be unloaded only without live objects.
    std::string loadError;
    void* library = loadServerLibrary(TEST_CONTROL_LIBRARY, loadError);
    ASSERT_NE(library, nullptr) << loadError;
    const auto canUnloadNow = reinterpret_cast<DllServerEntry>(serverEntry(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    control.reset();
    EXPECT_EQ(platform::ui::findControl(&host, 1801), nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);

    const ProgramResult unregistered = runProgram({REGSVR_PROGRAM, "-u", TEST_CONTROL_LIBRARY});
    ASSERT_EQ(unregistered.exitCode, 0) << unregistered.output;
    EXPECT_FALSE(classOfProgId(test_control::progId));
    EXPECT_FALSE(serverLibraryOf(test_control::clsid));
    EXPECT_EQ(readFile(registryFile).value_or("").find("ZvTest"), std::string::npos);
    void* object = nullptr;
    EXPECT_EQ(createByProgId(test_control::progId, IID_IDispatch, &object), CO_E_CLASSSTRING);
    EXPECT_EQ(HostedControl::create(test_control::progId, &host, 1801, &error), nullptr);
    EXPECT_EQ(error, CO_E_CLASSSTRING);
}

TEST(GuiEvents, ArriveLaterAsCopiesAndOnlyWhileTheTargetLives)
{
    auto target = std::make_unique<QObject>();
    std::vector<std::wstring> texts;
    std::vector<VARTYPE> bufferTypes;
    const EventHandler handler = onGuiThread(target.get(), [&](int, DISPID, const EventArguments& arguments) {
        texts.push_back(arguments.text(0));
        bufferTypes.push_back(arguments[1].vt);
    });
    ComPtr<IDispatch> sink(new EventSink(test_control::events, 1801, handler));

    // The firing side frees its texts and its buffer right after the call.
    auto fireOnce = [&] {
        uint8_t buffer[4] = {1, 2, 3, 4};
        VARIANT reversed[2] = {Variant::reference(buffer), {}};
        reversed[1].vt = VT_BSTR;
        reversed[1].bstrVal = newBstr(L"event text");
        DISPPARAMS params{reversed, nullptr, 2, 0};
        EXPECT_EQ(sink->Invoke(7, DISPATCH_METHOD, &params, nullptr, nullptr), S_OK);
        VariantClear(&reversed[1]);
    };
    fireOnce();
    EXPECT_TRUE(texts.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !texts.empty(); }));
    EXPECT_EQ(texts, std::vector<std::wstring>{L"event text"});
    EXPECT_EQ(bufferTypes, std::vector<VARTYPE>{VT_EMPTY});

    fireOnce();
    target.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(Registration, RegsvrReportsEachFailureWithItsExitCode)
{
    // A registry path below a plain file cannot be written.
    writeFile(folder.path("plain"), "");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string registry;
        int exitCode;
        const char* message;
    } cases[] = {
        {"no library", {}, registryFile, 1, "usage: regsvr [-u] <library.so>"},
        {"unknown option", {"-x", TEST_CONTROL_LIBRARY}, registryFile, 1, "usage"},
        {"missing file", {folder.path("absent.so")}, registryFile, 2, "no such file"},
        {"not a library", {folder.path("plain")}, registryFile, 2, "cannot load"},
        {"no entry", {NO_ENTRIES_LIBRARY}, registryFile, 3, "has no entry DllRegisterServer"},
        {"no unregister entry",
         {"-u", NO_ENTRIES_LIBRARY},
         registryFile,
         3,
         "has no entry DllUnregisterServer"},
        {"registry not writable",
         {TEST_CONTROL_LIBRARY},
         folder.path("plain/registry.reg"),
         4,
         "DllRegisterServer in"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ::setenv("KLV_REGISTRY", test.registry.c_str(), 1);
        std::vector<std::string> arguments = test.arguments;
        arguments.insert(arguments.begin(), REGSVR_PROGRAM);
        const ProgramResult outcome = runProgram(arguments);
        EXPECT_EQ(outcome.exitCode, test.exitCode) << outcome.output;
        EXPECT_NE(outcome.output.find(test.message), std::string::npos) << outcome.output;
    }
    EXPECT_FALSE(readFile(registryFile));
}

TEST_F(Registration, CreationFailsClearlyForClassesWithoutAUsableLibrary)
{
    namespace registry = platform::registry;
    const std::wstring root = L"HKEY_CLASSES_ROOT\\";
    const std::wstring clsid = guidText(test_control::clsid);
    ASSERT_TRUE(registry::setString(root + L"Zv.NoServer\\CLSID", L"", clsid));
    ASSERT_TRUE(
        registry::setString(root + L"Zv.Relative\\CLSID", L"", L"{00000000-0000-0000-0000-00000000000A}"));
    ASSERT_TRUE(registry::setString(root + L"CLSID\\{00000000-0000-0000-0000-00000000000A}\\InprocServer32",
                                    L"", L"libpavexa.so"));
    ASSERT_TRUE(
        registry::setString(root + L"Zv.Missing\\CLSID", L"", L"{00000000-0000-0000-0000-00000000000B}"));
    ASSERT_TRUE(registry::setString(root + L"CLSID\\{00000000-0000-0000-0000-00000000000B}\\InprocServer32",
                                    L"", platform::utf8::toWide(folder.path("absent.so"))));
    ASSERT_TRUE(
        registry::setString(root + L"Zv.NoEntries\\CLSID", L"", L"{00000000-0000-0000-0000-00000000000C}"));
    ASSERT_TRUE(registry::setString(root + L"CLSID\\{00000000-0000-0000-0000-00000000000C}\\InprocServer32",
                                    L"", platform::utf8::toWide(NO_ENTRIES_LIBRARY)));
    const struct {
        const wchar_t* progId;
        HRESULT expected;
    } cases[] = {
        {L"", CO_E_CLASSSTRING},
        {L"CLSID\\..", CO_E_CLASSSTRING},
        {L"Zv.NoServer", REGDB_E_CLASSNOTREG},
        {L"Zv.Relative", REGDB_E_CLASSNOTREG},
        {L"Zv.Missing", CO_E_DLLNOTFOUND},
        {L"Zv.NoEntries", CO_E_ERRORINDLL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(platform::utf8::fromWide(test.progId));
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(createByProgId(test.progId, IID_IDispatch, &object), test.expected);
        EXPECT_EQ(object, nullptr);
    }
}

} // namespace
