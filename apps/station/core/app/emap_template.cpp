/*
 * Makes the eMap's document template with its four recent files, and leaves making its frame to
 * the factory its creator supplies.
 */
#include "apps/station/core/app/emap_template.h"

namespace KLV {

EMapTemplate::EMapTemplate(const std::wstring& description, FrameFactory factory)
    : DocumentTemplate(description, RecentFileCount), factory_(std::move(factory))
{
}

EMapWindow* EMapTemplate::createFrame()
{
    return factory_ ? factory_(*this) : nullptr;
}

} // namespace KLV
