/*
 * Looks up the client's grips from freshly constructed default settings, so user tuning plays no
 * part in the result.
 */
#include "tools/assetgen/src/grips.hpp"

namespace assetgen {

Grip default_held_grip(const shared::items::ItemDef& item, bool off_hand) {
    const client::HeldGrips held;
    if (!off_hand) return client::weapon::held_grip(held, item.name, "hand_r", client::WeaponGrip{}.grip);
    // Any off-hand item that is not a shield falls back to the dagger's grip.
    const Grip fallback = item.hand_kind == shared::items::HandKind::Shield ? client::ShieldGrip{}.grip
                                                                            : client::DaggerGrip{}.grip;
    return client::weapon::held_grip(held, item.name, "hand_l", fallback);
}

Grip default_worn_grip(std::string_view item_name, int mount) {
    return client::weapon::worn_grip(client::WornGrips{}, item_name, MOUNTS[size_t(mount)]);
}

int first_mount(std::string_view slot_key) {
    for (size_t i = 0; i < MOUNTS.size(); ++i)
        if (shared::equipment::key(MOUNTS[i].slot) == slot_key) return int(i);
    // Callers cannot tell this result from a match on the first entry.
    return 0;
}

}  // namespace assetgen
