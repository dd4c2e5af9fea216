#pragma once

#include "apps/station/core/forms/form.h"

namespace KLV {

// Base of the configuration dialog's pages: one instance of each, created with its window on first
// use and forgotten when deleted. Enter and Escape never close a page.
template <class Page> class ConfigurationPage : public Form {
public:
    // The page, created with parent on first use.
    static Page* getInstance(QWidget* parent)
    {
        if (!instance_) {
            instance_ = new Page(parent);
            instance_->create();
        }
        return instance_;
    }
    // The existing page, or null.
    static Page* instance() { return instance_; }

    ~ConfigurationPage() override
    {
        if (instance_ == this)
            instance_ = nullptr;
    }

protected:
    ConfigurationPage(int32_t dialogId, QWidget* parent) : Form(dialogId, parent)
    {
        setIgnoresEnterAndEscape(true);
    }

private:
    static inline Page* instance_ = nullptr;
};

} // namespace KLV
