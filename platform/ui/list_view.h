#pragma once

#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// A list control in report view: columns with a title, alignment and width; rows of texts, one per
// column; full-row selection, single or multiple; optional grid lines. It tells its owner when a
// row becomes selected, a column title is clicked, and a row is double-clicked or right-clicked.
// Rows and columns count from 0. GUI thread only.
class ListView : public QTableWidget {
public:
    enum class Alignment { Left, Center, Right };

    explicit ListView(QWidget* parent = nullptr);

    // Inserts a column before index (at the end when beyond); its index.
    int insertColumn(int index, const std::wstring& title, Alignment alignment, int width);
    void setFullRowSelect(bool on);
    void setMultipleSelection(bool on);
    void setGridLines(bool on);

    int itemCount() const { return rowCount(); }
    // Inserts a row before row (at the end when beyond) with text in column 0; its index.
    int insertItem(int row, const std::wstring& text);
    bool setItemText(int row, int column, const std::wstring& text);
    std::wstring itemText(int row, int column) const;
    bool deleteItem(int row);
    void deleteAllItems();

    // Selected rows in ascending order; the first, -1 when none.
    std::vector<int> selectedRows() const;
    int firstSelectedRow() const;
    // Makes row the selection (and current row); -1 clears it.
    void selectItem(int row);

    void onItemSelected(std::function<void(int row)> handler) { itemSelected_ = std::move(handler); }
    void onColumnClick(std::function<void(int column)> handler) { columnClicked_ = std::move(handler); }
    void onDoubleClick(std::function<void(int row)> handler) { doubleClicked_ = std::move(handler); }
    // row is -1 when the click was below the rows; at is the global position of the click.
    void onRightClick(std::function<void(int row, QPoint at)> handler) { rightClicked_ = std::move(handler); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<Qt::Alignment> alignments_;
    std::function<void(int)> itemSelected_;
    std::function<void(int)> columnClicked_;
    std::function<void(int)> doubleClicked_;
    std::function<void(int, QPoint)> rightClicked_;
};

} // namespace platform::ui
