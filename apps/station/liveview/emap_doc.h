#pragma once

#include <string>

#include "platform/ui/document_template.h"

namespace KLV {

class EMapView;

// An eMap document: an ini file with the map's title and picture in section MAIN and, for each
// camera n, section CAMERAn with CamAdded and the icon's left and top (CamIconX, CamIconY).
// Relative paths resolve against the application's working directory.
class EMapDoc : public platform::ui::Document {
public:
    void setView(EMapView* view) { view_ = view; }
    EMapView* getView() const { return view_; }

    bool onNewDocument() override;
    bool onOpenDocument(const std::wstring& path) override;
    bool onSaveDocument(const std::wstring& path) override;
    bool isModified() const override { return modified_; }
    void setModified(bool modified) override { modified_ = modified; }

    // A missing file is created empty and loads as an empty map. False without a view or a path.
    bool load(const std::wstring& path);
    bool save(const std::wstring& path);

private:
    EMapView* view_ = nullptr;
    bool modified_ = false;
};

} // namespace KLV
