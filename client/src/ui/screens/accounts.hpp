#pragma once
// The account administration screen: create accounts and grant or revoke the administrator right.
// Administrators only; the server keeps the accounts and answers every request.
#include <string>

#include "shared/src/proto/records.hpp"

namespace engine::ecs {
class World;
}

namespace client {

struct AcctNameField {};
struct AcctPassField {};
// The column whose children are rebuilt from AdminAccounts.
struct AccountListRoot {};
// A "Grant"/"Revoke" button: the account and the right to send when pressed.
struct AcctGrantToggle {
    std::string name;
    bool is_admin = false;
};

namespace accounts {

inline constexpr const char* kFieldsRequired = "Name and password required.";

// "{name}{ [ADMIN]} ({count} ch)".
std::string row_label(const shared::proto::AdminAccountInfo& account);
// "Revoke" for an administrator, "Grant" otherwise.
const char* toggle_label(const shared::proto::AdminAccountInfo& account);

void setup_accounts(engine::ecs::World& world);
void update_accounts(engine::ecs::World& world);

}  // namespace accounts
}  // namespace client
