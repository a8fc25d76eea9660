#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

/*!
    KeyIndex finds a T (which has a QString `key`) by that key: a flat table of the keys' hashes beside the
    T they stand for, each key in it once, with linear probing. A lookup reads one slot of the table, and only
    the T whose key has the same hash (in a channel of fifty thousand members, a QHash compared the key of
    every entry it probed, each a read of memory far from the others). It does not own the T; a T's key must
    not change while it is in the index. Hashes are seeded as QHash's are, so that nobody can choose keys
    that fall into one run of the table.
*/
template <typename T> class KeyIndex {
public:
    static constexpr std::size_t npos = std::size_t(-1);

    /*! Where \a key is in the table; npos when it is not. */
    std::size_t find(QStringView key) const
    {
        if (m_size == 0)
            return npos;
        const std::size_t hash = hashOf(key);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = m_slots[at];
            if (!slot.value)
                return npos;
            if (slot.hash == hash && slot.value->key == key)
                return at;
        }
    }
    T* at(std::size_t position) const { return m_slots[position].value; }
    /*! Another T with the same key stands at \a position. */
    void set(std::size_t position, T* value) { m_slots[position].value = value; }
    /*! Adds \a value under its key, which the index does not hold yet. */
    void insert(T* value)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow(std::max<std::size_t>(16, m_slots.size() * 2));
        place(hashOf(value->key), value);
        ++m_size;
    }
    void erase(std::size_t position)
    {
        // The entries after the hole that may stand in it move up, so that no probe stops short of them.
        std::size_t hole = position;
        m_slots[hole] = Slot{};
        for (std::size_t at = (hole + 1) & mask(); m_slots[at].value; at = (at + 1) & mask()) {
            const std::size_t home = m_slots[at].hash & mask();
            if (((at - home) & mask()) >= ((at - hole) & mask())) {
                m_slots[hole] = m_slots[at];
                m_slots[at] = Slot{};
                hole = at;
            }
        }
        --m_size;
    }
    void clear()
    {
        m_slots.clear();
        m_size = 0;
    }
    void reserve(std::size_t count)
    {
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        if (size > m_slots.size())
            grow(size);
    }
    std::size_t size() const { return m_size; }

private:
    struct Slot {
        std::size_t hash = 0;
        T* value = nullptr;
    };

    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t hashOf(QStringView key) const { return qHash(key, m_seed); }
    void place(std::size_t hash, T* value)
    {
        std::size_t at = hash & mask();
        while (m_slots[at].value)
            at = (at + 1) & mask();
        m_slots[at] = Slot{hash, value};
    }
    void grow(std::size_t size)
    {
        std::vector<Slot> old(size);
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.value)
                place(slot.hash, slot.value);
        }
    }

    std::vector<Slot> m_slots; // a power of two of them, at most half in use
    std::size_t m_size = 0;
    std::size_t m_seed = QHashSeed::globalSeed();
};
