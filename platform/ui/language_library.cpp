#include "platform/ui/language_library.h"

#include <dlfcn.h>

namespace platform::ui {

std::unique_ptr<LanguageLibrary> LanguageLibrary::load(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto entry = reinterpret_cast<LanguageResourcesFunction>(::dlsym(handle, LanguageResourcesEntry));
    const LanguageResources* resources = entry ? entry() : nullptr;
    if (!resources) {
        ::dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<LanguageLibrary>(new LanguageLibrary(handle, *resources));
}

LanguageLibrary::LanguageLibrary(void* handle, const LanguageResources& resources)
    : handle_(handle), resources_(resources), module_(resources.tables, resources.productVersion)
{
}

LanguageLibrary::~LanguageLibrary()
{
    ::dlclose(handle_);
}

std::wstring LanguageLibrary::productVersion() const
{
    return module_.productVersion();
}

} // namespace platform::ui
