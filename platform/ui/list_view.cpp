#include "platform/ui/list_view.h"

#include <QHeaderView>

#include <QMouseEvent>
#include <algorithm>

namespace platform::ui {

namespace {

Qt::Alignment alignmentOf(ListView::Alignment alignment)
{
    switch (alignment) {
    case ListView::Alignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ListView::Alignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case ListView::Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

ListView::ListView(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (columnClicked_)
            columnClicked_(column);
    });
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (doubleClicked_)
            doubleClicked_(row);
    });
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (row >= 0 && row != previousRow && itemSelected_)
            itemSelected_(row);
    });
}

int ListView::insertColumn(int index, const std::wstring& title, Alignment alignment, int width)
{
    index = std::clamp(index, 0, columnCount());
    QTableWidget::insertColumn(index);
    auto* header = new QTableWidgetItem(QString::fromStdWString(title));
    header->setTextAlignment(alignmentOf(alignment));
    setHorizontalHeaderItem(index, header);
    setColumnWidth(index, width);
    alignments_.insert(alignments_.begin() + index, alignmentOf(alignment));
    return index;
}

void ListView::setFullRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void ListView::setMultipleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void ListView::setGridLines(bool on)
{
    setShowGrid(on);
}

int ListView::insertItem(int row, const std::wstring& text)
{
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column) {
        auto* item = new QTableWidgetItem(column == 0 ? QString::fromStdWString(text) : QString());
        item->setTextAlignment(alignments_[size_t(column)]);
        setItem(row, column, item);
    }
    return row;
}

bool ListView::setItemText(int row, int column, const std::wstring& text)
{
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr)
        return false;
    cell->setText(QString::fromStdWString(text));
    return true;
}

std::wstring ListView::itemText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text().toStdWString() : std::wstring();
}

bool ListView::deleteItem(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    removeRow(row);
    return true;
}

void ListView::deleteAllItems()
{
    clearSelection();
    setRowCount(0);
}

std::vector<int> ListView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (selectionBehavior() != QAbstractItemView::SelectRows) {
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int ListView::firstSelectedRow() const
{
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.front();
}

void ListView::selectItem(int row)
{
    if (row < 0 || row >= rowCount()) {
        clearSelection();
        setCurrentCell(-1, -1);
        return;
    }
    setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton && rightClicked_)
        rightClicked_(rowAt(event->position().toPoint().y()), event->globalPosition().toPoint());
}

} // namespace platform::ui
