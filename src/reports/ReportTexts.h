#pragma once
#include "core/DateTimeU.h"
#include "core/FormatU.h"
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// What the report's texts need to know of a channel of the reported log.
struct TReportChannel {
    QString Name;
    QString ValueUnit;
    int Num = 0;            // channel number on the device (shown + 1)
    int Format = 0;         // 0 numeric, 1 binary
    QString LabelON;
    QString LabelOFF;
    QString Precision = QStringLiteral("0.000");  // number-format mask
    double HiValue = 1.0;
    double LoValue = 0.0;
};

class TChannel;
class TChannels;

// The report view of a channel of the configuration model, and of a log's channels in the
// order of their columns (ch<ID>).
TReportChannel ReportChannelOf(const TChannel& channel);
QList<TReportChannel> ReportChannelsOf(const TChannels* channels);

// Any thread may call these functions.

// Text of a sample time in the report table, the export and the printout: rounded to the
// nearest 0.1 s, "yyyy-mm-dd hh:nn:ss" + decimal separator + tenths. Empty for 0 or less.
QString SampleTimeText(TDateTime t, QChar decimalSep);
// The same into buf (at least 24 bytes) as ASCII; returns the length (0 for no time).
int SampleTimeText(TDateTime t, char decimalSep, char* buf);

// Display text of a (non-null) channel value: a binary channel shows LabelON when the value
// rounded up is above 0, else LabelOFF; any other channel the value formatted with its
// Precision mask and the separators of fmt (TFormatSettings::System() for the user's
// locale), prefixed "[HI] " above HiValue or "[LO] " below LoValue.
QString ChannelValueText(const TReportChannel& channel, double value, const TFormatSettings& fmt);

// Caption of a channel column: Name, " [unit]" when there is a unit, " (Num+1)".
QString ChannelCaption(const TReportChannel& channel);
// Captions of the report table's columns in order: "No.", "Date and time" (translated),
// then one per channel. The grid, the export and the printout all take them from here.
QStringList ReportColumnCaptions(const QList<TReportChannel>& channels);
