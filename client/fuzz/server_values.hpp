#pragma once
// Server messages made from fuzz bytes, field by field along the codec's own field lists, so that every
// input is a sequence of messages the decoder accepts. Values lean towards the ones that break code:
// the ends of every integer range, tiles near the 32-bit limit, NaN and infinities, long and multi-byte
// text, the player's own key and the catalogue's item names.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/text/utf8.hpp"
#include "shared/src/flat_map.hpp"
#include "shared/src/items.hpp"
#include "shared/src/proto/codec.hpp"
#include "shared/src/proto/messages.hpp"
#include "shared/src/proto/schema.hpp"

namespace client::fuzz {

// The fuzz bytes, read front to back; zeros once they run out, so every input makes some value.
class Source {
public:
    Source(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    template <class T>
    T raw() {
        uint8_t b[sizeof(T)] = {};
        for (uint8_t& x : b)
            x = byte();
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// The account and character the fuzzed session plays, so that snapshots can name the player.
inline constexpr std::string_view kAccount = "Fuzz";
inline constexpr std::string_view kCharacter = "Hero";
inline constexpr std::string_view kPlayerKey = "fuzz:hero";

template <class T>
struct Gen;

template <class T>
T gen(Source& s) {
    return Gen<T>::make(s);
}

template <class I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)struct Gen<I> {
    static I make(Source& s) {
        using L = std::numeric_limits<I>;
        switch (s.byte() & 3) {
            case 0: {
                // The ends of the range and the values just inside them.
                const I table[] = {I(0),
                                   I(1),
                                   L::max(),
                                   L::min(),
                                   I(L::max() - 1),
                                   I(L::max() - 31),
                                   I(L::min() + 1),
                                   I(L::max() / 2),
                                   I(L::max() / 32),
                                   I(-1)};
                return table[s.byte() % std::size(table)];
            }
            case 1:
                return I(int8_t(s.byte()));
            case 2:
                // Map tiles and their surroundings.
                return I(int32_t(s.raw<uint16_t>() % 640) - 20);
            default:
                return s.raw<I>();
        }
    }
};

template <>
struct Gen<bool> {
    static bool make(Source& s) { return s.byte() & 1; }
};

template <class F>
requires std::is_floating_point_v<F>
struct Gen<F> {
    static F make(Source& s) {
        using L = std::numeric_limits<F>;
        switch (s.byte() & 3) {
            case 0: {
                const F table[] = {L::quiet_NaN(), L::infinity(),   -L::infinity(),  F(-0.0),
                                   L::max(),       L::lowest(),     L::denorm_min(), F(1e9),
                                   F(-1e9),        F(2147483648.0), F(0.5)};
                return table[s.byte() % std::size(table)];
            }
            case 1:
                return F(int8_t(s.byte())) / F(4);
            case 2:
                // Positions on the map and just off it.
                return F(int32_t(s.raw<uint16_t>() % 64000) - 2000) / F(100);
            default:
                return s.raw<F>();
        }
    }
};

template <>
struct Gen<std::string> {
    static std::string make(Source& s) {
        const uint8_t mode = s.byte();
        switch (mode & 7) {
            case 0: {
                const std::string_view table[] = {"",
                                                  kPlayerKey,
                                                  kAccount,
                                                  kCharacter,
                                                  "fuzz",
                                                  "[SERVER]",
                                                  "Warrior",
                                                  "Rogue",
                                                  "Priest",
                                                  "Head",
                                                  "MainHand",
                                                  "OffHand",
                                                  "Food",
                                                  "Deed",
                                                  "\xF0\x9F\x98\x80\xE6\x97\xA5\xC3\xBC",
                                                  "e\xCC\x81\xCC\x81\xCC\x81",
                                                  "\n\t\r",
                                                  "{} {:>99999}"};
                return std::string(table[s.byte() % std::size(table)]);
            }
            case 1: {
                const auto items = shared::items::all_items();
                if (items.empty()) return {};
                return items[s.raw<uint16_t>() % items.size()].name;
            }
            case 2: {
                // One code point many times over: up to 32 KiB, far past what any screen shows of a text
                // (longer ones reach no other code, and checking and copying them is what an input would
                // cost).
                static const char32_t units[] = {U'W', U'\u00FC', U'\u65E5', U'\U0001F600', U'\u0301', U' '};
                std::string unit;
                engine::text::utf8::append(unit, units[s.byte() % std::size(units)]);
                size_t count = mode & 8 ? s.raw<uint16_t>() % 2048 : s.byte();
                if (mode & 16) count *= 4;
                const size_t bytes = count * unit.size();
                if (bytes == 0) return {};
                std::string out;
                out.reserve(bytes);
                out = unit;
                while (out.size() * 2 <= bytes)
                    out += out;
                out.append(out, 0, bytes - out.size());
                return out;
            }
            default: {
                // Short text of any code points (valid UTF-8 only: the decoder rejects the rest).
                const size_t n = s.byte() % 24;
                std::string out;
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t b = s.byte();
                    char32_t cp;
                    if (b < 0x80)
                        cp = b;
                    else if (b < 0xC0)
                        cp = 0x80 + s.raw<uint16_t>() % 0x780;
                    else if (b < 0xF0)
                        cp = 0x800 + s.raw<uint16_t>() % 0xF800;
                    else
                        cp = 0x10000 + s.raw<uint32_t>() % 0x100000;
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    engine::text::utf8::append(out, cp);
                }
                return out;
            }
        }
    }
};

// Collection sizes: mostly a handful, now and then a few hundred.
inline size_t gen_count(Source& s) {
    const uint8_t b = s.byte();
    return b < 0xF0 ? b % 6 : 6 + size_t(s.byte()) * 2;
}

template <shared::proto::WireEnum E>
struct Gen<E> {
    static E make(Source& s) { return E(s.byte() % shared::proto::kVariantCount<E>); }
};

template <class T>
struct Gen<std::optional<T>> {
    static std::optional<T> make(Source& s) {
        if (s.byte() & 1) return gen<T>(s);
        return std::nullopt;
    }
};

template <class A, class B>
struct Gen<std::pair<A, B>> {
    static std::pair<A, B> make(Source& s) {
        A a = gen<A>(s);
        return {std::move(a), gen<B>(s)};
    }
};

template <class T>
struct Gen<std::vector<T>> {
    static std::vector<T> make(Source& s) {
        std::vector<T> out;
        const size_t n = gen_count(s);
        for (size_t i = 0; i < n && !s.empty(); ++i)
            out.push_back(gen<T>(s));
        return out;
    }
};

template <class K, class V>
struct Gen<std::unordered_map<K, V>> {
    static std::unordered_map<K, V> make(Source& s) {
        std::unordered_map<K, V> out;
        const size_t n = gen_count(s);
        for (size_t i = 0; i < n && !s.empty(); ++i) {
            K k = gen<K>(s);
            out.insert_or_assign(std::move(k), gen<V>(s));
        }
        return out;
    }
};

template <class K, class V>
struct Gen<shared::FlatMap<K, V>> {
    static shared::FlatMap<K, V> make(Source& s) {
        return shared::FlatMap<K, V>::from_entries(gen<std::vector<std::pair<K, V>>>(s));
    }
};

template <shared::proto::Record R>
struct Gen<R> {
    static R make(Source& s) {
        R v{};
        // Fields in wire order, each from the bytes that follow.
        std::apply([&](auto... m) { ((v.*m = gen<std::remove_cvref_t<decltype(v.*m)>>(s)), ...); },
                   shared::proto::Schema<R>::fields);
        return v;
    }
};

template <class... Alts>
struct Gen<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    static V make(Source& s) {
        const size_t idx = s.byte() % sizeof...(Alts);
        return pick(s, idx, std::index_sequence_for<Alts...>{});
    }
    template <size_t... I>
    static V pick(Source& s, size_t idx, std::index_sequence<I...>) {
        using Fn = V (*)(Source&);
        static constexpr Fn table[] = {+[](Source& src) {
            return V(std::in_place_index<I>, gen<std::variant_alternative_t<I, V>>(src));
        }...};
        return table[idx](s);
    }
};

}  // namespace client::fuzz
