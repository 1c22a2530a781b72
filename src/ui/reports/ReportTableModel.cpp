/*
 * Feeds the report grid straight from the dataset in TMeasData, turning each value into text when
 * a view asks for it. Reload takes a snapshot of the channels, captions, number format and the
 * dataset channel behind each column; data and headerData then work from that snapshot and the
 * live rows. The snapshot and the dataset must therefore belong together, which is why Reload has
 * to follow each filling.
 */
#include "ui/reports/ReportTableModel.h"
#include "reports/MeasData.h"

const QColor TReportTableModel::BandColor = QColor(0xF0, 0xF7, 0xFF);

TReportTableModel::TReportTableModel(TMeasData& meas, QObject* parent)
    : QAbstractTableModel(parent), m_meas(meas), m_captions(ReportColumnCaptions({}))
{
}

void TReportTableModel::Reload()
{
    // The views drop their indexes between begin and end, so the column count may change in here.
    beginResetModel();
    m_channels = m_meas.Channels();
    m_captions = ReportColumnCaptions(m_channels);
    m_fmt = TFormatSettings::System();
    m_fieldOfColumn.clear();
    const TReportDataset& ds = m_meas.qryMeas();
    // Channel k of the log is looked up by the field name "ch" plus k, so a column need not have
    // the same position in the dataset.
    for (int k = 0; k < m_channels.size(); ++k)
        m_fieldOfColumn << ds.ChannelOfField(QStringLiteral("ch%1").arg(k));
    endResetModel();
}

int TReportTableModel::DatasetChannelOf(int column) const
{
    // Column 3 gives k = 1, the second channel; columns 0 and 1 give a negative k and so -1.
    const int k = column - 2;
    return k >= 0 && k < m_fieldOfColumn.size() ? m_fieldOfColumn[k] : -1;
}

int TReportTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : m_meas.qryMeas().RowCount();
}

int TReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2 + m_channels.size();
}

QVariant TReportTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row(), col = index.column();
    const TReportDataset& ds = m_meas.qryMeas();
    if (row >= ds.RowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        if (col == 0)
            return QString::number(ds.Id(row));
        if (col == 1)
            return SampleTimeText(ds.Time(row), m_fmt.DecimalSeparator);
        const int ch = DatasetChannelOf(col);
        // A missing value or a log that was let go of shows as an empty cell. Past this check col
        // - 2 is a valid index into m_channels, which Reload fills in step with m_fieldOfColumn.
        if (ch < 0 || ds.IsNull(row, ch) || !m_meas.CurrentLog())
            return QString();
        return ChannelValueText(m_channels[col - 2], ds.Value(row, ch), m_fmt);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment((col == 1 ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        // Record numbers count from 1: the even ones are the odd row indexes.
        if (row % 2 == 1)
            return BandColor;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The hint shows the caption whole where the column is too narrow for it.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || section < 0 ||
        section >= m_captions.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_captions[section];
}
