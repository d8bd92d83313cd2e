/*
 * Checks three small client helpers apart from the running app: the session key built from an
 * account and a character, the path of an item's icon, and the names and order of the app states.
 * No test shares state with another.
 */
#include <gtest/gtest.h>

#include "client/src/state.hpp"
#include "client/src/theme.hpp"

namespace {

TEST(Session, CharKeyLowerCasesBothParts) {
    struct Case {
        const char* account;
        const char* character;
        const char* key;
    };
    // The key is both names lower-cased and joined by a colon. A colon inside a character name is
    // kept as it is, so "a:b" gives a key with two colons.
    const Case cases[] = {
        {"Alice", "Bob", "alice:bob"},
        {"", "", ":"},
        {"\xC3\x84RGER", "\xC3\x89mile", "\xC3\xA4rger:\xC3\xA9mile"},                    // Ä, É
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "X", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82:x"},  // final sigma
        {"\xC4\xB0", "a:b", "i\xCC\x87:a:b"},  // İ -> i + dot above
    };
    for (const auto& c : cases) {
        client::Session s;
        s.account = c.account;
        s.character = c.character;
        EXPECT_EQ(s.char_key(), c.key) << c.account;
    }
}

TEST(Theme, ItemIconPath) {
    EXPECT_EQ(client::theme::item_icon_path("Campfire"), "textures/items/Campfire.png");
}

TEST(AppState, NamesAndOrder) {
    EXPECT_EQ(client::name(client::AppState::CreateCharacter), "CreateCharacter");
    // States are compared with <, so moving an enumerator can break code that relies on this
    // order.
    EXPECT_LT(client::AppState::JoinServer, client::AppState::Login);
    EXPECT_LT(client::AppState::Accounts, client::AppState::Game);
}

}  // namespace
