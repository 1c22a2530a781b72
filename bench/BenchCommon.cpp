/*
 * Turns timings of two competing sides into one printed ratio: AlternateRounds collects a time per
 * side and round, and PrintRatio divides the median of ours by that of the baseline. Beside this
 * it reads processor time and peak memory of the process, parses options, makes a bare libcurl
 * request and fills a report dataset by way of an in-memory SQLite table. The functions share no
 * variables, but resetting the memory high-water mark affects the whole process.
 */
#include "BenchCommon.h"
#include "core/FormatU.h"
#include "reports/ReportDataset.h"
#include "storage/SqlDb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <curl/curl.h>

namespace bench {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

namespace {
// libcurl hands over the body in pieces and aborts the transfer when the callback returns another
// number than it was given, so the full byte count goes back.
size_t AppendBody(char* data, size_t size, size_t count, void* userp)
{
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}
}  // namespace

size_t BareCurlGet(const std::string& url, bool head)
{
    std::string body;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "baseline request failed: %s\n", curl_easy_strerror(rc));
        std::exit(1);
    }
    return body.size();
}

double CpuSeconds()
{
    // std::clock adds up the processor time of all threads, so the difference of two readings can
    // exceed the wall time between them.
    return double(std::clock()) / CLOCKS_PER_SEC;
}

double PeakResidentMB(const std::function<void()>& work, double* residentBefore)
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);  // resets the high-water mark of the resident set
        std::fclose(f);
    } else {
        std::fprintf(stderr, "peak: cannot reset the high-water mark; the peak covers the whole run\n");
    }
    // Read after the reset and right before the work. The second field of statm counts resident
    // pages: 25,600 pages of 4,096 bytes give 100 MB. An unreadable file gives 0.
    if (residentBefore) {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(f);
        }
        *residentBefore = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    work();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double Median(std::vector<double> v)
{
    // Sorts its own copy, so the caller's list stays in round order. {3,1,2} gives 2 and {4,1,3,2}
    // gives (2 + 3) / 2 = 2.5; at least one value is needed.
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long Option(const QStringList& args, const char* name, long fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    // A name that comes last, with no value after it, also yields the fallback; text that is no
    // number yields 0, as toLong does.
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLong() : fallback;
}

void AlternateRounds(int rounds, const std::function<double()>& ours, const std::function<double()>& base,
                     std::vector<double>& oursTimes, std::vector<double>& baseTimes,
                     const std::function<void(int)>& afterRound)
{
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            baseTimes.push_back(base());
            oursTimes.push_back(ours());
        } else {
            oursTimes.push_back(ours());
            baseTimes.push_back(base());
        }
        if (afterRound)
            afterRound(r);
    }
}

void PrintRound(int r, double ours, double base)
{
    std::printf("round %d: corvane %.3f s, baseline %.3f s\n", r + 1, ours, base);
    std::fflush(stdout);
}

void PrintRatio(const char* name, const std::vector<double>& oursTimes, const std::vector<double>& baseTimes,
                int decimals, int ratioDecimals)
{
    const double x = Median(oursTimes), y = Median(baseTimes);
    std::printf("%s: ratio %.*f (corvane %.*f s, baseline %.*f s)\n", name, ratioDecimals, x / y, decimals, x, decimals, y);
}

void FillReportDataset(TReportDataset& ds, long rows, int channels, TDateTime start, long gapEvery)
{
    TSqlDb db(QStringLiteral(":memory:"));
    QString create = QStringLiteral("CREATE TABLE r(id INTEGER, sample_time TEXT");
    QString insert = QStringLiteral("INSERT INTO r VALUES(?,?");
    for (int k = 0; k < channels; ++k) {
        create += QStringLiteral(",ch%1 REAL").arg(k);
        insert += QStringLiteral(",?");
    }
    db.Exec(create + QStringLiteral(")"));
    db.Begin();
    TSqlQuery q = db.Query(insert + QStringLiteral(")"));
    double seconds = 0;
    for (long i = 0; i < rows; ++i) {
        // The first row stays at the start time. With gapEvery = 3 the rows fall at 0, 1, 2, 7 and
        // 8 s.
        if (i > 0)
            seconds += (gapEvery > 0 && i % gapEvery == 0) ? 5.0 : 1.0;
        q.Bind(1, qint64(i + 1)).Bind(2, TimeStampText(start + seconds / SecsPerDay));
        for (int k = 0; k < channels; ++k)
            q.Bind(k + 3, double(i % 997) * 0.5 + k);
        q.Exec();
        q.Reset();
    }
    db.Commit();
    TSqlRows sel(db, QStringLiteral("SELECT * FROM r ORDER BY id"));
    ds.Load(sel);
}

}  // namespace bench
