/*
 * Asks a device for its information text over HTTP and turns the tab-separated answer into string
 * fields. Query fetches the bytes through WithRetries and hands them to Parse, which cuts them
 * into lines and fields with the free helper functions and picks values by key. Parse sets Valid
 * at its end and SetEndpoint takes it back; FirmwareNumber depends on that flag and caches the
 * number it derives from SVersion.
 */
#include "comm/WebDeviceInfo.h"
#include "comm/ZorbitURLCreator.h"
#include "core/Translate.h"
#include <QRegularExpression>

TWebDeviceInfo::TWebDeviceInfo(const QString& host, int port) : Host(host), Port(port) {}

void TWebDeviceInfo::SetEndpoint(const QString& host, int port)
{
    Host = host;
    Port = port;
    Valid = false;
    Answer.clear();
    DeviceName.clear();
    MacAddress.clear();
    SerialNumber.clear();
    HVersion.clear();
    SVersion.clear();
    FreeMemory.clear();
    TotalMemory.clear();
    // The cached number goes together with SVersion; if it stayed, FirmwareNumber would report the
    // previous device's version once an answer from the new endpoint made the object Valid.
    m_firmwareNumber = -1;
    m_firmwareComputed = false;
}

QString TWebDeviceInfo::URL() const
{
    return TZorbitURLCreator::MakeBaseURL(Host, Port) + QStringLiteral("?cmd=info");
}

QString TrimControl(const QString& text)
{
    // [b, e) shrinks from both ends; text of blanks only ends with b == e and gives an empty
    // string.
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= ' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // CR LF is one break: without skipping the LF, "a\r\nb" would give an empty line
            // between "a" and "b".
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // Only text after the last break is added here, so "a\n" is one line, not two.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QStringList SplitTabFields(const QString& line)
{
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Each pass stores one field before testing for the end, so an empty line gives one empty
    // field and a trailing tab gives a final empty one.
    for (;;) {
        while (i < n && line.at(i) == QLatin1Char(' '))
            ++i;
        QString field;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    // A doubled quote is text, a single one closes the field: "a ""b""" in the
                    // line is read as a "b". Tabs between the quotes are kept as text.
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line.at(i++);
            }
        }
        // Reads a whole unquoted field, and also whatever stands between a closing quote and the
        // next tab, which is appended to the field.
        while (i < n && line.at(i) != QLatin1Char('\t'))
            field += line.at(i++);
        fields << field;
        if (i >= n)
            break;
        ++i;  // the tab
    }
    return fields;
}

void TWebDeviceInfo::Parse(const QByteArray& answer)
{
    Answer = TrimControl(QString::fromLocal8Bit(answer));
    const QStringList lines = SplitTextLines(Answer);
    // Two lines or fewer are not taken as device information: Answer keeps the text, but no field
    // is read. Query returns 0 even then, since 0 means only that an answer arrived.
    if (lines.size() <= 2)
        return;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = SplitTabFields(lines.at(i));
        if (f.size() < 2)
            continue;
        const QString key = f.at(0).toUpper();
        const QString& value = f.at(1);
        if (key == QLatin1String("DEVICE NAME"))
            DeviceName = value;
        else if (key == QLatin1String("MAC ADDRESS"))
            MacAddress = value;
        else if (key == QLatin1String("SERIAL NUMBER"))
            SerialNumber = value;
        else if (key == QLatin1String("HVERSION"))
            HVersion = value;
        else if (key == QLatin1String("SVERSION")) {
            SVersion = value;
            // Older devices put the firmware version on a line of its own: "/ 5.02.1".
            if (i + 1 < lines.size() && TrimControl(lines.at(i + 1)).startsWith(QLatin1Char('/'))) {
                // Joined without a separator: "X" followed by the line "/ 5.02.1" becomes "X/
                // 5.02.1", which FirmwareNumberOf reads as 50201. The extra step of i keeps the
                // joined line from being read as a row.
                SVersion += lines.at(i + 1);
                ++i;
            }
        } else if (key == QLatin1String("FREE MEMORY"))
            FreeMemory = value;
        else if (key == QLatin1String("TOTAL MEMORY"))
            TotalMemory = value;
    }
    Valid = true;
}

int TWebDeviceInfo::Query()
{
    try {
        const QByteArray answer = WithRetries(Retry, [this](THttpClient& client) {
            // Set inside the callable because each attempt gets a new client.
            client.SetReadTimeout(DeviceInfoReadTimeoutMs);
            return client.Get(URL());
        });
        Parse(answer);
        return 0;
    } catch (const EHttpError& e) {
        Answer = e.Kind() == THttpErrorKind::ConnectTimeout ? _("Connect timed out.") : e.Message().trimmed();
    } catch (const std::exception& e) {
        Answer = QString::fromUtf8(e.what()).trimmed();
    }
    return -1;
}

int TWebDeviceInfo::FirmwareNumberOf(const QString& sVersion)
{
    // Not anchored, so the version may stand anywhere in the text; the middle part needs exactly
    // two digits, and "/ 5.2.1" gives -1.
    static const QRegularExpression re(QStringLiteral("/ (\\d+)\\.(\\d\\d)\\.(\\d+)"));
    const QRegularExpressionMatch m = re.match(sVersion);
    if (!m.hasMatch())
        return -1;
    QString text = m.captured(1);
    for (int g = 2; g <= 3; ++g) {
        bool ok = false;
        const qlonglong v = m.captured(g).toLongLong(&ok);
        if (!ok)
            return -1;
        // Pads to two digits so that versions compare as numbers: "/ 12.04.7" becomes "12" + "04"
        // + "07", that is 120407.
        text += QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    }
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : -1;  // a version too long for a number is no version
}

int TWebDeviceInfo::FirmwareNumber()
{
    if (!Valid)
        return -1;
    // A flag of its own is needed because -1 is also a computed result, for an SVersion without a
    // version.
    if (!m_firmwareComputed) {
        m_firmwareNumber = FirmwareNumberOf(SVersion);
        m_firmwareComputed = true;
    }
    return m_firmwareNumber;
}
