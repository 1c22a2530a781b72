#include "core/EventLogU.h"
#include "core/FormatU.h"
#include "core/MainThreadCall.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace {

std::vector<IEventLogObserver*> g_observers;  // main thread only

const char kBom[] = "\xEF\xBB\xBF";

// New file: byte order mark, header line and the first entry, written under a temporary
// name and renamed, so a failure leaves no file at all.
bool CreateLogFile(const QString& path, const QString& line)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString header = _("Time") + QLatin1Char('\t') + _("Category") + QLatin1Char('\t') + _("Description");
    QByteArray data(kBom);
    data += header.toUtf8() + "\r\n" + line.toUtf8() + "\r\n";
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Existing file: one line appended, UTF-8 when the file starts with the byte order mark,
// else in the system's 8-bit encoding (the ANSI code page on Windows, the locale's
// encoding elsewhere), as the older files were written. A line that cannot be written
// whole is cut off again, so the file never ends in half a line.
bool AppendToLogFile(const QString& path, const QString& line)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const bool utf8 = f.read(3) == QByteArray(kBom);
    const qint64 oldSize = f.size();
    const QByteArray data = (utf8 ? line.toUtf8() : line.toLocal8Bit()) + "\r\n";
    bool ok = f.seek(oldSize) && f.write(data) == data.size() && f.flush();
    if (!ok) {
        f.resize(oldSize);
    }
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

void AddOnMainThread(const QString& description, quint8 category, TDateTime time)
{
    TEventLogEntry e;
    e.Time = time == 0 ? Now() : time;
    e.Category = category;
    e.Description = description;
    e.TimeText = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), e.Time, TFormatSettings::Invariant());
    e.CategoryText = EventLogCategoryText(category);
    e.Color = EventLogCategoryColor(category);

    // A copy, so an observer may remove itself while being told.
    const std::vector<IEventLogObserver*> observers = g_observers;
    for (IEventLogObserver* o : observers)
        o->EventLogEntryAdded(e);

    const QString line = e.TimeText + QLatin1Char('\t') + e.CategoryText + QLatin1Char('\t') + e.Description;
    const QString path = EventLogFilePath();
    const bool ok = QFile::exists(path) ? AppendToLogFile(path, line) : CreateLogFile(path, line);
    if (!ok)
        UserPrompt().ShowMessage(_("Error"), _("Error in saving \"Event log\" to file!"), IUserPrompt::Icon::Error);
}

} // namespace

TEventLogColor EventLogCategoryColor(quint8 Category)
{
    switch (Category) {
    case elcSuccess:
        return TEventLogColor::Green;
    case elcOperation:
        return TEventLogColor::Navy;
    case elcError:
        return TEventLogColor::Maroon;
    case elcCriticalError:
        return TEventLogColor::Red;
    default:
        return TEventLogColor::WindowText;
    }
}

QColor EventLogColorValue(TEventLogColor Color)
{
    switch (Color) {
    case TEventLogColor::Green:
        return QColor(0x00, 0x80, 0x00);
    case TEventLogColor::Navy:
        return QColor(0x00, 0x00, 0x80);
    case TEventLogColor::Maroon:
        return QColor(0x80, 0x00, 0x00);
    case TEventLogColor::Red:
        return QColor(0xFF, 0x00, 0x00);
    case TEventLogColor::WindowText:
        break;
    }
    return QColor();
}

QString EventLogCategoryText(quint8 Category)
{
    switch (Category) {
    case elcInformation:
    case elcSuccess:
        return _("Information");
    case elcOperation:
        return _("Operation");
    case elcError:
        return _("Error");
    case elcCriticalError:
        return _("Critical Error");
    default:
        return QString();
    }
}

void AddEventLogObserver(IEventLogObserver* Observer)
{
    if (Observer && std::find(g_observers.begin(), g_observers.end(), Observer) == g_observers.end())
        g_observers.push_back(Observer);
}

void RemoveEventLogObserver(IEventLogObserver* Observer)
{
    g_observers.erase(std::remove(g_observers.begin(), g_observers.end(), Observer), g_observers.end());
}

QString EventLogFilePath()
{
    return QDir(WritableProgramDir()).filePath(QStringLiteral("EventLogU.txt"));
}

void AddEventLogEntry(const QObject* Sender, const QString& Description, quint8 Category, TDateTime Time)
{
    Q_UNUSED(Sender);
    if (OnMainThread()) {
        AddOnMainThread(Description, Category, Time);
        return;
    }
    // The moment the worker reported, not the moment the main thread gets to it.
    const TDateTime time = Time == 0 ? Now() : Time;
    CallOnMainThread([&]() { AddOnMainThread(Description, Category, time); });
}
