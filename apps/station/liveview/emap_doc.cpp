#include "apps/station/liveview/emap_doc.h"

#include "apps/station/core/files/path_helpers.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/image_button.h"
#include "apps/station/liveview/emap_view.h"
#include "platform/base/files.h"
#include "platform/base/profile.h"

namespace KLV {

namespace {

constexpr wchar_t MainSection[] = L"MAIN";
constexpr uint32_t TextSize = 256;

std::wstring cameraSection(int32_t n)
{
    return L"CAMERA" + std::to_wstring(n);
}

std::wstring readText(const wchar_t* section, const std::wstring& key, const std::wstring& file)
{
    wchar_t buffer[TextSize] = {};
    platform::profile::getString(section, key.c_str(), L"", buffer, TextSize, file.c_str());
    return buffer;
}

bool writeValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                const std::wstring& file)
{
    return platform::profile::writeString(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

bool ensureFile(const std::wstring& path)
{
    return platform::fs::exists(toUtf8(path)) || createEmptyFile(path.c_str());
}

} // namespace

bool EMapDoc::onNewDocument()
{
    if (view_ != nullptr)
        view_->reset();
    return true;
}

bool EMapDoc::onOpenDocument(const std::wstring& path)
{
    if (view_ != nullptr)
        view_->reset();
    return load(resolveAgainstWorkingDir(path));
}

bool EMapDoc::onSaveDocument(const std::wstring& path)
{
    if (!save(resolveAgainstWorkingDir(path)))
        return false;
    modified_ = false;
    return true;
}

bool EMapDoc::load(const std::wstring& path)
{
    if (view_ == nullptr || path.empty() || !ensureFile(path))
        return false;
    platform::profile::ReadBatch batch(path.c_str());
    setTitle(readText(MainSection, EMapView::keyName(1), path));
    view_->setBackgroundImage(readText(MainSection, EMapView::keyName(2), path));
    for (int32_t n = 1; n <= EMapView::CameraCount; ++n) {
        const std::wstring section = cameraSection(n);
        if (platform::profile::getInt(section.c_str(), EMapView::keyName(3).c_str(), 0, path.c_str()) == 0)
            continue;
        view_->addCamera(n);
        if (ImageButton* icon = view_->getIcon(n)) {
            const ControlRect rect = icon->getRect();
            const auto x = int32_t(
                platform::profile::getInt(section.c_str(), EMapView::keyName(4).c_str(), 0, path.c_str()));
            const auto y = int32_t(
                platform::profile::getInt(section.c_str(), EMapView::keyName(5).c_str(), 0, path.c_str()));
            icon->setRect(x, y, rect.width, rect.height);
            icon->show();
        }
    }
    view_->update();
    return true;
}

bool EMapDoc::save(const std::wstring& path)
{
    if (view_ == nullptr || path.empty() || !ensureFile(path))
        return false;
    bool written = writeValue(MainSection, EMapView::keyName(1), title(), path) &&
                   writeValue(MainSection, EMapView::keyName(2), view_->getBackgroundPath(), path);
    for (int32_t n = 1; n <= EMapView::CameraCount && written; ++n) {
        const std::wstring section = cameraSection(n);
        written = writeValue(section, EMapView::keyName(3), view_->isCameraAdded(n) ? L"1" : L"0", path);
        if (const ImageButton* icon = view_->getIcon(n); icon && written) {
            const ControlRect rect = icon->getRect();
            written = writeValue(section, EMapView::keyName(4), std::to_wstring(rect.x), path) &&
                      writeValue(section, EMapView::keyName(5), std::to_wstring(rect.y), path);
        }
    }
    return written;
}

} // namespace KLV
