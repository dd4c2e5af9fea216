// Start-up in a program folder without the folder of pictures: this test program's own folder.
#include "apps/station/core/app/app_use_case.h"

#include "apps/station/core/accounts/tests/message_box_fixture.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/res/picture_list.h"
#include "platform/base/files.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

using StartUpTest = MessageBoxFixture;

QMessageBox* shownBox()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// An unattended start must reach the session: the warning stays on the screen while start-up goes on.
TEST_F(StartUpTest, WithoutThePicturesItLogsWhereItLookedTellsTheOperatorAndGoesOn)
{
    const std::string folder = platform::fs::executableFolder() + "/image";
    ASSERT_FALSE(platform::fs::exists(folder));
    platform::ui::setMessageBoxPresenter({});

    // Were start-up to wait for an answer, this would give it.
    bool waitedForAnswer = false;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        waitedForAnswer = true;
        if (QMessageBox* box = shownBox())
            box->accept();
    });
    answer.start(0);
    EXPECT_TRUE(app_.getAppUseCase()->startUp());
    EXPECT_FALSE(waitedForAnswer) << "start-up waited for the operator";

    const QMessageBox* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdWString(),
              L"The program's pictures are missing, so its toolbar and buttons cannot be shown. "
              L"Install them in the folder image beside the program and start the program "
              L"again. The folder looked in:\n" +
                  fromUtf8(folder));
    const std::wstring line = L"error: " + std::to_wstring(pictureFileNames().size()) +
                              L" pictures missing in " + fromUtf8(folder) + L", the first btn_exit.gif";
    KLV::LogDAO* store = KLV::LogDAO::getInstance();
    std::lock_guard lock(*store);
    EXPECT_EQ(std::count_if(store->lines().begin(), store->lines().end(),
                            [&](const std::wstring& logged) { return logged.ends_with(line); }),
              1)
        << line;
}

} // namespace
