/*
 * Draws the graph of one device log into a picture file from the command line. The words are
 * checked first, and a wrong one ends with code 2 before settings or data are opened. After that
 * the settings, the device, the log and its samples are loaded in turn, each step needing the one
 * before, and a failure ends with code 1. A graph form that stays off the screen then draws the
 * samples and saves the picture.
 */
#include "ui/graphs/GraphExport.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "reports/MeasData.h"
#include "storage/DBManager.h"
#include "storage/SampleQueries.h"
#include "ui/graphs/GraphFrm.h"
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <cstdio>
#include <cstring>

namespace {

// Messages go to stderr as UTF-8, so stdout carries nothing but the path of the written file.
void Err(const QString& text) { fprintf(stderr, "%s\n", text.toUtf8().constData()); }

int Usage()
{
    Err(QStringLiteral("usage: corvane --export-graph SERIAL LOG --from TIME --to TIME --out FILE [--size WxH] "
                       "[--data DIR] [--ini FILE]\nTIME: \"yyyy-mm-dd\" or \"yyyy-mm-dd hh:nn:ss\"; FILE: .png, .jpg, "
                       ".bmp, .pdf or .svg"));
    return 2;
}

// A serial number or log name becomes a folder name: no separators, no "..".
bool PlainName(const QString& s)
{
    return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("..") &&
           !s.contains(QLatin1Char('/')) && !s.contains(QLatin1Char('\\'));
}

}  // namespace

bool IsExportGraphCall(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--export-graph") == 0)
            return true;
    return false;
}

int RunExportGraph(const QStringList& arguments)
{
    QStringList words;
    QString fromText, toText, out, sizeText, dataDir, iniFile;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // Stays null for a plain word, which is collected in words; for an option it points to the
        // text that takes the next argument.
        QString* value = nullptr;
        if (a == QLatin1String("--export-graph"))
            continue;
        if (a == QLatin1String("--from"))
            value = &fromText;
        else if (a == QLatin1String("--to"))
            value = &toText;
        else if (a == QLatin1String("--out"))
            value = &out;
        else if (a == QLatin1String("--size"))
            value = &sizeText;
        else if (a == QLatin1String("--data"))
            value = &dataDir;
        else if (a == QLatin1String("--ini"))
            value = &iniFile;
        else if (a.startsWith(QLatin1String("--"))) {
            Err(QStringLiteral("unknown option %1").arg(a));
            return Usage();
        }
        if (!value) {
            words << a;
            continue;
        }
        // An option at the very end has no value. Otherwise the next word is taken as it is, even
        // if it begins with "--"; a repeated option overwrites its earlier value.
        if (i + 1 >= arguments.size())
            return Usage();
        *value = arguments.at(++i);
    }
    if (words.size() != 2 || fromText.isEmpty() || toText.isEmpty() || out.isEmpty())
        return Usage();
    const QString serial = words.at(0), logName = words.at(1);
    if (!PlainName(serial) || !PlainName(logName)) {
        Err(QStringLiteral("not a device serial number and log name: \"%1\" \"%2\"").arg(serial, logName));
        return 2;
    }
    const TDateTime from = ReadTimeStamp(fromText), to = ReadTimeStamp(toText);
    // A result of zero or less counts as unreadable, and the message quotes the first of the two
    // texts that failed.
    if (from <= 0 || to <= 0) {
        Err(QStringLiteral("not a time: \"%1\"").arg(from <= 0 ? fromText : toText));
        return 2;
    }
    // Equal times pass; only a reversed range is refused.
    if (to < from) {
        Err(QStringLiteral("--to lies before --from"));
        return 2;
    }
    QSize size(1200, 700);
    if (!sizeText.isEmpty()) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(sizeText);
        // The pattern allows two to five digits, so toInt cannot overflow; the comparisons then
        // narrow the range. "99x700" matches but is refused, and "100x20000" is accepted.
        if (!m.hasMatch() || m.captured(1).toInt() < 100 || m.captured(2).toInt() < 100 || m.captured(1).toInt() > 20000 ||
            m.captured(2).toInt() > 20000) {
            Err(QStringLiteral("--size: bad value \"%1\" (WxH, 100 to 20000 pixels each)").arg(sizeText));
            return 2;
        }
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    // Only the part after the last dot counts, in lower case: "week.1.PNG" gives "png". A name
    // without a dot gives an empty type and is refused below.
    const QString ext = QFileInfo(out).suffix().toLower();
    static const QStringList known = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("bmp"), QStringLiteral("pdf"), QStringLiteral("svg")};
    if (!known.contains(ext)) {
        Err(QStringLiteral("--out: unknown picture type \"%1\" (png, jpg, bmp, pdf or svg)").arg(out));
        return 2;
    }

    try {
        TAppSettingsOptions so;
        so.dataDirOverride = dataDir;
        so.registryFile = iniFile;
        TAppSettings settings(so);
        settings.LoadSettings();
        settings.LoadNoteAppearances();
        settings.SelectLanguage();
        TDevices devices(settings.BasesDir);
        if (devices.LoadFromMainDB(0) != 0) {
            Err(QStringLiteral("cannot read the data folder %1").arg(QDir::toNativeSeparators(settings.BasesDir)));
            return 1;
        }
        TDevice* device = devices.FindBySerial(serial);
        if (!device) {
            Err(QStringLiteral("no device \"%1\" in %2").arg(serial, QDir::toNativeSeparators(settings.BasesDir)));
            return 1;
        }
        TGroupLog* log = nullptr;
        // The search goes through all groups without stopping, so if two groups hold a log of this
        // name the later one is used.
        for (TGroup* g : *device->Groups())
            if (TGroupLog* l = g->Logs()->Find(logName))
                log = l;
        if (!log) {
            Err(QStringLiteral("no log \"%1\" of device \"%2\"").arg(logName, serial));
            return 1;
        }
        if (log->LoadDetails() != 0) {
            Err(QStringLiteral("cannot read the log \"%1\" of device \"%2\"").arg(logName, serial));
            return 1;
        }
        TDBManager(settings.BasesDir, log).RefreshAllParts();
        // The same report a generation on the report page makes.
        TReportSettings rs;
        rs.OmitSamplesMode = settings.OmitSamplesMode;
        rs.DataDisplayStyle = settings.DataDisplayStyle;
        rs.MaxMeasShow = settings.MaxMeasShow;
        // The samples are read for the computed range, not for the typed times, and the form gets
        // that same range.
        const TReportRange range = ComputeReportRange(*log, TruncTime(1, from), TruncTime(1, to), rs);
        TMeasData meas;
        LoadSamples(meas, *log, range.StartTime, range.EndTime, rs);
        if (meas.qryMeas().IsEmpty()) {
            Err(QStringLiteral("no samples of log \"%1\" from %2 to %3").arg(logName, fromText, toText));
            return 1;
        }
        // The form is given pointers to meas and range. Both are declared before it and so are
        // destroyed after it; keep that order.
        TGraphForm form(settings, true);
        // Must be set before show(): Qt then lays the widgets out as for a shown window, but
        // nothing appears.
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.AssignSamples(&meas.qryMeas());
        form.AssignReportRange(&range);
        form.resize(size.width() + 40, size.height() + 40);
        form.show();
        // Samples and range have to be assigned by now, because ShowLog builds the chart at once.
        form.ShowLog(log);
        // Delivers the waiting layout and resize events, so the widgets have settled before the
        // picture is made.
        QCoreApplication::processEvents();
        form.SaveGraphPicture(out, size);
        fprintf(stdout, "%s\n", QDir::toNativeSeparators(out).toUtf8().constData());
        Err(QStringLiteral("%1 points, %2x%3").arg(meas.qryMeas().RowCount()).arg(size.width()).arg(size.height()));
        return 0;
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
