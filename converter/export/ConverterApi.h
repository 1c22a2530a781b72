#pragma once
// The C entry points of the converter library, as the program looks them up by name.
// Texts are 8-bit C strings (the system's file-name encoding); a handle is what
// FCInitializeConverter gave. docs/raw-format.md lists the error codes.
//
// Threads: a handle converts on one thread at a time; FCGetConvertProgress,
// FCTerminateConversion and FCGetLastError may be called on it from any other thread
// while it converts.

#if defined(_WIN32)
#define FC_EXPORT extern "C" __declspec(dllexport)
#define FC_CALL __cdecl
#else
#define FC_EXPORT extern "C" __attribute__((visibility("default")))
#define FC_CALL
#endif

FC_EXPORT int FC_CALL FCInitializeConverter(void** handle);   // 0, or -1 when handle is null
FC_EXPORT int FC_CALL FCFinalizeConverter(void** handle);     // frees the handle and clears it
FC_EXPORT int FC_CALL FCConvertToDB(void* handle, const char* sourceDir, const char* targetDir, const char* dbName);
FC_EXPORT float FC_CALL FCGetConvertProgress(void* handle);   // 0..100; -1 for an unknown handle
FC_EXPORT int FC_CALL FCGetLastError(void* handle, const char** text);  // code; text valid until the next call
FC_EXPORT int FC_CALL FCTerminateConversion(void* handle);    // 0, or -1 for an unknown handle
FC_EXPORT int FC_CALL GetLastSampleID(const char* partPath);  // -1 on error or without samples

// Older entry points on one library-wide converter; looked up by the program, never called.
FC_EXPORT int FC_CALL ConvertToDB(const char* sourceDir, const char* targetDir, const char* dbName);
FC_EXPORT float FC_CALL GetConvertProgress();
FC_EXPORT int FC_CALL GetLastError(const char** text);
