#include "comm/BuffersU.h"
#include <chrono>

TSyncElements::TSyncElements() = default;
TSyncElements::~TSyncElements() = default;

QString TSyncElements::EntryName(const QString& host) const
{
    return QStringLiteral("TSyncElements_%1_%2")
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(host);
}

std::shared_ptr<TSyncElements::TEntry> TSyncElements::Entry(const QString& host)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto& entry = m_entries[host];
    if (!entry) {
        entry = std::make_shared<TEntry>();
        entry->name = EntryName(host);
    }
    return entry;
}

void TSyncElements::Acquire(const QString& host)
{
    // The entry is shared: a concurrent removal of the list entry cannot free it under us.
    const auto entry = Entry(host);
    std::unique_lock<std::mutex> lock(entry->lock);
    entry->freed.wait(lock, [&] { return entry->available > 0; });
    --entry->available;
}

bool TSyncElements::TryAcquire(const QString& host, int timeoutMs)
{
    const auto entry = Entry(host);
    std::unique_lock<std::mutex> lock(entry->lock);
    if (!entry->freed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return entry->available > 0; }))
        return false;
    --entry->available;
    return true;
}

bool TSyncElements::Release(const QString& host)
{
    std::shared_ptr<TEntry> entry;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_entries.find(host);
        if (it == m_entries.end())
            return false;
        entry = it->second;
    }
    {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->available < SlotsPerHost) {
            ++entry->available;
            entry->freed.notify_one();
            return true;
        }
    }
    // Releasing a slot nobody holds: the gate's count is no longer trusted.
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_entries.find(host);
    if (it != m_entries.end() && it->second == entry)
        m_entries.erase(it);
    return false;
}

int TSyncElements::Available(const QString& host) const
{
    std::shared_ptr<TEntry> entry;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_entries.find(host);
        if (it == m_entries.end())
            return SlotsPerHost;
        entry = it->second;
    }
    std::lock_guard<std::mutex> lock(entry->lock);
    return entry->available;
}
