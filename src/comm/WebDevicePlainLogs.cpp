#include "comm/WebDevicePlainLogs.h"
#include "core/Translate.h"
#include "comm/ZorbitURLCreator.h"
#include "core/FormatU.h"
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace {

// The rows of the device's log list: id, group from 0, log name, start, end or "NULL".
const char* const RowPattern =
    "(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d "
    "[0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3})|"
    "(\\d+\\t\\d+\\tg\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\t[1-2][01]\\d\\d-[01]\\d-[0-3]\\d "
    "[0-2]\\d:[0-5]\\d:[0-5]\\d[.,]\\d{3}\\tNULL)";

// Every character a row can hold; a row never spans any other character.
struct TRowChars {
    bool in[256] = {};
    TRowChars()
    {
        for (const char c : QByteArrayView("0123456789\tg_-: .,NUL"))
            in[static_cast<unsigned char>(c)] = true;
    }
};
inline bool InRow(char c)
{
    static const TRowChars chars;
    return chars.in[static_cast<unsigned char>(c)];
}
// The shortest text the row pattern matches: "0\t0\tg0_yyyy_mm_dd_hh_nn_ss\tyyyy-mm-dd hh:nn:ss.zzz\tNULL".
constexpr int ShortestRow = 55;

// The row of a match, or none when its id or group number does not fit the device's
// 32-bit numbers (the group is counted from 1 here, so the device's largest one does not fit).
std::optional<TPlainLog> RowOf(QStringView row)
{
    QStringView f[5];
    int n = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= row.size(); ++i) {
        if (i == row.size() || row.at(i) == QLatin1Char('\t')) {
            if (n == 5)
                return std::nullopt;  // more than five fields
            f[n++] = row.mid(start, i - start);
            start = i + 1;
        }
    }
    if (n != 5)
        return std::nullopt;
    bool idOk = false, groupOk = false;
    TPlainLog log;
    log.Id = f[0].toInt(&idOk);
    const int group = f[1].toInt(&groupOk);
    if (!idOk || !groupOk || group == std::numeric_limits<int>::max())
        return std::nullopt;
    log.GroupNumber = group + 1;
    log.LogName = f[2].toString();
    log.StartDate = ReadTimeStamp(f[3].toString());
    log.EndDate = ReadTimeStamp(f[4].toString());
    return log;
}

}  // namespace

std::vector<TPlainLog> ParsePlainLogs(const QByteArray& answer)
{
    static const QRegularExpression re(QString::fromLatin1(RowPattern));
    std::vector<TPlainLog> rows;
    // The pattern runs only over stretches of characters a row can hold that are long
    // enough for one: a match never crosses another character, so the rows found are
    // exactly those of a search over the whole answer, without scanning binary tables.
    const char* p = answer.constData();
    const qsizetype size = answer.size();
    for (qsizetype i = 0; i < size;) {
        if (!InRow(p[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && InRow(p[end]))
            ++end;
        if (end - i >= ShortestRow) {
            const QString run = QString::fromLatin1(p + i, end - i);
            // Rows never overlap, so the search goes on after each row; a rest too short
            // for a row is not searched.
            for (qsizetype from = 0; run.size() - from >= ShortestRow;) {
                const QRegularExpressionMatch m = re.match(run, from);
                if (!m.hasMatch())
                    break;
                if (const auto row = RowOf(QStringView(run).mid(m.capturedStart(0), m.capturedLength(0))))
                    rows.push_back(*row);
                from = m.capturedEnd(0);
            }
        }
        i = end;
    }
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
        if (Items.empty()) {
            // An answer without a single row is no list: nothing would be downloaded.
            ErrorText = _("The device's log list holds no log.");
            Loaded = false;
            return -1;
        }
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
