/*
 * Limits how many users a device host has at a time and keeps the recent readings of a measurement
 * channel. A gate call finds the host's entry under the list lock, lets that lock go and then
 * works under the entry's own lock, so the two are never held together. In the ring, Add moves the
 * head and the count on, while First and Next walk with a cursor kept in the buffer itself, so
 * only one walk can run at a time.
 */
#include "comm/BuffersU.h"
#include <chrono>
#include <cmath>
#include <limits>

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

// A timeout of 0 takes a slot that is free now and does not wait. After true the caller owes one
// Release.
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
        // The count never passes SlotsPerHost: with both slots free, another release is refused
        // here and goes on to drop the entry.
        if (entry->available < SlotsPerHost) {
            ++entry->available;
            entry->freed.notify_one();
            return true;
        }
    }
    // Releasing a slot nobody holds: the gate's count is no longer trusted.
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_entries.find(host);
    // No lock was held in between, so another thread may have put a new entry under this host;
    // only the miscounted one is erased.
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

// ---------------------------------------------------------------------------------------
TMeasCircularBuffer::TMeasCircularBuffer() : TMeasCircularBuffer(nullptr) {}

TMeasCircularBuffer::TMeasCircularBuffer(TMeasurements* storage)
    : m_own(storage ? nullptr : new TMeasurements[Capacity]()),
      m_items(storage ? storage : m_own.get()),
      m_last{0, std::numeric_limits<double>::quiet_NaN()},
      m_min{0, -std::numeric_limits<double>::infinity()},
      m_max{0, std::numeric_limits<double>::infinity()}
{
}

void TMeasCircularBuffer::Add(double value, TDateTime time)
{
    m_last = {time, value};
    if (std::isnan(value))
        return;
    if (m_countM1 < Capacity - 1)
        ++m_countM1;
    // After index 999 the head returns to 0 and overwrites the oldest reading, while the count
    // stays at 1000.
    m_head = (m_head + 1) % Capacity;
    m_items[static_cast<size_t>(m_head)] = m_last;
    // Min and Max are "unset" while NaN or infinite.
    if (!std::isfinite(m_max.Value) || value > m_max.Value)
        m_max = m_last;
    if (!std::isfinite(m_min.Value) || value < m_min.Value)
        m_min = m_last;
}

double TMeasCircularBuffer::Average() const
{
    if (m_countM1 < 0)
        return m_last.Value;
    double sum = 0.0;
    // The stored readings fill indexes 0 to m_countM1 whether or not the ring has wrapped, so the
    // sum needs no starting point.
    for (int i = 0; i <= m_countM1; ++i)
        sum += m_items[static_cast<size_t>(i)].Value;
    return sum / Count();
}

void TMeasCircularBuffer::ResetMinMax()
{
    m_min = m_last;
    m_max = m_last;
}

void TMeasCircularBuffer::Reset()
{
    if (m_countM1 < 0)
        return;
    m_countM1 = 0;
    m_head = 0;
    m_items[0] = m_last;
    ResetMinMax();
}

void TMeasCircularBuffer::First()
{
    m_atEnd = m_countM1 < 0;
    if (m_atEnd)
        return;
    // In a full ring the oldest reading follows the head: with the head at 4 the walk runs from 5
    // to 999, then from 0 to 4.
    m_cursor = Count() == Capacity ? (m_head + 1) % Capacity : 0;
}

void TMeasCircularBuffer::Next()
{
    if (m_atEnd)
        return;
    // Tested before the step, so that a full ring is walked exactly once around.
    if (m_cursor == m_head)
        m_atEnd = true;
    else
        m_cursor = (m_cursor + 1) % Capacity;
}
