#pragma once
// Per-type component storage: a sparse set. `dense` holds the entities that have the component, packed,
// with their values and change ticks at the same position; `sparse` maps an entity index to that
// position. Removal swaps the last element into the hole, so iteration stays a linear walk.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/tick.hpp"

namespace engine::ecs {

class PoolBase {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    virtual ~PoolBase() = default;

    std::size_t size() const { return dense_.size(); }
    const std::vector<Entity>& entities() const { return dense_; }

    // Position of the entity with this index in the dense arrays, or npos.
    std::uint32_t find(std::uint32_t index) const {
        auto page = index >> page_bits;
        if (page >= sparse_.size() || !sparse_[page]) return npos;
        return sparse_[page][index & page_mask];
    }
    bool contains(std::uint32_t index) const { return find(index) != npos; }

    Tick added_tick(std::uint32_t pos) const { return added_[pos]; }
    Tick changed_tick(std::uint32_t pos) const { return changed_[pos]; }
    Tick* changed_ptr(std::uint32_t pos) { return &changed_[pos]; }

    // Removes the entity's component if present; returns whether it was there.
    virtual bool remove(std::uint32_t index) = 0;

protected:
    static constexpr std::uint32_t page_bits = 12;
    static constexpr std::uint32_t page_size = 1u << page_bits;
    static constexpr std::uint32_t page_mask = page_size - 1;

    void set_slot(std::uint32_t index, std::uint32_t pos) {
        auto page = index >> page_bits;
        if (page >= sparse_.size()) sparse_.resize(page + 1);
        if (!sparse_[page]) {
            sparse_[page] = std::make_unique<std::uint32_t[]>(page_size);
            std::fill_n(sparse_[page].get(), page_size, npos);
        }
        sparse_[page][index & page_mask] = pos;
    }

    std::vector<Entity> dense_;
    std::vector<Tick> added_;
    std::vector<Tick> changed_;
    std::vector<std::unique_ptr<std::uint32_t[]>> sparse_;
};

template <class T>
class Pool final : public PoolBase {
public:
    T* get(std::uint32_t index) {
        auto pos = find(index);
        return pos == npos ? nullptr : &data_[pos];
    }
    const T* get(std::uint32_t index) const {
        auto pos = find(index);
        return pos == npos ? nullptr : &data_[pos];
    }
    T& at(std::uint32_t pos) { return data_[pos]; }

    // Inserts or replaces. A replaced value counts as changed, not as added.
    T& insert(Entity e, T value, Tick now) {
        auto pos = find(e.index);
        if (pos != npos) {
            data_[pos] = std::move(value);
            changed_[pos] = now;
            return data_[pos];
        }
        set_slot(e.index, static_cast<std::uint32_t>(dense_.size()));
        dense_.push_back(e);
        data_.push_back(std::move(value));
        added_.push_back(now);
        changed_.push_back(now);
        return data_.back();
    }

    bool remove(std::uint32_t index) override {
        auto pos = find(index);
        if (pos == npos) return false;
        auto last = static_cast<std::uint32_t>(dense_.size() - 1);
        if (pos != last) {
            dense_[pos] = dense_[last];
            data_[pos] = std::move(data_[last]);
            added_[pos] = added_[last];
            changed_[pos] = changed_[last];
            set_slot(dense_[pos].index, pos);
        }
        dense_.pop_back();
        data_.pop_back();
        added_.pop_back();
        changed_.pop_back();
        set_slot(index, npos);
        return true;
    }

    void reserve(std::size_t n) {
        dense_.reserve(n);
        data_.reserve(n);
        added_.reserve(n);
        changed_.reserve(n);
    }

private:
    std::vector<T> data_;
};

}  // namespace engine::ecs
