#pragma once
// Component storage by archetype. All entities with exactly the same set of component types share one
// table; each type has a column there, and an entity's values sit at the same row in every column. A
// query walks the columns of the matching tables as plain arrays, with no per-entity lookups.
// Adding or removing a component moves the entity's row to the table of its new set; removing a row
// moves the table's last row into the hole, so columns stay packed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/tick.hpp"

namespace engine::ecs {

namespace detail {
std::size_t next_type_index();
// Dense numbering of component and resource types, in order of first use.
template <class T>
std::size_t type_index() {
    static const std::size_t index = next_type_index();
    return index;
}

void* allocate_huge(std::size_t bytes);
void free_huge(void* p);
}  // namespace detail

// Columns of a few megabytes or more go on transparent huge pages where the system offers them: a walk
// over them then misses the TLB far less (the writing query over 1M entities ran 10-20% faster).
template <class T>
struct ColumnAllocator {
    using value_type = T;
    static constexpr std::size_t kHugeFrom = std::size_t(2) << 20;

    ColumnAllocator() = default;
    template <class U>
    ColumnAllocator(const ColumnAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kHugeFrom || alignof(T) > kHugeFrom) return std::allocator<T>{}.allocate(n);
        return static_cast<T*>(detail::allocate_huge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < kHugeFrom || alignof(T) > kHugeFrom) return std::allocator<T>{}.deallocate(p, n);
        detail::free_huge(p);
    }
    friend bool operator==(const ColumnAllocator&, const ColumnAllocator&) { return true; }
};
template <class T>
using ColumnVector = std::vector<T, ColumnAllocator<T>>;

class ColumnBase {
public:
    virtual ~ColumnBase() = default;

    virtual std::unique_ptr<ColumnBase> make_empty() const = 0;
    // Appends the value at `row` of `src` (a column of the same type) by moving it, with its ticks.
    void push_moved(ColumnBase& src, std::uint32_t row) {
        push_value_moved(src, row);
        added.push_back(src.added[row]);
        changed.push_back(src.changed[row]);
    }
    // Drops the value at `row`; the last value takes its place.
    void swap_remove(std::uint32_t row) {
        remove_value(row);
        auto last = added.size() - 1;
        added[row] = added[last];
        changed[row] = changed[last];
        added.pop_back();
        changed.pop_back();
    }
    virtual void reserve(std::size_t n) = 0;

    // Kept apart from the values so a walk that does not look at ticks does not load them.
    ColumnVector<Tick> added;
    ColumnVector<Tick> changed;

protected:
    virtual void push_value_moved(ColumnBase& src, std::uint32_t row) = 0;
    virtual void remove_value(std::uint32_t row) = 0;
};

template <class T>
class Column final : public ColumnBase {
public:
    std::unique_ptr<ColumnBase> make_empty() const override { return std::make_unique<Column<T>>(); }
    static std::unique_ptr<ColumnBase> make() { return std::make_unique<Column<T>>(); }

    void push(T&& value, Tick now) {
        values.push_back(std::move(value));
        added.push_back(now);
        changed.push_back(now);
    }
    void push(const T& value, Tick now) {
        values.push_back(value);
        added.push_back(now);
        changed.push_back(now);
    }
    void reserve(std::size_t n) override {
        values.reserve(n);
        added.reserve(n);
        changed.reserve(n);
    }

    ColumnVector<T> values;

private:
    void push_value_moved(ColumnBase& src, std::uint32_t row) override {
        values.push_back(std::move(static_cast<Column<T>&>(src).values[row]));
    }
    void remove_value(std::uint32_t row) override {
        if (row + 1 != values.size()) values[row] = std::move(values.back());
        values.pop_back();
    }
};

using TypeIndex = std::uint32_t;
using ColumnMaker = std::unique_ptr<ColumnBase> (*)();

struct Table {
    std::vector<TypeIndex> types;                      // sorted
    std::vector<std::unique_ptr<ColumnBase>> columns;  // in the order of `types`
    std::vector<std::int32_t> slots;                   // by type index: position in `columns`, or -1
    ColumnVector<Entity> entities;
    // The tables reached by adding / removing one type, filled as they are first needed.
    std::unordered_map<TypeIndex, std::uint32_t> add_edges, remove_edges;

    std::uint32_t size() const { return static_cast<std::uint32_t>(entities.size()); }
    ColumnBase* column(TypeIndex t) const {
        return t < slots.size() && slots[t] >= 0 ? columns[static_cast<std::size_t>(slots[t])].get()
                                                 : nullptr;
    }
    bool has(TypeIndex t) const { return t < slots.size() && slots[t] >= 0; }
    template <class T>
    Column<T>* column_of() const {
        return static_cast<Column<T>*>(column(static_cast<TypeIndex>(detail::type_index<T>())));
    }
};

}  // namespace engine::ecs
