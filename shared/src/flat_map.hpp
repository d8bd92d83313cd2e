#pragma once
// A map kept as one sorted vector: for maps of a dozen short entries, such as a character's gear, one
// allocation instead of a node per entry and a bucket array. Keys are unique; lookups take anything that
// compares with the key (a string literal or a string_view for string keys).
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace shared {

// The order of keys in a FlatMap: the keys' own. For text, distinct short keys mostly differ in their
// first byte, which settles the comparison without a call (bytes compare as unsigned, as std::string's do).
template <class K>
bool flat_key_less(const K& a, const K& b) {
    return a < b;
}
inline bool flat_key_less(const std::string& a, const std::string& b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

template <class K, class V>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    // Entries are only reached read-only through iterators: a key changed in place would break the order.
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    FlatMap() = default;
    // Like inserting one by one: of repeated keys, the first stays.
    FlatMap(std::initializer_list<value_type> entries) {
        for (const value_type& e : entries)
            emplace(e.first, e.second);
    }

    // Entries in any order; of repeated keys, the later one wins. Sorting first keeps a long list of
    // entries from a hostile peer at n log n.
    static FlatMap from_entries(std::vector<value_type> entries) {
        auto by_key = [](const value_type& a, const value_type& b) {
            return flat_key_less(a.first, b.first);
        };
        if (!std::is_sorted(entries.begin(), entries.end(), by_key))
            std::stable_sort(entries.begin(), entries.end(), by_key);
        auto out = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto next = std::next(it);
            if (next != entries.end() && !by_key(*it, *next)) continue;  // a later one has this key
            if (out != it) *out = std::move(*it);
            ++out;
        }
        entries.erase(out, entries.end());
        FlatMap m;
        m.entries_ = std::move(entries);
        return m;
    }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    template <class Q>
    const_iterator find(const Q& key) const {
        const auto it = lower_bound(key);
        return it != entries_.end() && !(key < it->first) ? it : entries_.end();
    }
    template <class Q>
    bool contains(const Q& key) const {
        return find(key) != entries_.end();
    }
    template <class Q>
    const V& at(const Q& key) const {
        const auto it = find(key);
        if (it == entries_.end()) throw std::out_of_range("FlatMap::at: no such key");
        return it->second;
    }

    // Inserts unless the key is present; the bool tells which.
    template <class Q, class... Args>
    std::pair<const_iterator, bool> emplace(Q&& key, Args&&... value) {
        const auto it = lower_bound(key);
        if (it != entries_.end() && !(key < it->first)) return {it, false};
        return {entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<Q>(key)),
                                 std::forward_as_tuple(std::forward<Args>(value)...)),
                true};
    }

    bool operator==(const FlatMap&) const = default;

private:
    template <class Q>
    const_iterator lower_bound(const Q& key) const {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const value_type& e, const Q& k) { return e.first < k; });
    }

    std::vector<value_type> entries_;  // sorted by key, no key twice
};

}  // namespace shared
