#pragma once

#include <QTableView>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class ReportListModel;

// A list view in report form: titled columns of a given alignment and width over one row per
// item, rows selected whole, optional grid lines. Several rows may be selected (Ctrl and Shift)
// unless single selection is set. Each row carries a value of its owner's beside its texts, so
// that what a row stands for travels with it. GUI thread only.
class ReportListView : public QTableView {
public:
    enum class Alignment { Left, Center, Right };
    struct Row {
        std::vector<std::wstring> texts; // by column; missing ones are empty
        QVariant data;
    };

    explicit ReportListView(QWidget* parent);
    ~ReportListView() override;

    // Inserts a column at index (appends beyond the last); its title and cells take the
    // alignment. Returns the column's index.
    int insertColumn(int index, const std::wstring& title, Alignment alignment, int width);
    int columnCount() const;
    void setGridLines(bool on);
    void setMultipleSelection(bool on);

    int itemCount() const;
    // Inserts a row at index (appends beyond the last); returns the row's index.
    int insertItem(int index, Row row);
    bool deleteItem(int row);
    void deleteAllItems();
    // Replaces every row in one step; nothing is selected afterwards.
    void setItems(std::vector<Row> rows);
    std::wstring itemText(int row, int column) const;
    bool setItemText(int row, int column, const std::wstring& text);
    // The row's value; invalid outside the rows.
    QVariant itemData(int row) const;

    // The selected rows, ascending.
    std::vector<int> selectedItems() const;
    void setItemSelected(int row, bool selected);

    // Handlers: a row double-clicked; the selection changed; a column's title clicked.
    void setDoubleClickHandler(std::function<void(int row)> handler) { onDoubleClick_ = std::move(handler); }
    void setSelectionChangedHandler(std::function<void()> handler)
    {
        onSelectionChanged_ = std::move(handler);
    }
    void setColumnClickHandler(std::function<void(int column)> handler)
    {
        onColumnClick_ = std::move(handler);
    }

private:
    ReportListModel* model_;
    std::function<void(int)> onDoubleClick_;
    std::function<void()> onSelectionChanged_;
    std::function<void(int)> onColumnClick_;
};

} // namespace platform::ui
