// Account administration: the list, new accounts and the administrator right, for administrators only.
#include <algorithm>
#include <cctype>

#include "tools/testserver/server.hpp"

namespace testserver {

namespace proto = shared::proto;

namespace {

// Shared by the three request handlers below, so that a refused caller gets the same text for each
// request.
constexpr const char* kNotAdmin = "You are not an administrator.";

// Account names are stored and looked up in this form, so "Bob" and "BOB" mean one account. The
// unsigned char parameter matters: std::tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

}  // namespace

// An account that is not found counts as no administrator. The lookup uses the name as given,
// without lowering it.
bool Server::is_admin(const std::string& account) const {
    const auto it = accounts_.find(account);
    return it != accounts_.end() && it->second.is_admin;
}

// Lists name, right and number of characters for each account; the password is left out.
ServerMessage Server::account_list() const {
    ServerMessage::AdminAccounts list;
    for (const auto& [name, account] : accounts_)
        list.accounts.push_back({name, account.is_admin, account.characters.size()});
    return ServerMessage{std::move(list)};
}

std::vector<ServerMessage> Server::admin(const std::string& account,
                                         const ClientMessage::AdminListAccounts&) {
    if (!is_admin(account)) return {ServerMessage::AdminActionFail{kNotAdmin}};
    return {account_list()};
}

// Nothing is stored until all checks have passed. The new account starts without the administrator
// right and without characters, and the answer is the fresh list.
std::vector<ServerMessage> Server::admin(const std::string& account,
                                         const ClientMessage::AdminCreateAccount& m) {
    if (!is_admin(account)) return {ServerMessage::AdminActionFail{kNotAdmin}};
    if (m.account_name.empty() || m.account_name.size() > 32)
        return {ServerMessage::AdminActionFail{"Account name must be 1 to 32 characters."}};
    if (m.password.empty()) return {ServerMessage::AdminActionFail{"Password required."}};
    // Lowered before the duplicate check, so that "Anna" is refused when "anna" exists.
    const std::string key = lower(m.account_name);
    if (accounts_.contains(key)) return {ServerMessage::AdminActionFail{"Account already exists."}};
    accounts_.emplace(key, Account{m.password, false, {}});
    return {account_list()};
}

std::vector<ServerMessage> Server::admin(const std::string& account, const ClientMessage::AdminSetAdmin& m) {
    if (!is_admin(account)) return {ServerMessage::AdminActionFail{kNotAdmin}};
    const auto it = accounts_.find(lower(m.account_name));
    if (it == accounts_.end()) return {ServerMessage::AdminActionFail{"No such account."}};
    // Set before the list is built, so that the answer already shows the new right.
    it->second.is_admin = m.is_admin;
    std::vector<ServerMessage> out;
    // Whoever revokes their own right learns it at once.
    if (it->first == account) out.push_back(ServerMessage::AdminStatus{m.is_admin});
    out.push_back(account_list());
    return out;
}

}  // namespace testserver
