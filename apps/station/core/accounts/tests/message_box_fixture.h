#pragma once

#include "apps/station/core/accounts/tests/account_fixture.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

#include <string>
#include <vector>

// The accounts' fixture with the English resources, and the texts of the message boxes raised,
// each answered with OK.
class MessageBoxFixture : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        platform::ui::setResourceModule(&resources_);
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            messages_.push_back(request.text);
            return int(platform::ui::IdOk);
        });
    }
    void TearDown() override
    {
        platform::ui::setMessageBoxPresenter({});
        AccountFixture::TearDown();
        platform::ui::setResourceModule(nullptr);
    }

    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
    std::vector<std::wstring> messages_;
};
