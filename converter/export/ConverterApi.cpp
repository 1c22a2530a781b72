/*
 * Exposes the converter as plain C functions that answer with numbers and text pointers. Each
 * function that takes an existing handle looks it up in the locked set of live sessions and then
 * works on that session's TRawConverter, so FCInitializeConverter has to come first and
 * FCFinalizeConverter last. The conversion, progress and error calls without a handle share one
 * session made on first use, while GetLastSampleID needs no session.
 */
#include "ConverterApi.h"
#include "RawConverter.h"
#include <QFile>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace {

// One converter per handle, with the bytes of its last error text.
struct TSession {
    TRawConverter Converter;
    std::mutex TextLock;  // guards Text
    std::string Text;
};

// Live handles: a stale or foreign pointer gets an error answer, not a crash.
std::mutex g_sessionsLock;
std::set<TSession*> g_sessions;

// The pointer serves only as a search key and is not followed until it is found, so null or an
// unlisted address yields null.
TSession* Find(void* handle)
{
    std::lock_guard<std::mutex> g(g_sessionsLock);
    auto it = g_sessions.find(static_cast<TSession*>(handle));
    return it == g_sessions.end() ? nullptr : *it;
}

QString Arg(const char* text)
{
    return text ? QFile::decodeName(text) : QString();
}

// A local static is initialized once even when threads race for the first call. The session is
// held by pointer, so no destructor runs for it at program exit.
TSession& Global()
{
    static TSession* s = [] {
        auto* p = new TSession;
        std::lock_guard<std::mutex> g(g_sessionsLock);
        g_sessions.insert(p);
        return p;
    }();
    return *s;
}

// The caller gets a bare pointer, so the text must live on in the session; the next call for the
// same session overwrites it. A null text asks for the code alone.
int LastErrorOf(TSession& s, const char** text)
{
    std::lock_guard<std::mutex> g(s.TextLock);
    s.Text = s.Converter.LastErrorText().toLocal8Bit().toStdString();
    if (text)
        *text = s.Text.c_str();
    return s.Converter.LastError();
}

} // namespace

FC_EXPORT int FC_CALL FCInitializeConverter(void** handle)
{
    if (!handle)
        return -1;
    auto* s = new TSession;
    {
        std::lock_guard<std::mutex> g(g_sessionsLock);
        g_sessions.insert(s);
    }
    *handle = s;
    return 0;
}

FC_EXPORT int FC_CALL FCFinalizeConverter(void** handle)
{
    if (!handle)
        return -1;
    TSession* s = nullptr;
    {
        std::lock_guard<std::mutex> g(g_sessionsLock);
        auto it = g_sessions.find(static_cast<TSession*>(*handle));
        if (it == g_sessions.end())
            return -1;
        s = *it;
        g_sessions.erase(it);
    }
    // The handle has already left the set, so finalizing the same pointer value again finds
    // nothing and answers -1.
    delete s;
    *handle = nullptr;
    return 0;
}

FC_EXPORT int FC_CALL FCConvertToDB(void* handle, const char* sourceDir, const char* targetDir, const char* dbName)
{
    TSession* s = Find(handle);
    if (!s)
        return ConvertError::BadArgument;
    return s->Converter.Convert(Arg(sourceDir), Arg(targetDir), Arg(dbName));
}

FC_EXPORT float FC_CALL FCGetConvertProgress(void* handle)
{
    TSession* s = Find(handle);
    return s ? s->Converter.Progress() : -1.0f;
}

FC_EXPORT int FC_CALL FCGetLastError(void* handle, const char** text)
{
    TSession* s = Find(handle);
    if (!s) {
        if (text)
            *text = "Invalid converter handle.";
        return ConvertError::BadArgument;
    }
    return LastErrorOf(*s, text);
}

FC_EXPORT int FC_CALL FCTerminateConversion(void* handle)
{
    TSession* s = Find(handle);
    if (!s)
        return -1;
    // This sets an atomic flag and returns at once; 0 means the request was placed, not that the
    // conversion has ended.
    s->Converter.Terminate();
    return 0;
}

FC_EXPORT int FC_CALL GetLastSampleID(const char* partPath)
{
    // Ids have 64 bits but the answer is an int, so an id above 2147483647 gives -1 instead of
    // being cut to a wrong number.
    const qint64 id = TRawConverter::LastSampleId(Arg(partPath));
    return id < 0 || id > std::numeric_limits<int>::max() ? -1 : int(id);
}

FC_EXPORT int FC_CALL ConvertToDB(const char* sourceDir, const char* targetDir, const char* dbName)
{
    return Global().Converter.Convert(Arg(sourceDir), Arg(targetDir), Arg(dbName));
}

FC_EXPORT float FC_CALL GetConvertProgress()
{
    return Global().Converter.Progress();
}

FC_EXPORT int FC_CALL GetLastError(const char** text)
{
    return LastErrorOf(Global(), text);
}
