#pragma once
// What the game-information screen shows on its "Mobs", "Classes" and "Buildings" tabs: the entries of
// each tab and the detail rows of a pick, computed from the shared rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/widgets.hpp"

namespace client::info {

// A detail row. An empty value makes the label a heading; an empty label with a value continues the
// row above.
struct DetailRow {
    std::string_view label;
    std::string value;
    bool operator==(const DetailRow&) const = default;
};

// "Skeleton" … "Lich"; empty for a value outside the table.
std::string_view mob_name(shared::proto::MobKind kind);
// "House", "Chapel", "Tavern".
std::string_view building_name(shared::proto::HouseKind kind);

// The entries of the tabs 0 to 2 in list order; none for the "Models" tab.
std::vector<InfoPick> tab_entries(uint8_t tab);

std::vector<DetailRow> detail_lines(const InfoPick& pick);
// The short text under the rows; empty when the pick has none.
std::string_view detail_note(const InfoPick& pick);

// The content area for the state's tab and pick, as children of `parent` (the InfoContent node); on the
// "Models" tab the model browser with the list filtered by `filter` (lower-cased).
void build_info_content(widgets::Parent parent, const InfoState& state, const InfoStage& stage,
                        const ModelBrowser& browser, std::string_view filter);

}  // namespace client::info
