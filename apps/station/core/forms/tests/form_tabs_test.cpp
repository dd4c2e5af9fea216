/*
 * Tests Form states and strings against an in-memory resource module, Tabs page numbering and
 * visibility, and CPureStatic redrawing over a painted background. The fixture installs the
 * ResourceModule before each test and removes it afterwards. Forms created from a dialog id in
 * between take their template and strings from that module. TestForm can mark itself failed during
 * initialisation.
 */
#include "apps/station/core/forms/form.h"
#include "apps/station/core/forms/pure_static.h"
#include "apps/station/core/forms/tabs.h"
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPointer>
#include <QTabBar>

namespace {

using namespace platform::ui;

// Template 300 is a child dialog holding one label; template 301 is a popup with no controls.
constexpr ControlTemplate kPageControls[] = {{ControlClass::Label, 10, 0, 0, 50, 20, L"page", StyleNone}};
constexpr DialogTemplate kTemplates[] = {
    {300, L"Page", 200, 100, DialogChild, kPageControls, 1},
    {301, L"Broken", 200, 100, DialogPopup, nullptr, 0},
};
constexpr StringEntry kStrings[] = {{61294, L"Login"}};

// A form that fails its initialisation when asked to.
class TestForm : public KLV::Form {
public:
    // Forms here have no parent.
    TestForm(int dialogId, bool failInit) : Form(dialogId, nullptr), failInit_(failInit) {}

protected:
    // Runs during create(), so create() still returns true when the form marks itself failed.
    void onInitDialog() override
    {
        if (failInit_)
            setState(FormFailed);
    }

private:
    bool failInit_;
};

class FormTest : public testing::Test {
protected:
    void SetUp() override { setResourceModule(&resources); }
    void TearDown() override { setResourceModule(nullptr); }

    // A page titled title, created from its template.
    KLV::Form* page(const wchar_t* title)
    {
        // Built from template 300. The caption becomes the window title, which Tabs uses as the
        // tab text.
        auto* form = new TestForm(300, false);
        form->create();
        form->setCaption(title);
        return form;
    }

    // One string and two templates, the counts of the arrays above.
    ResourceModule resources{{kStrings, 1, kTemplates, 2}};
};

TEST_F(FormTest, StateFollowsCreationAndInitialisation)
{
    // Made with new because close() deletes the form, as the QPointer check below shows.
    auto* form = new TestForm(300, false);
    EXPECT_EQ(form->getState(), FormNew);
    EXPECT_FALSE(form->isValid());
    ASSERT_TRUE(form->create());
    EXPECT_EQ(form->getState(), FormReady);
    EXPECT_TRUE(form->isValid());
    EXPECT_EQ(form->getDialogId(), 300);
    EXPECT_EQ(form->loadString(61294), L"Login");
    // An id the module does not hold gives an empty string.
    EXPECT_EQ(form->loadString(1), L"");
    EXPECT_EQ(form->setCaption(L"Lock"), L"Lock");
    // A null caption returns an empty string and leaves the current caption unchanged.
    EXPECT_EQ(form->setCaption(nullptr), L"");
    EXPECT_EQ(form->getCaption(), L"Lock");
    EXPECT_EQ(form->windowTitle(), "Lock");
    QPointer<QWidget> guard(form);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(guard.isNull());

    // On the stack because it is never closed. create() succeeds, but the state is FormFailed.
    TestForm failing(301, true);
    ASSERT_TRUE(failing.create());
    EXPECT_EQ(failing.getState(), FormFailed);
    TestForm withoutTemplate(999, false);
    // Id 999 has no template, so runModal returns -1 and the form is marked failed.
    EXPECT_EQ(withoutTemplate.runModal(), -1);
    EXPECT_EQ(withoutTemplate.getState(), FormFailed);
}

TEST_F(FormTest, TabsShowOnlyTheSelectedPage)
{
    QWidget dialog;
    dialog.resize(500, 400);
    dialog.show();
    KLV::Tabs* tabs = KLV::Tabs::create(0, QRect(10, 10, 400, 300), &dialog);
    EXPECT_FALSE(tabs->addPage(nullptr));
    KLV::Form* pages[] = {page(L"Fundamental"), page(L"Channel"), page(L"Event")};
    for (KLV::Form* form : pages)
        ASSERT_TRUE(tabs->addPage(form));
    EXPECT_EQ(tabs->getPageCount(), 3);
    ASSERT_EQ(tabs->tabBar()->count(), 3);
    EXPECT_EQ(tabs->tabBar()->tabText(1), "Channel");
    // A page is placed inside the area below the tabs.
    EXPECT_TRUE(tabs->displayArea().contains(pages[0]->geometry()));
    const auto visible = [&] {
        std::vector<bool> shown;
        for (KLV::Form* form : pages)
            shown.push_back(form->isVisible());
        return shown;
    };
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));

    EXPECT_TRUE(tabs->showPage(2));
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    // Numbers past the last page and negative numbers are refused; 0 shows the current page, here
    // page 2.
    EXPECT_FALSE(tabs->showPage(4));
    EXPECT_FALSE(tabs->showPage(-1));
    EXPECT_TRUE(tabs->showPage(0));
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(tabs->showPage(3));
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));

    // A removed page keeps its tab, and the pages after it keep their numbers.
    EXPECT_EQ(tabs->removePage(1), pages[0]);
    // Removing the same number twice gives null the second time. The page count drops to 2, but
    // the tab bar keeps 3 tabs.
    EXPECT_EQ(tabs->removePage(1), nullptr);
    EXPECT_EQ(tabs->getPageCount(), 2);
    EXPECT_EQ(tabs->tabBar()->count(), 3);
    EXPECT_TRUE(tabs->showPage(2));
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    // The new page gets number 4: number 1 is not reused and 3 stays with the third page.
    KLV::Form* fourth = page(L"Schedule");
    ASSERT_TRUE(tabs->addPage(fourth));
    EXPECT_TRUE(tabs->showPage(4));
    EXPECT_TRUE(fourth->isVisible());
    EXPECT_FALSE(pages[2]->isVisible());

    // destroyAll closes and deletes the pages it still holds. The removed page survives, so the
    // test deletes it itself.
    QPointer<QWidget> stored(pages[2]);
    QPointer<QWidget> removed(pages[0]);
    EXPECT_TRUE(tabs->destroyAll());
    EXPECT_TRUE(stored.isNull());
    EXPECT_FALSE(removed.isNull());
    delete pages[0];
}

// Paints a striped picture background, as the main window does below its texts.
class PictureBackground : public QWidget {
protected:
    // Vertical stripes 2 pixels wide, every 4 pixels, so any leftover text pixels would stand out
    // against them.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 4)
            painter.fillRect(x, 0, 2, height(), QColor(0x20, 0x60, 0xA0));
    }
};

// Shows each text in turn in one label and returns the picture after the last one.
QImage textOverBackground(const QStringList& texts)
{
    PictureBackground parent;
    parent.resize(220, 40);
    auto* text = new CPureStatic(&parent);
    text->setGeometry(10, 10, 200, 20);
    parent.show();
    for (const QString& value : texts) {
        text->setText(value);
        parent.grab(); // paints this text before the next one replaces it
    }
    return parent.grab().toImage();
}

TEST(PureStaticTest, AShorterTextLeavesNoTraceOfTheLongerOne)
{
    // The image after a long text is replaced by a short one must equal the image of the short
    // text drawn fresh.
    const QImage replaced = textOverBackground({"2026/12/14 08:00:00 CPU 100%", "CPU 5%"});
    const QImage fresh = textOverBackground({"CPU 5%"});
    EXPECT_EQ(replaced, fresh);
    const QImage background = textOverBackground({""});
    // A non-empty text must change the image, otherwise the comparison above would prove nothing.
    EXPECT_NE(fresh, background);
    EXPECT_EQ(background.pixel(150, 20), fresh.pixel(150, 20)); // right of the text, the picture shows
}

} // namespace
