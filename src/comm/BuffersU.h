#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The connection gate: at most two downloads or current-reading polls talk to one device
// host at a time. One instance lives from start to exit (the main window owns it); any
// thread may call it. Entries are counting gates with two slots, one per host text,
// created on first use under the list's lock; waiting for a slot happens outside that
// lock, so a host that is busy never holds up the others.
class TSyncElements {
public:
    static constexpr int SlotsPerHost = 2;

    TSyncElements();
    ~TSyncElements();
    TSyncElements(const TSyncElements&) = delete;
    TSyncElements& operator=(const TSyncElements&) = delete;

    // Blocks until a slot of the host is free and takes it.
    void Acquire(const QString& host);
    // Takes a slot when one frees within timeoutMs; false otherwise.
    bool TryAcquire(const QString& host, int timeoutMs);
    // Gives a slot back. Returns false when the host has no entry or none of its slots is
    // taken; the entry is then removed so that the next use starts with a fresh gate.
    bool Release(const QString& host);

    // Slots of the host free at this moment (SlotsPerHost when it has no entry).
    int Available(const QString& host) const;
    // The gate's name for a host: class name, identity of this instance and the host.
    QString EntryName(const QString& host) const;

private:
    struct TEntry {
        std::mutex lock;
        std::condition_variable freed;
        int available = SlotsPerHost;  // guarded by lock
        QString name;
    };
    std::shared_ptr<TEntry> Entry(const QString& host);

    mutable std::mutex m_lock;                          // guards m_entries only
    std::map<QString, std::shared_ptr<TEntry>> m_entries;  // key: host text
};

// Holds one slot of a host for its lifetime.
class TSyncSlot {
public:
    TSyncSlot(TSyncElements& gate, const QString& host) : m_gate(&gate), m_host(host) { gate.Acquire(host); }
    // Takes over a slot the caller already acquired (TryAcquire).
    enum TAdopt { AlreadyAcquired };
    TSyncSlot(TSyncElements& gate, const QString& host, TAdopt) : m_gate(&gate), m_host(host) {}
    ~TSyncSlot() { Release(); }
    TSyncSlot(const TSyncSlot&) = delete;
    TSyncSlot& operator=(const TSyncSlot&) = delete;
    void Release()
    {
        if (m_gate)
            m_gate->Release(m_host);
        m_gate = nullptr;
    }

private:
    TSyncElements* m_gate;
    QString m_host;
};

// One reading of a channel.
struct TMeasurements {
    TDateTime Time = 0;
    double Value = 0.0;
};

// The recent readings of one current-measurement channel: a ring of Capacity readings,
// allocated once and never grown. A NaN reading (a value that did not parse) only becomes
// `Last`; it is neither stored nor taken into Min, Max or the average. Min starts at -inf
// and Max at +inf, both meaning "unset", so the first stored reading takes both.
//
// Thread: not locked itself; TCurrMeasChannel's lock guards it.
class TMeasCircularBuffer {
public:
    static constexpr int Capacity = 1000;

    // A ring of its own.
    TMeasCircularBuffer();
    // A ring in storage of Capacity zero-filled readings that the caller owns and keeps for
    // the buffer's life (a polled device gives all its channels one block).
    explicit TMeasCircularBuffer(TMeasurements* storage);
    TMeasCircularBuffer(const TMeasCircularBuffer&) = delete;
    TMeasCircularBuffer& operator=(const TMeasCircularBuffer&) = delete;

    void Add(double value, TDateTime time);
    int Count() const { return m_countM1 + 1; }
    // Mean of the stored readings; Last().Value when none is stored.
    double Average() const;
    // Min and Max start again from Last.
    void ResetMinMax();
    // The ring keeps only Last (also a NaN one), then ResetMinMax. Nothing when empty.
    void Reset();

    const TMeasurements& Last() const { return m_last; }
    const TMeasurements& Min() const { return m_min; }
    const TMeasurements& Max() const { return m_max; }

    // Iteration from the oldest stored reading to the newest:
    //   for (b.First(); !b.AtEnd(); b.Next()) use(b.Current());
    void First();
    bool AtEnd() const { return m_atEnd; }
    const TMeasurements& Current() const { return m_items[static_cast<size_t>(m_cursor)]; }
    void Next();

private:
    std::unique_ptr<TMeasurements[]> m_own;  // the storage when the buffer has its own
    TMeasurements* m_items;                  // Capacity items, zero-filled
    TMeasurements m_last;
    TMeasurements m_min;
    TMeasurements m_max;
    int m_countM1 = -1;  // stored readings - 1
    int m_head = -1;     // index of the newest stored reading
    int m_cursor = 0;
    bool m_atEnd = true;
};
