// The test server's buildings and gathering: an owner can demolish its building, and a tree or boulder
// taken as a target is gathered for a few seconds.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "shared/src/map.hpp"
#include "tools/testserver/server.hpp"

namespace testserver {

namespace proto = shared::proto;

namespace {

// Sets both the deadline kept here and the duration told to the client, so the two agree.
constexpr float kGatherSecs = 3.0f;

// Compares names without regard to case. The sizes must be compared first, since std::equal reads
// as many characters from b as a has.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Accepts a text only when all of it is one number in range: "-7" gives -7, while "", "7a" and
// "+7" give nothing.
std::optional<int32_t> parse_int(std::string_view s) {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// Returns the refusal, or nothing when the building is gone. The tile must be the one the building
// is stored under; another tile of its footprint does not match.
std::optional<std::string> Server::demolish_house(const std::string& account, int32_t tx, int32_t ty) {
    const auto it = std::find_if(houses_.begin(), houses_.end(),
                                 [&](const proto::HouseSnapshot& h) { return h.tx == tx && h.ty == ty; });
    if (it == houses_.end()) return "There is no building there.";
    if (!same_name(it->owner, account)) return "That building is not yours.";
    houses_.erase(it);
    // Counts up on success only, marking the list as changed.
    ++houses_rev_;
    return std::nullopt;
}

std::optional<ServerMessage> Server::start_gather(const std::string& account, const std::string& target_id) {
    // The target has the form "x,y": "12,-7" gives 12 and -7. With a second comma the rest is no
    // longer a number, so nothing starts.
    const size_t comma = target_id.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto x = parse_int(std::string_view(target_id).substr(0, comma));
    const auto y = parse_int(std::string_view(target_id).substr(comma + 1));
    if (!x || !y || !shared::map::prop_at(*x, *y)) return std::nullopt;
    // One entry for each account: a new target replaces the running one and starts the time
    // afresh.
    gathers_[account] = time_ + kGatherSecs;
    return ServerMessage{ServerMessage::GatherStart{*x, *y, kGatherSecs}};
}

// Hands out each finished account once, because its entry is removed here. erase returns the next
// entry, so the loop must not step on after it.
std::vector<std::string> Server::finished_gathers() {
    std::vector<std::string> done;
    for (auto it = gathers_.begin(); it != gathers_.end();) {
        if (it->second <= time_) {
            done.push_back(it->first);
            it = gathers_.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

}  // namespace testserver
