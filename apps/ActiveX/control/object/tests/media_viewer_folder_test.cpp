// ShowFileFolderDialog: the folder browser opens at the given folder and hands back the folder
// chosen, unless its path is too long to keep.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/dispatch_call.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <string>

namespace {

using namespace platform::com;

// Drives the folder dialog through its dispatch id. Before each call a zero-delay timer is queued;
// it finds the modal file dialog, selects a folder and accepts it. The call's BSTR result is then
// compared with the expected path. One short folder comes back as its full path, and one very deep
// folder comes back empty.
constexpr DISPID kShowFileFolderDialog = 0x00FF000F;

TEST(MediaViewerFolderDialog, HandsBackTheChosenFolderUnlessItsPathIsTooLong)
{
    TempFolder folder;
    const std::filesystem::path root = folder.root();
    // Two components of 150 characters each put this path past 300 characters, which is the case
    // that must come back empty.
    const std::filesystem::path deep = root / std::string(150, 'a') / std::string(150, 'b');
    std::filesystem::create_directories(root / "media");
    std::filesystem::create_directories(deep);
    ViewerEnvironment environment;
    environment.makeClient = [] { return MediaClient::create(0); };
    auto* viewer = new MediaViewer(std::move(environment));
    viewer->AddRef();

    struct Case {
        std::filesystem::path chosen;
        std::wstring handedBack; // empty: the out text is left empty
    };
    for (const Case& c : {Case{root / "media", (root / "media").wstring()}, Case{deep, L""}}) {
        SCOPED_TRACE(c.chosen.string());
        // The timer fires inside the dialog's modal loop, so the dialog is the active modal widget
        // by then; if it is not, the test fails.
        QTimer::singleShot(0, [chosen = c.chosen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString(chosen.string()));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Variant result;
        // The starting folder is the temporary root.
        ASSERT_EQ(callMethod(viewer, kShowFileFolderDialog, &result, Variant(root.wstring()), Variant(0)),
                  S_OK);
        ASSERT_EQ(result.vt, VT_BSTR);
        EXPECT_EQ(std::wstring(bstrText(result.bstrVal)), c.handedBack);
    }
    viewer->Release();
}

} // namespace
