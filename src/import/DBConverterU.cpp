/*
 * Wraps a converter library loaded at run time: the constructor resolves its functions and opens a
 * handle, Convert prepares the paths, checks the raw files and runs the library call, and the
 * destructor closes the handle. Errors found before the library is called are kept in m_ownError
 * and take precedence when the last error is asked for. Progress comes from a timer on the main
 * thread that shares a locked TTick with the converter, so either may go first. Terminate works
 * through an atomic flag for a conversion that has not reached the library and a library call for
 * one that has.
 */
#include "import/DBConverterU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <thread>

namespace {
// Serialises conversions of every TDBConverter unless parallel conversion is on.
QMutex g_convertLock;

using FInit = int (*)(void**);
using FFinal = int (*)(void**);
using FConvert = int (*)(void*, const char*, const char*, const char*);
using FProgress = float (*)(void*);
using FLastError = int (*)(void*, const char**);
using FTerminate = int (*)(void*);
using FLastSampleId = int (*)(const char*);

// Strips all trailing separators before adding one, so "/data//" becomes "/data/" and the root "/"
// comes out unchanged. Convert relies on this when it appends file names directly.
QString WithTrailingSeparator(const QString& dir)
{
    QString d = QDir::toNativeSeparators(dir);
    while (d.endsWith(QLatin1Char('/')) || d.endsWith(QLatin1Char('\\')))
        d.chop(1);
    return d + QDir::separator();
}

// Matches s from si against m from mi, and the mask must use up the whole text. Only "*" needs
// recursion; the other mask elements consume one character each and move on in the loop.
bool MatchAt(const QString& s, int si, const QString& m, int mi)
{
    while (mi < m.size()) {
        const QChar c = m[mi];
        if (c == QLatin1Char('*')) {
            while (mi < m.size() && m[mi] == QLatin1Char('*'))
                ++mi;
            if (mi == m.size())
                return true;
            // Tries the rest of the mask at each later position. For "part*.db" and "part12.db"
            // the rest ".db" fails at "1" and "2" and matches at ".".
            for (int k = si; k <= s.size(); ++k)
                if (MatchAt(s, k, m, mi))
                    return true;
            return false;
        }
        if (si >= s.size())
            return false;
        const QChar ch = s[si].toLower();
        if (c == QLatin1Char('?')) {
            ++si;
            ++mi;
            continue;
        }
        if (c == QLatin1Char('[')) {
            int j = mi + 1;
            bool negate = false;
            if (j < m.size() && m[j] == QLatin1Char('^')) {
                negate = true;
                ++j;
            }
            bool found = false;
            bool closed = false;
            while (j < m.size()) {
                // An unescaped "]" ends the set even when it comes first, so "[]" matches no
                // character and "[^]" matches any one.
                if (m[j] == QLatin1Char(']')) {
                    closed = true;
                    break;
                }
                QChar lo = m[j];
                if (lo == QLatin1Char('\\') && j + 1 < m.size())
                    lo = m[++j];
                QChar hi = lo;
                // A "-" makes a range only with an end after it: "[a-c]" covers a to c, while in
                // "[a-]" the "-" is an ordinary member.
                if (j + 2 < m.size() && m[j + 1] == QLatin1Char('-') && m[j + 2] != QLatin1Char(']')) {
                    j += 2;
                    hi = m[j];
                    if (hi == QLatin1Char('\\') && j + 1 < m.size())
                        hi = m[++j];
                }
                if (ch >= lo.toLower() && ch <= hi.toLower())
                    found = true;
                ++j;
            }
            if (!closed)
                return false;  // a set without its "]" matches nothing
            if (found == negate)
                return false;
            mi = j + 1;
            ++si;
            continue;
        }
        QChar lit = c;
        // A backslash at the very end of the mask has nothing to escape and stands for itself.
        if (c == QLatin1Char('\\') && mi + 1 < m.size())
            lit = m[++mi];
        if (lit.toLower() != ch)
            return false;
        ++si;
        ++mi;
    }
    return si == s.size();
}
} // namespace

// The constructor moves this into m_api only when the seven typed pointers are set and Init has
// returned 0. A non-null m_api therefore means that they can be called and that m_handle is
// initialised.
struct TDBConverter::TApi {
    FInit Init = nullptr;
    FFinal Final = nullptr;
    FConvert ConvertToDB = nullptr;
    FProgress Progress = nullptr;
    FLastError LastError = nullptr;
    FTerminate Terminate = nullptr;
    FLastSampleId LastSampleId = nullptr;
    // Looked up as the library offers them; never called.
    QFunctionPointer OldConvert = nullptr, OldProgress = nullptr, OldLastError = nullptr;
};

// What the main-thread timer needs; Owner is cleared by the destructor under Lock.
struct TDBConverter::TTick {
    // Held by the timer callback for the whole tick, not just while Owner is read, so the
    // converter cannot be destroyed in the middle of one.
    std::mutex Lock;
    TDBConverter* Owner = nullptr;
    bool Active = false;
    QString DbPath;
};

QString TDBConverter::LibraryPath()
{
    return QDir(ProgramDir()).filePath(QStringLiteral("converter"));
}

TDBConverter::TDBConverter(bool parallelConversion, QObject* parent)
    : QObject(parent), m_library(LibraryPath()), m_parallel(parallelConversion)
{
    if (m_library.load()) {
        auto api = std::make_unique<TApi>();
        api->Init = reinterpret_cast<FInit>(m_library.resolve("FCInitializeConverter"));
        api->Final = reinterpret_cast<FFinal>(m_library.resolve("FCFinalizeConverter"));
        api->ConvertToDB = reinterpret_cast<FConvert>(m_library.resolve("FCConvertToDB"));
        api->Progress = reinterpret_cast<FProgress>(m_library.resolve("FCGetConvertProgress"));
        api->LastError = reinterpret_cast<FLastError>(m_library.resolve("FCGetLastError"));
        api->Terminate = reinterpret_cast<FTerminate>(m_library.resolve("FCTerminateConversion"));
        api->LastSampleId = reinterpret_cast<FLastSampleId>(m_library.resolve("GetLastSampleID"));
        api->OldConvert = m_library.resolve("ConvertToDB");
        api->OldProgress = m_library.resolve("GetConvertProgress");
        api->OldLastError = m_library.resolve("GetLastError");
        // A library without the entry points the program calls counts as missing.
        if (api->Init && api->Final && api->ConvertToDB && api->Progress && api->LastError && api->Terminate
            && api->LastSampleId && api->Init(&m_handle) == 0)
            m_api = std::move(api);
    }
    m_tick = std::make_shared<TTick>();
    m_tick->Owner = this;
    QCoreApplication* app = QCoreApplication::instance();
    if (m_api && app) {
        // Created without a parent, because Qt does not move an object that has one to another
        // thread.
        m_timer = new QTimer;
        m_timer->moveToThread(app->thread());
        std::shared_ptr<TTick> tick = m_tick;
        // With m_timer as the context the callback runs on the main thread. It captures the shared
        // TTick and not this, so a late tick still finds valid memory after the converter is gone.
        connect(m_timer, &QTimer::timeout, m_timer, [tick] {
            std::lock_guard<std::mutex> g(tick->Lock);
            TDBConverter* owner = tick->Owner;
            if (!owner || !tick->Active)
                return;
            const float p = owner->m_api->Progress(owner->m_handle);
            if (p != -1.0f)
                emit owner->ProgressReport(tick->DbPath, 100, p);
        });
    }
}

TDBConverter::~TDBConverter()
{
    {
        // Waits for a tick in progress; later ones find no Owner and return. This has to come
        // before Final, or a tick could ask for progress on a closed handle.
        std::lock_guard<std::mutex> g(m_tick->Lock);
        m_tick->Owner = nullptr;
        m_tick->Active = false;
    }
    if (m_timer) {
        // A QTimer may only be stopped from its own thread, so both the stop and the deletion are
        // posted to the main thread.
        QMetaObject::invokeMethod(m_timer, "stop", Qt::QueuedConnection);
        m_timer->deleteLater();
    }
    if (m_api)
        m_api->Final(&m_handle);
    // The library stays loaded: other objects may use it, and unloading buys nothing.
}

void TDBConverter::StartProgress(const QString& dbPath)
{
    if (!m_timer)
        return;
    {
        std::lock_guard<std::mutex> g(m_tick->Lock);
        // Set before the start is posted, so that the first tick already finds the new path.
        m_tick->Active = true;
        m_tick->DbPath = dbPath;
    }
    QMetaObject::invokeMethod(m_timer, "start", Qt::QueuedConnection, Q_ARG(int, m_progressInterval));
}

void TDBConverter::StopProgress()
{
    if (!m_timer)
        return;
    {
        std::lock_guard<std::mutex> g(m_tick->Lock);
        // Silences ticks at once; the posted stop takes effect only when the main thread gets to
        // it.
        m_tick->Active = false;
    }
    QMetaObject::invokeMethod(m_timer, "stop", Qt::QueuedConnection);
}

int TDBConverter::CallConvert(const QByteArray& src, const QByteArray& dst, const QByteArray& name)
{
    // A null mutex makes the locker do nothing, which is how parallel conversion skips the wait.
    QMutexLocker lock(m_parallel ? nullptr : &g_convertLock);
    // Stopped while waiting for the lock: the library never saw this conversion.
    if (m_terminatePending.load()) {
        m_ownError = 10007;
        m_ownErrorText = _("The conversion of \"%1\" was terminated.").arg(QString::fromLocal8Bit(name));
        return m_ownError;
    }
    return m_api->ConvertToDB(m_handle, src.constData(), dst.constData(), name.constData());
}

int TDBConverter::Convert(const QString& sourceDir, const QString& targetDir, bool overwrite, const QString& name)
{
    m_ownError = 0;
    m_ownErrorText.clear();
    if (!m_api)
        return -1;
    // Cleared before m_inConvert is set. In the opposite order a Terminate arriving between the
    // two lines would be lost.
    m_terminatePending = false;
    m_inConvert = true;
    // Clears m_inConvert on every way out, the early returns included.
    struct TDone {
        std::atomic<bool>& flag;
        ~TDone() { flag = false; }
    } done{m_inConvert};
    const QString src = WithTrailingSeparator(sourceDir);
    const QString dst = WithTrailingSeparator(targetDir);
    QDir().mkpath(dst);

    const QString target = dst + name;
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()) {
        // A target that already has content counts as done and answers 0 without a conversion. An
        // empty one is removed and made again even without overwrite.
        if (!overwrite && targetInfo.size() > 0)
            return 0;
        QFile::remove(target);
    }

    // Only part databases get this check. For "part3.db" it needs "part3.db_raster",
    // "part3.db_samples" and "part3.db_timestamp", and the samples file must not be empty.
    if (MatchesMask(name, QStringLiteral("part*.db"))) {
        for (const char* key : {"_raster", "_samples", "_timestamp"}) {
            const QString raw = src + name + QLatin1String(key);
            if (!QFileInfo::exists(raw)) {
                m_ownError = 10002;
                m_ownErrorText = _("Raw file \"%1\" does not exist.").arg(raw);
                return -1;
            }
        }
        if (QFileInfo(src + name + QLatin1String("_samples")).size() == 0) {
            m_ownError = 10001;
            m_ownErrorText = _("Raw file \"%1\" holds no sample.").arg(src + name + QLatin1String("_samples"));
            return -1;
        }
    }

    // These buffers must outlive the library call, since it receives bare pointers into them; the
    // helper thread is joined before they go.
    const QByteArray srcBytes = QFile::encodeName(src);
    const QByteArray dstBytes = QFile::encodeName(dst);
    const QByteArray nameBytes = QFile::encodeName(name);
    StartProgress(target);
    int rc = -1;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // On the main thread: convert on a helper thread and keep the events going.
        QEventLoop loop;
        std::thread worker([&] {
            rc = CallConvert(srcBytes, dstBytes, nameBytes);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        // The helper posts its quit to the loop, so one that finishes before exec starts is still
        // handled once the loop runs.
        loop.exec();
        // Only after the join may rc be read and the loop be destroyed, as the helper uses both by
        // reference.
        worker.join();
    } else {
        rc = CallConvert(srcBytes, dstBytes, nameBytes);
    }
    StopProgress();
    return rc;
}

int TDBConverter::LastError() const
{
    if (!m_api)
        return -1;
    // The library was not called for a conversion that failed with an own error, so its last error
    // would not describe this one.
    if (m_ownError)
        return m_ownError;
    return m_api->LastError(m_handle, nullptr);
}

QString TDBConverter::LastErrorText() const
{
    if (!m_api)
        return _("The converter library could not be loaded") + QStringLiteral(": ") +
               QDir::toNativeSeparators(LibraryPath());
    if (m_ownError)
        return m_ownErrorText;
    const char* text = nullptr;
    m_api->LastError(m_handle, &text);
    return text ? QString::fromLocal8Bit(text) : QString();
}

int TDBConverter::Terminate()
{
    if (!m_api)
        return -1;
    // Sets the flag only while Convert runs. CallConvert reads it after getting the lock, which
    // stops a conversion the library does not know of yet.
    if (m_inConvert.load())
        m_terminatePending = true;
    return m_api->Terminate(m_handle);
}

float TDBConverter::ConvertProgress() const
{
    return m_api ? m_api->Progress(m_handle) : -1.0f;
}

int TDBConverter::GetLastSampleID(const QString& partPath) const
{
    // The encoded path is a temporary that lives until the end of the full expression, long enough
    // for the call.
    return m_api ? m_api->LastSampleId(QFile::encodeName(QDir::toNativeSeparators(partPath)).constData()) : -1;
}

bool TDBConverter::MatchesMask(const QString& name, const QString& mask)
{
    return MatchAt(name, 0, mask, 0);
}
