#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QTabBar;

namespace platform::ui {

// A tab control: a row of tabs over a framed display area in which the owner places its pages
// (as children of the control). When the operator chooses another tab, the changing handler hears
// the tab being left, then the changed handler the tab chosen; setting the tab from the program
// tells neither. GUI thread only.
class TabControl : public QWidget {
public:
    explicit TabControl(QWidget* parent);

    // Inserts a tab at index (appends beyond the last); returns its index.
    int insertItem(int index, const std::wstring& text);
    int itemCount() const;
    std::wstring itemText(int index) const;
    // -1 without tabs.
    int currentIndex() const;
    void setCurrentIndex(int index);
    // The area below the tabs, inside the frame, in the control's coordinates.
    QRect displayArea() const;
    QTabBar* tabBar() const { return tabBar_; }

    void setSelectionChangingHandler(std::function<void(int leaving)> handler)
    {
        onChanging_ = std::move(handler);
    }
    void setSelectionChangedHandler(std::function<void(int chosen)> handler)
    {
        onChanged_ = std::move(handler);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTabBar();

    QTabBar* tabBar_;
    int shownIndex_ = -1;
    bool settingFromProgram_ = false;
    std::function<void(int)> onChanging_;
    std::function<void(int)> onChanged_;
};

} // namespace platform::ui
