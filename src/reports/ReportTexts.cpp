/*
 * Makes the texts of the report table: sample times, channel values and column captions. The
 * channel functions work on TReportChannel, a plain copy of the settings taken from the
 * configuration model, so they need no access to the model itself. Captions put two fixed columns
 * before the channels, so channel k has caption k + 2.
 */
#include "reports/ReportTexts.h"
#include "config/DevConfLst.h"
#include "core/NumberMask.h"
#include <algorithm>
#include "core/Translate.h"
#include <cmath>
#include <cstdio>
#include <cstring>

int SampleTimeText(TDateTime t, char decimalSep, char* buf)
{
    // Written as a negation so that NaN is refused as well; buf is then left untouched.
    if (!(t > 0))
        return 0;
    // Nearest tenth of a second of the day number, then date and time of day from it.
    const long long tenths = static_cast<long long>(std::floor(t * 864000.0 + 0.5));
    // Rounding before the split lets a carry reach the date: 23:59:59.96 becomes 00:00:00.0 of the
    // next day. For t = 1.5 the 1296000 tenths give day 1 and a rest of 432000, which is
    // 12:00:00.0.
    const long long day = tenths / 864000;
    int rest = static_cast<int>(tenths % 864000);
    // Rows of a report share few dates: keep the last date's text.
    static thread_local long long lastDay = -1;
    static thread_local char dateText[16];
    if (day != lastDay) {
        const TDateTimeParts p = DecodeDateTime(static_cast<double>(day));
        std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02d", p.year % 10000, p.month, p.day);
        lastDay = day;
    }
    std::memcpy(buf, dateText, 10);
    const int tenth = rest % 10;
    rest /= 10;
    const int second = rest % 60, minute = rest / 60 % 60, hour = rest / 3600;
    char* o = buf + 10;
    *o++ = ' ';
    *o++ = char('0' + hour / 10);
    *o++ = char('0' + hour % 10);
    *o++ = ':';
    *o++ = char('0' + minute / 10);
    *o++ = char('0' + minute % 10);
    *o++ = ':';
    *o++ = char('0' + second / 10);
    *o++ = char('0' + second % 10);
    *o++ = decimalSep;
    *o++ = char('0' + tenth);
    *o = 0;
    return static_cast<int>(o - buf);
}

QString SampleTimeText(TDateTime t, QChar decimalSep)
{
    char buf[24];
    const int n = SampleTimeText(t, '.', buf);
    QString s = QString::fromLatin1(buf, n);
    // The full text has 21 characters, so n - 2 is index 19, the separator. Replacing it here
    // allows separators outside Latin-1.
    if (n > 0 && decimalSep != QLatin1Char('.'))
        s[n - 2] = decimalSep;
    return s;
}

QString ChannelValueText(const TReportChannel& channel, double value, const TFormatSettings& fmt)
{
    // Rounding up means 0.2 already shows LabelON, while 0 and -0.5 show LabelOFF.
    if (channel.Format == 1)
        return std::ceil(value) > 0 ? channel.LabelON : channel.LabelOFF;
    const QString text = FormatNumberMask(value, channel.Precision, fmt.DecimalSeparator, fmt.ThousandSeparator);
    // The limits are compared with the unrounded value, and a value equal to a limit gets no
    // prefix.
    if (value > channel.HiValue)
        return QStringLiteral("[HI] %1").arg(text);
    if (value < channel.LoValue)
        return QStringLiteral("[LO] %1").arg(text);
    return text;
}

QString ChannelCaption(const TReportChannel& channel)
{
    // Name "Temp", unit "C" and Num 0 give "Temp [C] (1)".
    QString caption = channel.Name;
    if (!channel.ValueUnit.isEmpty())
        caption += QStringLiteral(" [%1]").arg(channel.ValueUnit);
    caption += QStringLiteral(" (%1)").arg(channel.Num + 1);
    return caption;
}

QStringList ReportColumnCaptions(const QList<TReportChannel>& channels)
{
    QStringList captions{_(N_("No.")), _(N_("Date and time"))};
    for (const TReportChannel& ch : channels)
        captions << ChannelCaption(ch);
    return captions;
}

TReportChannel ReportChannelOf(const TChannel& channel)
{
    TReportChannel r;
    r.Name = channel.Name();
    r.ValueUnit = channel.ValueUnit();
    r.Num = channel.Num();
    r.Format = channel.Format();
    r.LabelON = channel.LabelON();
    r.LabelOFF = channel.LabelOFF();
    r.Precision = channel.Precision();
    r.HiValue = channel.HiValue();
    r.LoValue = channel.LoValue();
    return r;
}

QList<TReportChannel> ReportChannelsOf(const TChannels* channels)
{
    QList<TReportChannel> list;
    if (!channels)
        return list;
    // Sorts a list of pointers, which leaves the model's own order alone; channels with equal IDs
    // keep their relative order.
    std::vector<const TChannel*> byId;
    for (const TChannel* ch : *channels)
        byId.push_back(ch);
    std::stable_sort(byId.begin(), byId.end(), [](const TChannel* a, const TChannel* b) { return a->ID() < b->ID(); });
    for (const TChannel* ch : byId)
        list << ReportChannelOf(*ch);
    return list;
}
