#pragma once
// The generic value codec: one Codec<T> per value type, writing and reading the same shape, and one
// field list per record (Schema<T>, in proto/schema.hpp) driving both directions.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "shared/src/flat_map.hpp"
#include "shared/src/proto/records.hpp"
#include "shared/src/proto/wire.hpp"

namespace shared::proto {

// Schema<R>::fields is a tuple of pointers to R's members in wire order.
template <class R>
struct Schema;

template <class T>
concept Record = requires {
    Schema<T>::fields;
};

template <class E>
concept WireEnum = std::is_enum_v<E> &&(kVariantCount<E> > 0);

// Collections reserve at most this many bytes up front, whatever count the wire announces.
inline constexpr size_t kReserveCapBytes = size_t{1} << 20;
template <class Elem>
constexpr size_t capped_reserve(uint64_t count) {
    return static_cast<size_t>(std::min<uint64_t>(count, kReserveCapBytes / sizeof(Elem)));
}

template <class T>
struct Codec;

template <>
struct Codec<bool> {
    template <class W>
    static void put(W& w, bool v) {
        w.byte(v ? 1 : 0);
    }
    static bool get(Reader& r, bool& v) {
        uint8_t b;
        if (!r.byte(b)) return false;
        if (b > 1) [[unlikely]]
            return r.fail(DecodeError::invalid_bool(b));
        v = b == 1;
        return true;
    }
};

template <>
struct Codec<uint32_t> {
    template <class W>
    static void put(W& w, uint32_t v) {
        put_varint(w, v);
    }
    static bool get(Reader& r, uint32_t& v) {
        uint64_t x;
        if (!r.varint(x, IntType::U32)) return false;
        v = static_cast<uint32_t>(x);  // a u32 field never holds more than 4 bytes
        return true;
    }
};

template <>
struct Codec<uint64_t> {
    template <class W>
    static void put(W& w, uint64_t v) {
        put_varint(w, v);
    }
    static bool get(Reader& r, uint64_t& v) { return r.varint(v, IntType::U64); }
};

template <>
struct Codec<int32_t> {
    template <class W>
    static void put(W& w, int32_t v) {
        put_varint(w, zigzag(v));
    }
    static bool get(Reader& r, int32_t& v) {
        uint64_t x;
        if (!r.varint(x, IntType::I32)) return false;
        v = unzigzag32(static_cast<uint32_t>(x));
        return true;
    }
};

template <>
struct Codec<int64_t> {
    template <class W>
    static void put(W& w, int64_t v) {
        put_varint(w, zigzag(v));
    }
    static bool get(Reader& r, int64_t& v) {
        uint64_t x;
        if (!r.varint(x, IntType::I64)) return false;
        v = unzigzag64(x);
        return true;
    }
};

template <class F>
requires std::is_floating_point_v<F>
struct Codec<F> {
    template <class W>
    static void put(W& w, F v) {
        w.bytes(&v, sizeof v);
    }
    static bool get(Reader& r, F& v) { return r.fixed(&v, sizeof v); }
};

template <>
struct Codec<std::string> {
    template <class W>
    static void put(W& w, const std::string& s) {
        put_varint(w, s.size());
        w.bytes(s.data(), s.size());
    }
    static bool get(Reader& r, std::string& s) {
        uint64_t len;
        if (!r.varint(len, IntType::U64)) return false;
        // The length is checked against what is left before anything is reserved.
        const uint8_t* p;
        if (!r.take(len, p)) return false;
        if (const Utf8Check c = check_utf8(p, len); !c.ok) [[unlikely]] {
            return r.fail(DecodeError::invalid_utf8(c.valid_up_to, c.error_len));
        }
        // Built at its exact size: one allocation when it does not fit in place.
        const char* c = reinterpret_cast<const char*>(p);
        if (len <= s.capacity())
            s.assign(c, len);
        else
            s = std::string(c, len);
        return true;
    }
};

template <WireEnum E>
struct Codec<E> {
    template <class W>
    static void put(W& w, E v) {
        put_varint(w, static_cast<uint32_t>(v));
    }
    static bool get(Reader& r, E& v) {
        uint64_t x;
        if (!r.varint(x, IntType::U32)) return false;
        if (x >= kVariantCount<E>) [[unlikely]]
            return r.fail(DecodeError::invalid_enum_index(x, kVariantCount<E>));
        v = static_cast<E>(x);
        return true;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class W>
    static void put(W& w, const std::optional<T>& v) {
        w.byte(v ? 1 : 0);
        if (v) Codec<T>::put(w, *v);
    }
    static bool get(Reader& r, std::optional<T>& v) {
        uint8_t tag;
        if (!r.byte(tag)) return false;
        if (tag == 0) {
            v.reset();
            return true;
        }
        if (tag != 1) [[unlikely]]
            return r.fail(DecodeError::invalid_option_tag(tag));
        return Codec<T>::get(r, v.emplace());
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    template <class W>
    static void put(W& w, const std::pair<A, B>& v) {
        Codec<A>::put(w, v.first);
        Codec<B>::put(w, v.second);
    }
    static bool get(Reader& r, std::pair<A, B>& v) {
        return Codec<A>::get(r, v.first) && Codec<B>::get(r, v.second);
    }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class W>
    static void put(W& w, const std::vector<T>& v) {
        put_varint(w, v.size());
        for (const T& e : v)
            Codec<T>::put(w, e);
    }
    static bool get(Reader& r, std::vector<T>& v) {
        uint64_t n;
        if (!r.varint(n, IntType::Usize)) return false;
        v.clear();
        v.reserve(capped_reserve<T>(n));
        // Every element takes at least one byte, so a forged count ends at the end of the data.
        for (uint64_t i = 0; i < n; ++i) {
            if (!Codec<T>::get(r, v.emplace_back())) return false;
        }
        return true;
    }
};

template <class K, class V>
struct Codec<std::unordered_map<K, V>> {
    template <class W>
    static void put(W& w, const std::unordered_map<K, V>& m) {
        put_varint(w, m.size());
        for (const auto& [k, v] : m) {
            Codec<K>::put(w, k);
            Codec<V>::put(w, v);
        }
    }
    static bool get(Reader& r, std::unordered_map<K, V>& m) {
        uint64_t n;
        if (!r.varint(n, IntType::Usize)) return false;
        m.clear();
        m.reserve(capped_reserve<std::pair<const K, V>>(n));
        for (uint64_t i = 0; i < n; ++i) {
            K key{};
            if (!Codec<K>::get(r, key)) return false;
            // A repeated key: the later entry replaces the earlier one.
            auto [it, inserted] = m.try_emplace(std::move(key));
            if (!inserted) it->second = V{};
            if (!Codec<V>::get(r, it->second)) return false;
        }
        return true;
    }
};

// The same bytes as a hash map: a count, then key and value pairs.
template <class K, class V>
struct Codec<FlatMap<K, V>> {
    template <class W>
    static void put(W& w, const FlatMap<K, V>& m) {
        put_varint(w, m.size());
        for (const auto& [k, v] : m) {
            Codec<K>::put(w, k);
            Codec<V>::put(w, v);
        }
    }
    static bool get(Reader& r, FlatMap<K, V>& m) {
        std::vector<std::pair<K, V>> entries;
        if (!Codec<std::vector<std::pair<K, V>>>::get(r, entries)) return false;
        m = FlatMap<K, V>::from_entries(std::move(entries));  // a repeated key: the later entry wins
        return true;
    }
};

template <Record R>
struct Codec<R> {
    template <class W>
    static void put(W& w, const R& v) {
        std::apply([&](auto... m) { (Codec<std::remove_cvref_t<decltype(v.*m)>>::put(w, v.*m), ...); },
                   Schema<R>::fields);
    }
    static bool get(Reader& r, R& v) {
        return std::apply(
            [&](auto... m) { return (Codec<std::remove_cvref_t<decltype(v.*m)>>::get(r, v.*m) && ...); },
            Schema<R>::fields);
    }
};

// An enumeration with fields: the variant index as a u32, then the variant's fields.
template <class... Alts>
struct Codec<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    static constexpr uint32_t kCount = sizeof...(Alts);

    template <class W>
    static void put(W& w, const V& v) {
        put_varint(w, static_cast<uint32_t>(v.index()));
        std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::put(w, alt); }, v);
    }
    static bool get(Reader& r, V& v) {
        uint64_t idx;
        if (!r.varint(idx, IntType::U32)) return false;
        if (idx >= kCount) [[unlikely]]
            return r.fail(DecodeError::invalid_enum_index(idx, kCount));
        return get_alt(r, v, static_cast<size_t>(idx), std::index_sequence_for<Alts...>{});
    }

private:
    template <size_t... I>
    static bool get_alt(Reader& r, V& v, size_t idx, std::index_sequence<I...>) {
        using Fn = bool (*)(Reader&, V&);
        static constexpr Fn table[] = {+[](Reader& rd, V& out) {
            return Codec<std::variant_alternative_t<I, V>>::get(rd, out.template emplace<I>());
        }...};
        return table[idx](r, v);
    }
};

// Messages are a variant in a wrapper struct; they travel as the bare variant.
template <class M>
requires requires(M m) {
    m.msg;
    typename M::Variant;
}
struct Codec<M> {
    template <class W>
    static void put(W& w, const M& m) {
        Codec<typename M::Variant>::put(w, m.msg);
    }
    static bool get(Reader& r, M& m) { return Codec<typename M::Variant>::get(r, m.msg); }
};

// Number of bytes the value takes on the wire.
template <class T>
size_t encoded_size(const T& v) {
    SizeWriter s;
    Codec<T>::put(s, v);
    return s.size();
}

// Appends the value's bytes to out.
template <class T>
void encode_value(const T& v, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + encoded_size(v));
    PtrWriter w(out.data() + at);
    Codec<T>::put(w, v);
}

template <class T>
std::vector<uint8_t> encode_value(const T& v) {
    std::vector<uint8_t> out;
    encode_value(v, out);
    return out;
}

// Reads one value from the front of the bytes; what follows it is left unread.
template <class T>
base::Result<T, DecodeError> decode_value(std::span<const uint8_t> bytes) {
    Reader r(bytes.data(), bytes.size());
    T v{};
    if (!Codec<T>::get(r, v)) return base::err(r.error());
    return v;
}

}  // namespace shared::proto
