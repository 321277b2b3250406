// The view selector: choosing from the list or with Enter, the recently chosen section, and
// positions and view changes from outside that choose nothing.
#include "report/report_table.h"
#include "report/report_view.h"
#include "report/view_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// Fixture with a combo box above a report view in one window, linked by setReportView; the table
// is opened before the view is built on it, and the combo gets focus so that key clicks reach it.
class ViewComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.Open();
        auto* layout = new QVBoxLayout(&window);
        combo = new OvcViewComboBox1(&window);
        view = new OvcDbReportView1(table, &window);
        layout->addWidget(combo);
        layout->addWidget(view);
        combo->setReportView(view);
        window.resize(660, 360);
        window.show();
        window.activateWindow();
        // Keyboard and focus checks need an active window, so the fixture stops here if the window
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        combo->setFocus();
    }

    QStringList entries() const {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // Drops the list down and clicks the entry at `index`.
    void pick(int index) {
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        // The click lands on the centre of the row's rectangle, in the coordinates of the list's
        // viewport; processEvents then lets the activation run before the caller checks anything.
        const QPoint at = list->visualRect(list->model()->index(index, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }

    void pickTitle(const QString& title) {
        // The list shows the recent section above the main titles, so the row is the recent count
        // plus the main index. For example, with two recent titles, "By Domain" (main index 1) is
        // row 3.
        const int main = combo->viewTitles().indexOf(title);
        ASSERT_GE(main, 0);
        pick(int(combo->recentTitles().size()) + main);
    }

    MemRep table;
    QWidget window;
    OvcViewComboBox1* combo = nullptr;
    OvcDbReportView1* view = nullptr;
};

// The main section in order; with no recent titles this is the whole list.
const QStringList kTitles = {"List", "By Domain", "By Domain/Directory", "By Fille Type"};

TEST_F(ViewComboTest, ListsTheViewsAndShowsTheActiveOne) {
    EXPECT_EQ(combo->objectName(), "OvcViewComboBox1");
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(entries(), kTitles);
    EXPECT_EQ(combo->position(), 0);
    EXPECT_EQ(combo->currentText(), "List");
}

// Positions count the recent rows first, so a title shown from the main section sits at the recent
// count plus its main index.
TEST_F(ViewComboTest, PickingActivatesAndKeepsThreeRecentTitlesMostRecentFirst) {
    pickTitle("By Domain");
    EXPECT_EQ(view->activeView(), "By_Domain");
    // The offscreen platform leaves its popup window active, so ask the window itself.
    EXPECT_EQ(window.focusWidget(), view);
    EXPECT_EQ(combo->recentTitles(), QStringList({"By Domain"}));
    EXPECT_EQ(entries(), QStringList({"By Domain"}) + kTitles);
    EXPECT_EQ(combo->position(), 1 + 1); // shown in the main section

    pickTitle("By Fille Type");
    pickTitle("List");
    pickTitle("By Domain/Directory");
    EXPECT_EQ(combo->recentTitles(),
              QStringList({"By Domain/Directory", "List", "By Fille Type"})); // oldest dropped
    EXPECT_EQ(entries(), combo->recentTitles() + kTitles);
    EXPECT_EQ(view->activeView(), "By_Domain_Directory");
    // 3 recent rows plus main index 2 of "By Domain/Directory".
    EXPECT_EQ(combo->position(), 3 + 2);

    // A recent entry moves to the front; the title shows in the main section.
    pick(2); // "By Fille Type"
    EXPECT_EQ(combo->recentTitles(), QStringList({"By Fille Type", "By Domain/Directory", "List"}));
    EXPECT_EQ(view->activeView(), "By_Fille_Type");
    // 3 recent rows plus main index 3 of "By Fille Type".
    EXPECT_EQ(combo->position(), 3 + 3);
}

// Picking the entry already shown still records it, and so does closing the list with Escape after
// setPosition.
TEST_F(ViewComboTest, PickingTheShownEntryOrClosingTheListCountsAsChoosing) {
    pickTitle("List"); // already shown
    EXPECT_EQ(combo->recentTitles(), QStringList({"List"}));

    combo->setPosition(1 + 1); // "By Domain", shown only
    combo->showPopup();
    // Escape goes to the popup list rather than to the closed combo.
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(combo->recentTitles(), QStringList({"By Domain", "List"}));
    EXPECT_EQ(view->activeView(), "By_Domain");
}

TEST_F(ViewComboTest, EnterChoosesWhatTheArrowsOnlyShow) {
    // Two Down presses move from "List" at row 0 to row 2. They change only what is shown: no view
    // is activated and nothing is recorded.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), "By Domain/Directory");
    EXPECT_EQ(view->activeView(), "List");
    EXPECT_TRUE(combo->recentTitles().isEmpty());

    QTest::keyClick(combo, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(view->activeView(), "By_Domain_Directory");
    EXPECT_EQ(combo->recentTitles(), QStringList({"By Domain/Directory"}));
    EXPECT_EQ(window.focusWidget(), view);
}

TEST_F(ViewComboTest, ChangesFromOutsideChooseNothing) {
    pickTitle("By Domain");
    pickTitle("List");

    // 2 recent rows plus main index 1, so the main-section "By Domain" is shown while the view
    // stays on "List".
    combo->setPosition(3); // "By Domain" in the main section
    EXPECT_EQ(combo->position(), 3);
    EXPECT_EQ(view->activeView(), "List");
    EXPECT_EQ(combo->recentTitles(), QStringList({"List", "By Domain"}));

    view->setActiveView("By_Fille_Type");
    // A view change made on the view updates the combo's position to 2 recent rows plus main index
    // 3, and leaves the recent titles untouched.
    EXPECT_EQ(combo->position(), 2 + 3);
    EXPECT_EQ(combo->currentText(), "By Fille Type");
    EXPECT_EQ(combo->recentTitles(), QStringList({"List", "By Domain"}));
}

// A layout store whose writes fail, as with a read-only settings file.
class FailingStore : public ReportWidthStore {
public:
    std::vector<int> readWidths(const QString&, const std::vector<int>& current) override {
        // Reads succeed and hand back the current widths, so only the write at a switch fails.
        return current;
    }
    void writeWidths(const QString&, const std::vector<int>&) override {
        throw std::runtime_error("Unable to write to /ro/tkv.ini");
    }
};

TEST_F(ViewComboTest, AFailedSwitchIsReportedAndKeepsTheView) {
    FailingStore store;
    view->model().setWidthStore(&store);
    QStringList errors;
    view->setErrorHandler([&](const QString& message) { errors << message; });
    // A changed width gives the switch something to write, which makes the store throw; the
    // message reaches the error handler, and both the view and the combo stay on "List".
    view->model().setColumnWidth(0, 99); // widths to write at the switch

    pickTitle("By Domain");
    EXPECT_EQ(errors, QStringList({"Unable to write to /ro/tkv.ini"}));
    EXPECT_EQ(view->activeView(), "List");
    EXPECT_EQ(combo->currentText(), "List");
    // The store is a local of the test body, while the fixture's view lives on after it, so the
    // pointer is cleared before the store is destroyed.
    view->model().setWidthStore(nullptr);
}

} // namespace
} // namespace tkv
