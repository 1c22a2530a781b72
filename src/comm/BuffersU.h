#pragma once
#include <QString>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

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
