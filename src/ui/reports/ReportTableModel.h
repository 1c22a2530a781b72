#pragma once
#include "core/FormatU.h"
#include "reports/ReportTexts.h"
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class TMeasData;

// The report grid's model: reads the report dataset of the data module directly (no copy of
// the rows). Column 0 "No." (id, right-aligned), column 1 "Date and time" (tenths of a second,
// centred), then one right-aligned column per channel of the report log with the caption of
// ReportColumnCaptions and the value texts of ChannelValueText. Every second row (even record
// number, counting from 1) is banded on a light blue.
//
// Call Reload() after the dataset was filled (it resets the model and re-reads the channels
// and the locale's separators); between reloads the dataset must not change.
// Thread: main thread only. The TMeasData is not owned and must outlive the model.
class TReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QColor BandColor;  // $FFF7F0 in blue-green-red order

    explicit TReportTableModel(TMeasData& meas, QObject* parent = nullptr);

    void Reload();
    // Dataset channel of a grid column (-1 for the first two columns or a column without data).
    int DatasetChannelOf(int column) const;
    const QStringList& Captions() const { return m_captions; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TMeasData& m_meas;
    QList<TReportChannel> m_channels;
    QVector<int> m_fieldOfColumn;  // dataset channel per channel column
    QStringList m_captions;
    TFormatSettings m_fmt;
};
