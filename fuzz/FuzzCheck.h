#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput (and may define
// LLVMFuzzerInitialize); it is linked either with libFuzzer (fuzz/run) or with
// ReplayMain.cpp, which feeds it the files of its corpus (the CTest case of every build).

// A promise of the parser that the input broke: reported like a crash, so the fuzzer keeps
// the input and the replay fails.
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

inline QByteArray FuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Splits the input at the first byte 0x00: the head selects or parameterises, the tail is
// the text under test. Without such a byte the head is empty.
inline void FuzzSplit(const QByteArray& all, QByteArray& head, QByteArray& tail)
{
    const qsizetype at = all.indexOf('\0');
    head = at < 0 ? QByteArray() : all.left(at);
    tail = at < 0 ? all : all.mid(at + 1);
}
