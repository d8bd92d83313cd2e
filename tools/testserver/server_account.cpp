// Account requests of the stand-in server beyond logging in: changing the password.
#include <string>

#include "tools/testserver/server.hpp"

namespace testserver {

std::optional<std::string> Server::change_password(const std::string& account,
                                                   const std::string& old_password,
                                                   const std::string& new_password) {
    const auto it = accounts_.find(account);
    if (it == accounts_.end() || it->second.password != old_password) return "Current password is incorrect.";
    // The same bounds as the client's password fields.
    if (new_password.empty() || new_password.size() > 32) return "New password must be 1 to 32 characters.";
    it->second.password = new_password;
    return std::nullopt;
}

}  // namespace testserver
