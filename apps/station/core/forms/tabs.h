#pragma once

#include <QWidget>

#include <cstdint>
#include <map>

class QTabBar;

namespace KLV {

class Form;

// A tab control that owns numbered pages (1, 2, ...) and shows one of them in its display area,
// the area below the tabs. Choosing a tab only tells tabBar()'s listeners; the owner shows the
// page. GUI thread only.
class Tabs : public QWidget {
public:
    // A visible child of parent with fixed-width tabs; id 0 takes the class's next id.
    static Tabs* create(int32_t id, const QRect& rect, QWidget* parent);

    // Closes every page (Form::close) and deletes the control; true.
    virtual bool destroyAll();
    virtual bool isValid() const;
    // Appends a tab named by the page's window title and places the page, hidden, in the display
    // area; false for a null page.
    virtual bool addPage(Form* page);
    // Forgets the page and returns it, or null; its tab stays and the other pages keep their
    // numbers, which are never given again.
    virtual Form* removePage(int32_t number);
    // Shows page number (0: the current page) in the display area and hides the others.
    virtual bool showPage(int32_t number);
    virtual int32_t getId() const;
    virtual int32_t getPageCount() const;

    QTabBar* tabBar() const { return tabBar_; }
    // The area below the tabs, in the coordinates of the pages' parent.
    QRect displayArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Tabs(int32_t id, QWidget* parent);
    // The parent of the pages: the control's parent, or the control itself without one.
    QWidget* pageHost();

    std::map<int32_t, Form*> pages_;
    int32_t id_;
    int32_t pageCount_ = 0;
    int32_t lastNumber_ = 0;
    int32_t currentPage_ = 1;
    QTabBar* tabBar_;
};

} // namespace KLV
