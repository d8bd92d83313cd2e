#pragma once
// Typed messages between systems. Register a channel with `app.add_message<T>()`; write with
// `world.write_message(T{...})`; read with `for (const T& m : world.read_messages<T>())`.
//
// Each reading system has its own cursor, so every reader sees every message once. A message lives two
// frames: the channel is rotated at the start of each frame, and a message written in frame N is dropped
// at the start of frame N+2. A reader that runs in every frame therefore sees each message exactly once,
// whether it runs before or after the writer.
//
// A system that did not run in the previous frame (skipped by its run condition, or not run at all since
// an earlier frame) reads, on its next run, only what was sent from the start of that frame on: a reader
// gated by a state does not act on the last input of the state before it.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/ecs/world.hpp"

namespace engine::ecs {

template <class T>
class Messages {
public:
    struct Entry {
        std::uint64_t id;
        T value;
    };

    void write(T value) { current_.push_back(Entry{next_id_++, std::move(value)}); }
    // Drops the messages of the frame before the previous one; a new frame starts.
    void update() {
        previous_ = std::move(current_);
        current_.clear();
        frame_start_ = next_id_;
    }
    void clear() {
        previous_.clear();
        current_.clear();
    }
    std::size_t size() const { return previous_.size() + current_.size(); }
    std::uint64_t next_id() const { return next_id_; }
    // The id of the first message sent in the current frame.
    std::uint64_t frame_start() const { return frame_start_; }

    class Range {
    public:
        Range(std::span<const Entry> a, std::span<const Entry> b) : a_(a), b_(b) {}
        class iterator {
        public:
            using value_type = T;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const Range* r, std::size_t i) : r_(r), i_(i) {}
            const T& operator*() const {
                return i_ < r_->a_.size() ? r_->a_[i_].value : r_->b_[i_ - r_->a_.size()].value;
            }
            const T* operator->() const { return &**this; }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            void operator++(int) { ++i_; }
            bool operator==(const iterator& o) const { return i_ == o.i_; }

        private:
            const Range* r_ = nullptr;
            std::size_t i_ = 0;
        };
        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, size()); }
        std::size_t size() const { return a_.size() + b_.size(); }
        bool empty() const { return size() == 0; }

    private:
        std::span<const Entry> a_, b_;
    };

    // Messages with an id at or after `cursor`, oldest first.
    Range since(std::uint64_t cursor) const { return Range(tail(previous_, cursor), tail(current_, cursor)); }

private:
    static std::span<const Entry> tail(const std::vector<Entry>& v, std::uint64_t cursor) {
        if (v.empty() || cursor <= v.front().id) return v;
        auto skip = cursor - v.front().id;
        return skip >= v.size() ? std::span<const Entry>{} : std::span<const Entry>(v).subspan(skip);
    }

    std::vector<Entry> previous_;
    std::vector<Entry> current_;
    std::uint64_t next_id_ = 0;
    std::uint64_t frame_start_ = 0;
};

// A cursor of its own, for reading a channel outside the per-system cursor (tests, several readers in
// one system).
template <class T>
class MessageReader {
public:
    typename Messages<T>::Range read(const World& world) {
        const auto& ch = world.resource<Messages<T>>();
        auto r = ch.since(cursor_);
        cursor_ = ch.next_id();
        return r;
    }
    // Passes over the messages sent before `id`.
    void skip_to(std::uint64_t id) {
        if (cursor_ < id) cursor_ = id;
    }

private:
    std::uint64_t cursor_ = 0;
};

template <class T>
void World::write_message(T message) {
    // Writing a message does not mark the channel changed; readers use their cursors.
    resource_tracked<Messages<T>>().bypass_change_detection().write(std::move(message));
}

template <class T>
auto World::read_messages() {
    auto& reader = local<MessageReader<T>>();
    if (current_resumed_) reader.skip_to(resource<Messages<T>>().frame_start());
    return reader.read(*this);
}

}  // namespace engine::ecs
