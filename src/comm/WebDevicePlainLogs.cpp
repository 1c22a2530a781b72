#include "comm/WebDevicePlainLogs.h"
#include "comm/ZorbitURLCreator.h"
#include "core/FormatU.h"
#include <QRegularExpression>
#include <algorithm>

namespace {

// The rows of the device's log list: id, group from 0, log name, start, end or "NULL".
const char* const RowPattern =
    "(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d "
    "[0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3})|"
    "(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d "
    "[0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\tNULL)";

TPlainLog RowOf(const QString& row)
{
    TPlainLog log;
    const QStringList f = row.split(QLatin1Char('\t'));
    if (f.size() != 5)
        return log;
    log.Id = f.at(0).toInt();
    log.GroupNumber = f.at(1).toInt() + 1;
    log.LogName = f.at(2);
    log.StartDate = ReadTimeStamp(f.at(3));
    log.EndDate = ReadTimeStamp(f.at(4));
    return log;
}

}  // namespace

std::vector<TPlainLog> ParsePlainLogs(const QByteArray& answer)
{
    static const QRegularExpression re(QString::fromLatin1(RowPattern));
    std::vector<TPlainLog> rows;
    const QString text = QString::fromLatin1(answer);
    auto it = re.globalMatch(text);
    while (it.hasNext())
        rows.push_back(RowOf(it.next().captured(0)));
    std::stable_sort(rows.begin(), rows.end(), [](const TPlainLog& a, const TPlainLog& b) {
        return a.LogName.compare(b.LogName, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

TWebDevicePlainLogs::TWebDevicePlainLogs(const QString& host, int port, TSuggestRule suggest)
    : m_host(host), m_port(port), m_suggest(std::move(suggest))
{
}

QString TWebDevicePlainLogs::URL() const { return TZorbitURLCreator(m_host, m_port).MainLogLogs().URL; }

void TWebDevicePlainLogs::Parse(const QByteArray& answer)
{
    Items = ParsePlainLogs(answer);
    if (m_suggest)
        for (TPlainLog& log : Items)
            log.Suggested = m_suggest(log);
    Loaded = true;
}

int TWebDevicePlainLogs::Fetch()
{
    try {
        const QByteArray answer = WithRetries(Retry, [this](THttpClient& client) {
            client.SetReadTimeout(ReadTimeoutMs);
            return client.Get(URL());
        });
        Parse(answer);
        ErrorText.clear();
        return 0;
    } catch (const EHttpError& e) {
        ErrorText = e.Message().trimmed();
    } catch (const std::exception& e) {
        ErrorText = QString::fromUtf8(e.what()).trimmed();
    }
    Loaded = false;
    return -1;
}

std::optional<QStringList> TWebDevicePlainLogs::SelectedNames(bool onlySelected) const
{
    if (Items.empty())
        return std::nullopt;
    QStringList names;
    for (const TPlainLog& log : Items)
        if (!onlySelected || log.Selected)
            names << log.LogName;
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
                names.end());
    return names;
}
