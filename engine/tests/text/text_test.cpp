/*
 * Checks the UTF-8 helpers and the integer parsers against literal byte strings and numbers,
 * mostly at the edges of their ranges. Valid and malformed text are held to different rules:
 * decode and valid must refuse a bad sequence, while sequence_length, previous and shorten must
 * still step over it by a definite number of bytes. A failed decode or parse yields a result that
 * tests false.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/text/numbers.hpp"
#include "engine/text/utf8.hpp"

namespace utf8 = engine::text::utf8;
using engine::text::parse_i32;
using engine::text::parse_u32;

TEST(Utf8, EncodeAndDecodeRoundTripAtEachLengthBoundary) {
    // Both ends of each encoded length: U+7F is the last one-byte code point and U+80 the first of
    // two bytes, and so on up to U+10FFFF. NUL must encode to one real byte, as decoding an empty
    // string fails.
    for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
        const std::string s = utf8::encode(cp);
        const auto d = utf8::decode(s, 0);
        ASSERT_TRUE(d) << unsigned(cp);
        EXPECT_EQ(d->code_point, cp);
        EXPECT_EQ(d->length, s.size());
        EXPECT_TRUE(utf8::valid(s));
    }
}

TEST(Utf8, MalformedSequencesAreRejected) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"stray continuation", "\x80"},
        {"overlong NUL", "\xC0\x80"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut short", "\xE2\x82"},
        {"second byte not a continuation", "\xC3("},
        {"F8 lead", "\xF8\x88\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(utf8::decode(c.bytes, 0)) << c.what;
        // The well-formed prefix makes valid look beyond the first bytes of the string.
        EXPECT_FALSE(utf8::valid("ok " + c.bytes)) << c.what;
    }
    EXPECT_FALSE(utf8::decode("a", 1));  // past the end
}

TEST(Utf8, SteppingKeepsMalformedBytesAndNeverLeavesTheText) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, an emoji
    EXPECT_EQ(utf8::sequence_length(s, 0), 1u);
    EXPECT_EQ(utf8::sequence_length(s, 1), 2u);
    EXPECT_EQ(utf8::sequence_length(s, 3), 3u);
    EXPECT_EQ(utf8::sequence_length(s, 6), 4u);
    EXPECT_EQ(utf8::sequence_length(s, s.size()), 0u);
    EXPECT_EQ(utf8::sequence_length("\xE2\x82", 0), 2u);  // cut: what is left
    EXPECT_EQ(utf8::sequence_length("\x80x", 0), 1u);

    // Walking back over sequences of 4, 3, 2 and 1 bytes gives the starts 6, 3, 1 and 0. At 0 it
    // stays put instead of wrapping around.
    EXPECT_EQ(utf8::previous(s, s.size()), 6u);
    EXPECT_EQ(utf8::previous(s, 6), 3u);
    EXPECT_EQ(utf8::previous(s, 3), 1u);
    EXPECT_EQ(utf8::previous(s, 1), 0u);
    EXPECT_EQ(utf8::previous(s, 0), 0u);
    EXPECT_EQ(utf8::previous("a\x80\x80\x80\x80", 5), 1u);  // a code point is four bytes at most
}

TEST(Utf8, ShortenCutsBetweenCodePointsWithAnEllipsis) {
    const std::string ell = "\xE2\x80\xA6";
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a, é, €, an emoji, z
    struct Case {
        std::string text;
        size_t max;
        std::string want;
    };
    // The limit counts code points, not bytes, and the ellipsis uses one of them: "abcd" at 3
    // keeps two letters, at 1 only the ellipsis, and at 0 nothing.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "ab" + ell},
        {"abcd", 1, ell},
        {"abcd", 0, ""},
        {mixed, 5, mixed},
        {mixed, 4, "a\xC3\xA9\xE2\x82\xAC" + ell},
        {mixed, 3, "a\xC3\xA9" + ell},
        {mixed, 2, "a" + ell},
        // Malformed bytes step as sequence_length does: a cut lead byte keeps what it claims.
        {"\x80\x80xy", 3, "\x80\x80" + ell},
        {"ab\xF0\x9F", 3, "ab\xF0\x9F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::shorten(c.text, c.max), c.want) << c.text << " / " << c.max;
    // A megabyte of text costs only the part that is kept.
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(utf8::shorten(big, 200), std::string(199, 'x') + ell);
}

TEST(Numbers, DigitsOnlyWithinRange) {
    EXPECT_EQ(engine::text::parse_digits("007"), 7u);
    EXPECT_EQ(engine::text::parse_digits("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "18446744073709551616", " 1", "1 ", "0x1", "1e3", "+1", "-1", "1.0"})
        EXPECT_FALSE(engine::text::parse_digits(bad)) << bad;

    EXPECT_EQ(parse_u32("+4294967295"), 4294967295u);
    EXPECT_FALSE(parse_u32("4294967296"));
    EXPECT_FALSE(parse_u32("-1"));
    EXPECT_FALSE(parse_u32("+"));

    // The negative range reaches one further than the positive one, so 2147483648 is accepted only
    // with a minus sign.
    EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_i32("+2147483647"), INT32_MAX);
    EXPECT_EQ(parse_i32("-0"), 0);
    EXPECT_FALSE(parse_i32("-2147483649"));
    EXPECT_FALSE(parse_i32("2147483648"));
    EXPECT_FALSE(parse_i32("--1"));
    EXPECT_FALSE(parse_i32("-"));
}
