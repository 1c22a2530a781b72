#include "comm/WebDevicePlainLogs.h"
#include "core/Translate.h"
#include "comm/ZorbitURLCreator.h"
#include "core/FormatU.h"
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The rows of the device's log list, as the pattern
//   (\d+\t\d+\tg\d+_[1-2][01]\d\d_[01]\d_[0-3]\d_[0-2]\d_[0-5]\d_[0-5]\d\t<stamp>\t<stamp>)|
//   (\d+\t\d+\tg\d+_[1-2][01]\d\d_[01]\d_[0-3]\d_[0-2]\d_[0-5]\d_[0-5]\d\t<stamp>\tNULL)
// with <stamp> = [1-2][01]\d\d-[01]\d-[0-3]\d [0-2]\d:[0-5]\d:[0-5]\d[.,]\d{3}
// finds them, matched by hand: a list of a few hundred rows is read at every log choice and
// every download, and a general matcher spent more on it than the request itself.
//
// Fixed-width stretches are written as templates: '1' stands for [1-2], '0' for [01],
// '3' for [0-3], '2' for [0-2], '5' for [0-5], 'd' for any digit, ',' for [.,]; any other
// character stands for itself.
const char NameTail[] = "_10dd_0d_3d_2d_5d_5d";
const char Stamp[] = "10dd-0d-3d 2d:5d:5d,ddd";

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Which characters each template character admits, one table per template character.
struct TClasses {
    bool fits[128][256] = {};
    TClasses()
    {
        for (int t = 0; t < 128; ++t)
            for (int c = 0; c < 256; ++c)
                fits[t][c] = Fits(char(c), char(t));
    }
    static bool Fits(char c, char t)
    {
        switch (t) {
        case '1': return c == '1' || c == '2';
        case '0': return c == '0' || c == '1';
        case '3': return c >= '0' && c <= '3';
        case '2': return c >= '0' && c <= '2';
        case '5': return c >= '0' && c <= '5';
        case 'd': return IsDigit(c);
        case ',': return c == '.' || c == ',';
        default: return c == t;
        }
    }
};
const TClasses Classes;

// The matcher over one answer; every step advances `at` on success.
struct TRowMatcher {
    const char* p;
    qsizetype size;
    qsizetype at = 0;

    bool Char(char c)
    {
        if (at >= size || p[at] != c)
            return false;
        ++at;
        return true;
    }
    // \d+ (what follows is never a digit, so the digits are taken whole)
    bool Digits()
    {
        const qsizetype from = at;
        while (at < size && IsDigit(p[at]))
            ++at;
        return at > from;
    }
    template <size_t N>
    bool Template(const char (&t)[N])
    {
        constexpr qsizetype n = qsizetype(N) - 1;
        if (size - at < n)
            return false;
        for (qsizetype i = 0; i < n; ++i)
            if (!Classes.fits[static_cast<unsigned char>(t[i])][static_cast<unsigned char>(p[at + i])])
                return false;
        at += n;
        return true;
    }
};

// Where the fields of a row lie in the answer.
struct TRowSpan {
    qsizetype id, group, name, start, end, stop;  // offsets; `stop` is one past the row
};

// The row that starts at `from`, if one does.
std::optional<TRowSpan> RowAt(const char* p, qsizetype size, qsizetype from)
{
    TRowMatcher m{p, size, from};
    TRowSpan s{};
    s.id = from;
    if (!m.Digits() || !m.Char('\t'))
        return std::nullopt;
    s.group = m.at;
    if (!m.Digits() || !m.Char('\t'))
        return std::nullopt;
    s.name = m.at;
    if (!m.Char('g') || !m.Digits() || !m.Template(NameTail) || !m.Char('\t'))
        return std::nullopt;
    s.start = m.at;
    if (!m.Template(Stamp) || !m.Char('\t'))
        return std::nullopt;
    s.end = m.at;
    if (!m.Template(Stamp) && !(m.Char('N') && m.Char('U') && m.Char('L') && m.Char('L')))
        return std::nullopt;
    s.stop = m.at;
    return s;
}

// A decimal number of digits only, when it fits an int.
std::optional<int> ToInt(const char* p, qsizetype n)
{
    qint64 v = 0;
    for (qsizetype i = 0; i < n; ++i) {
        v = v * 10 + (p[i] - '0');
        if (v > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(v);
}

// A stamp of the row, read as the program writes stamps: the device may put a comma before
// the milliseconds, which the shared reader does not take (it would read as no time at all,
// and a finished log as one still recording).
TDateTime StampOf(const char* p, qsizetype n)
{
    char stamp[23];
    if (n == qsizetype(sizeof(stamp)) && p[19] == ',') {
        std::copy(p, p + n, stamp);
        stamp[19] = '.';
        p = stamp;
    }
    return ReadTimeStamp(QLatin1StringView(p, n));
}

// The row of a match, or none when its id or group number does not fit the device's
// 32-bit numbers (the group is counted from 1 here, so the device's largest one does not fit).
std::optional<TPlainLog> RowOf(const char* p, const TRowSpan& s)
{
    const std::optional<int> id = ToInt(p + s.id, s.group - 1 - s.id);
    const std::optional<int> group = ToInt(p + s.group, s.name - 1 - s.group);
    if (!id || !group || *group == std::numeric_limits<int>::max())
        return std::nullopt;
    TPlainLog log;
    log.Id = *id;
    log.GroupNumber = *group + 1;
    log.LogName = QString::fromLatin1(p + s.name, s.start - 1 - s.name);
    log.StartDate = StampOf(p + s.start, s.end - 1 - s.start);
    log.EndDate = StampOf(p + s.end, s.stop - s.end);
    return log;
}

}  // namespace

std::vector<TPlainLog> ParsePlainLogs(const QByteArray& answer)
{
    std::vector<TPlainLog> rows;
    // A row is at least 56 characters long: room for every row the answer can hold.
    rows.reserve(size_t(answer.size() / 56 + 1));
    const char* p = answer.constData();
    const qsizetype size = answer.size();
    // The search for the leftmost row goes on after each row found. A row starts with a run of
    // digits taken whole, so every start inside one run of digits ends alike: only the first
    // of the run is tried.
    for (qsizetype i = 0; i < size;) {
        if (!IsDigit(p[i])) {
            ++i;
            continue;
        }
        if (const std::optional<TRowSpan> span = RowAt(p, size, i)) {
            if (std::optional<TPlainLog> row = RowOf(p, *span))
                rows.push_back(std::move(*row));
            i = span->stop;
            continue;
        }
        while (i < size && IsDigit(p[i]))
            ++i;
    }
    // Names hold only "g", digits and "_", where case-insensitive order is plain character
    // order; lists mostly come sorted already.
    const auto byName = [](const TPlainLog& a, const TPlainLog& b) { return a.LogName < b.LogName; };
    if (!std::is_sorted(rows.begin(), rows.end(), byName))
        std::stable_sort(rows.begin(), rows.end(), byName);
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
