#include "platform/ui/report_list_view.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

namespace platform::ui {

namespace {

Qt::Alignment qtAlignment(ReportListView::Alignment alignment)
{
    switch (alignment) {
    case ReportListView::Alignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ReportListView::Alignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case ReportListView::Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// The rows and columns of one list view.
class ReportListModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        Qt::Alignment alignment;
    };
    struct Row {
        std::vector<QString> texts;
        QVariant data;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !hasCell(index.row(), index.column()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return text(index.row(), index.column());
        if (role == Qt::TextAlignmentRole)
            return int(columns_[size_t(index.column())].alignment);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= columns_.size())
            return {};
        if (role == Qt::DisplayRole)
            return columns_[size_t(section)].title;
        if (role == Qt::TextAlignmentRole)
            return int(columns_[size_t(section)].alignment);
        return {};
    }

    int insertColumn(int index, Column column)
    {
        index = std::clamp(index, 0, int(columns_.size()));
        beginInsertColumns(QModelIndex(), index, index);
        columns_.insert(columns_.begin() + index, std::move(column));
        for (Row& row : rows_) {
            if (size_t(index) < row.texts.size())
                row.texts.insert(row.texts.begin() + index, QString());
        }
        endInsertColumns();
        return index;
    }
    int insertRow(int index, Row row)
    {
        index = std::clamp(index, 0, int(rows_.size()));
        beginInsertRows(QModelIndex(), index, index);
        rows_.insert(rows_.begin() + index, std::move(row));
        endInsertRows();
        return index;
    }
    bool removeRow(int index)
    {
        if (index < 0 || size_t(index) >= rows_.size())
            return false;
        beginRemoveRows(QModelIndex(), index, index);
        rows_.erase(rows_.begin() + index);
        endRemoveRows();
        return true;
    }
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    QString text(int row, int column) const
    {
        const std::vector<QString>& texts = rows_[size_t(row)].texts;
        return size_t(column) < texts.size() ? texts[size_t(column)] : QString();
    }
    bool setText(int row, int column, const QString& text)
    {
        if (!hasCell(row, column))
            return false;
        std::vector<QString>& texts = rows_[size_t(row)].texts;
        if (texts.size() <= size_t(column))
            texts.resize(size_t(column) + 1);
        texts[size_t(column)] = text;
        emit dataChanged(index(row, column), index(row, column));
        return true;
    }
    QVariant rowData(int row) const { return hasRow(row) ? rows_[size_t(row)].data : QVariant(); }
    bool hasRow(int row) const { return row >= 0 && size_t(row) < rows_.size(); }
    bool hasCell(int row, int column) const
    {
        return hasRow(row) && column >= 0 && size_t(column) < columns_.size();
    }

private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

namespace {

ReportListModel::Row modelRow(ReportListView::Row row)
{
    ReportListModel::Row out;
    out.texts.reserve(row.texts.size());
    for (const std::wstring& text : row.texts)
        out.texts.push_back(QString::fromStdWString(text));
    out.data = std::move(row.data);
    return out;
}

} // namespace

ReportListView::ReportListView(QWidget* parent) : QTableView(parent), model_(new ReportListModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    QObject::connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (onDoubleClick_ && index.isValid())
            onDoubleClick_(index.row());
    });
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (onSelectionChanged_)
            onSelectionChanged_();
    });
    QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (onColumnClick_)
            onColumnClick_(column);
    });
}

ReportListView::~ReportListView() = default;

int ReportListView::insertColumn(int index, const std::wstring& title, Alignment alignment, int width)
{
    const int column = model_->insertColumn(index, {QString::fromStdWString(title), qtAlignment(alignment)});
    setColumnWidth(column, width);
    return column;
}

int ReportListView::columnCount() const
{
    return model_->columnCount();
}

void ReportListView::setGridLines(bool on)
{
    setShowGrid(on);
}

void ReportListView::setMultipleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int ReportListView::itemCount() const
{
    return model_->rowCount();
}

int ReportListView::insertItem(int index, Row row)
{
    return model_->insertRow(index, modelRow(std::move(row)));
}

bool ReportListView::deleteItem(int row)
{
    return model_->removeRow(row);
}

void ReportListView::deleteAllItems()
{
    model_->setRows({});
}

void ReportListView::setItems(std::vector<Row> rows)
{
    std::vector<ReportListModel::Row> converted;
    converted.reserve(rows.size());
    for (Row& row : rows)
        converted.push_back(modelRow(std::move(row)));
    model_->setRows(std::move(converted));
}

std::wstring ReportListView::itemText(int row, int column) const
{
    return model_->hasCell(row, column) ? model_->text(row, column).toStdWString() : std::wstring();
}

bool ReportListView::setItemText(int row, int column, const std::wstring& text)
{
    return model_->setText(row, column, QString::fromStdWString(text));
}

QVariant ReportListView::itemData(int row) const
{
    return model_->rowData(row);
}

std::vector<int> ReportListView::selectedItems() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ReportListView::setItemSelected(int row, bool selected)
{
    if (!model_->hasRow(row))
        return;
    selectionModel()->select(model_->index(row, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

} // namespace platform::ui
