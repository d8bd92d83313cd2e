// World snapshot frames close to the 1 MiB frame cap: characters with gear, monsters, vendors, corpses,
// houses, a full chest and the chat. Reported in bytes per second of frame; the memcpy of the same bytes
// in the same run is the yardstick, and a deep copy of the decoded snapshot shows what building the
// in-memory records alone costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/src/proto/codec.hpp"
#include "shared/src/proto/framing.hpp"
#include "shared/src/proto/schema.hpp"

namespace {

using namespace shared::proto;

// Gear as the catalogue names it ("Plate_Chest_12", "Sword_08"): short names, mostly held in place by
// std::string, so the figures are not skewed by allocations that real snapshots do not make.
const char* const kArmorSlots[] = {"Head", "Chest", "Legs", "Hands", "Feet", "Wrists"};
const char* const kArmorKinds[] = {"Cloth", "Leather", "Mail", "Plate"};

std::string level_suffix(int i) {
    const int level = 4 * (i % 5 + 1);
    return level < 10 ? "_0" + std::to_string(level) : "_" + std::to_string(level);
}

ItemStack stack(int i) {
    return ItemStack{i % 2 ? "Log_01" : "Sword" + level_suffix(i), i % 20 + 1, i % 2 ? 20 : 1,
                     i % 2 ? "Material" : "Equipment"};
}

void add_character(WorldSnapshot& s, int i) {
    CharacterSnapshot c;
    c.account = "player" + std::to_string(i);
    c.name = "Hero" + std::to_string(i);
    c.key = c.account + ":hero" + std::to_string(i);
    c.class_ = i % 3 == 0 ? "Warrior" : i % 3 == 1 ? "Rogue" : "Priest";
    c.level = static_cast<uint32_t>(i % 60 + 1);
    c.xp = i * 37;
    c.position = {static_cast<float>(i % 320) + 0.5f, static_cast<float>(i % 576) + 0.25f};
    c.direction = {0.7071f, -0.7071f};
    c.facing = 1.25f;
    c.health = 80 + i % 40;
    c.max_health = 120;
    if (i % 4 == 0) c.food_buff_end = 1.7e9 + i;
    c.seated = i % 7 == 0;
    c.near_campfire = i % 5 == 0;
    const std::string kind = kArmorKinds[i % 4];
    for (const char* slot : kArmorSlots)
        c.equipment.emplace(slot, kind + "_" + slot + level_suffix(i));
    c.equipment.emplace("Back", "Cloak" + level_suffix(i + 1));
    c.equipment.emplace("MainHand", "Sword" + level_suffix(i + 2));
    c.equipment.emplace("OffHand", "Shield" + level_suffix(i + 3));
    s.characters.emplace(c.key, std::move(c));
}

std::string chat_text(int i) {
    return "Anyone selling logs near the tavern? Paying well, meet me at the campfire by the east road after "
           "the next monster wave, bring stone too " +
           std::to_string(i);
}

// Everything but the characters: monsters, vendors, chat, depleted nodes, houses, the chest, corpses.
WorldSnapshot world_around(int mobs, int chat_lines) {
    WorldSnapshot s;
    for (uint32_t i = 0; i < static_cast<uint32_t>(mobs); ++i) {
        s.mobs.emplace(i, MobSnapshot{i,
                                      "Monster " + std::to_string(i),
                                      static_cast<MobKind>(i % 12),
                                      {i * 0.2f, i * 0.3f},
                                      0.5f,
                                      50,
                                      60,
                                      static_cast<int32_t>(i % 30)});
    }
    for (int i = 0; i < 100; ++i) {
        std::string id = "npc_" + std::to_string(i);
        s.npcs.emplace(id, NpcSnapshot{id, "Villager " + std::to_string(i), 10, {1, 2}, 0.0f, i % 3 == 0});
    }
    for (int i = 0; i < chat_lines; ++i)
        s.chat_log.push_back({"Hero" + std::to_string(i), chat_text(i), 1'700'000'000 + i});
    for (int i = 0; i < 300; ++i)
        s.depleted_nodes.push_back({i % 320, i % 576, 12.5f});
    for (int i = 0; i < 300; ++i) {
        s.houses.push_back({i % 320, (i * 7) % 576, static_cast<HouseKind>(i % 3),
                            static_cast<HouseFacing>(i % 2), "player" + std::to_string(i),
                            "Hero" + std::to_string(i)});
    }
    ChestSnapshot chest;
    chest.position = {160, 288};
    for (int i = 0; i < 64; ++i)
        chest.items.slots.push_back(i % 3 ? std::optional<ItemStack>(stack(i)) : std::nullopt);
    chest.items.row_length = 8;
    chest.coins = 1'234'567;
    s.chest = chest;
    for (uint32_t i = 0; i < 300; ++i) {
        s.corpses.emplace(i, CorpseSnapshot{i,
                                            MobKind::Goblin,
                                            "Goblin",
                                            {1, 2},
                                            "Hero1",
                                            {stack(static_cast<int>(i)), stack(static_cast<int>(i) + 1)},
                                            12});
    }
    s.full = true;
    s.houses_rev = 12;
    s.chest_rev = 34;
    return s;
}

// Shape 0, "crowd": 1500 monsters, 100 chat lines and as many characters as fit, each with nine pieces of
// gear; the densest in small records, so in allocations. Shape 1, "mixed": 500 characters, 1000 monsters,
// and chat lines filling the rest.
WorldSnapshot snapshot_of(int shape) {
    const size_t target = kMaxFrameLen - 256;
    WorldSnapshot s = shape == 0 ? world_around(1500, 100) : world_around(1000, 0);
    int next = 0;
    if (shape == 1) {
        for (; next < 500; ++next)
            add_character(s, next);
        for (int i = 0; encoded_size(s) + 400 < target; ++i) {
            s.chat_log.push_back({"Hero" + std::to_string(i), chat_text(i), 1'700'000'000 + i});
        }
        return s;
    }
    // In batches while far from the target, then one by one.
    for (size_t size = encoded_size(s); size + 400 < target; size = encoded_size(s)) {
        const size_t batch = (target - size) / 800 + 1;
        for (size_t k = 0; k < batch; ++k)
            add_character(s, next++);
    }
    return s;
}

const WorldSnapshot& snapshot(int shape) {
    static const WorldSnapshot shapes[2] = {snapshot_of(0), snapshot_of(1)};
    return shapes[shape];
}

const std::vector<uint8_t>& snapshot_frame(int shape) {
    static const std::vector<uint8_t> frames[2] = {
        encode(ServerMessage(ServerMessage::WorldState{snapshot(0)})),
        encode(ServerMessage(ServerMessage::WorldState{snapshot(1)}))};
    return frames[shape];
}

void report(benchmark::State& state, int shape) {
    const size_t bytes = snapshot_frame(shape).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetLabel(shape == 0 ? "crowd" : "mixed");
    state.counters["frame_bytes"] = static_cast<double>(bytes);
    state.counters["characters"] = static_cast<double>(snapshot(shape).characters.size());
    state.counters["chat_lines"] = static_cast<double>(snapshot(shape).chat_log.size());
}

void BM_Memcpy(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const auto& frame = snapshot_frame(shape);
    std::vector<uint8_t> dst(frame.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

// One frame's payload decoded straight from the buffer, as decode_frames does. The decoded message is
// freed outside the timed part: freeing is the cost of dropping the previous snapshot, measured below.
void BM_DecodeSnapshot(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const auto& frame = snapshot_frame(shape);
    const std::span<const uint8_t> payload(frame.data() + 4, frame.size() - 4);
    for (auto _ : state) {
        auto m = decode_message<ServerMessage>(payload);
        if (!m.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(m);
        state.PauseTiming();
        { auto gone = std::move(m); }
        state.ResumeTiming();
    }
    report(state, shape);
}

// Decoding with the decoded message freed in the loop, as when the next snapshot replaces the stored one.
void BM_DecodeAndFreeSnapshot(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const auto& frame = snapshot_frame(shape);
    const std::span<const uint8_t> payload(frame.data() + 4, frame.size() - 4);
    for (auto _ : state) {
        auto m = decode_message<ServerMessage>(payload);
        if (!m.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(m);
    }
    report(state, shape);
}

// The whole receive path: the frame copied into the receive buffer, then drained by decode_frames.
void BM_DecodeFrames(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const auto& frame = snapshot_frame(shape);
    std::vector<uint8_t> buf;
    buf.reserve(frame.size());
    for (auto _ : state) {
        buf.assign(frame.begin(), frame.end());
        auto r = decode_frames(buf);
        if (!r.ok() || r.value().size() != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
    report(state, shape);
}

// The floor for building the records: a deep copy of the decoded snapshot, freed outside the timed part.
void BM_CopySnapshot(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    for (auto _ : state) {
        WorldSnapshot c = snapshot(shape);
        benchmark::DoNotOptimize(c);
        state.PauseTiming();
        { auto gone = std::move(c); }
        state.ResumeTiming();
    }
    report(state, shape);
}

void BM_EncodeSnapshot(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const ServerMessage msg = ServerMessage::WorldState{snapshot(shape)};
    for (auto _ : state) {
        auto f = encode(msg);
        benchmark::DoNotOptimize(f.data());
    }
    report(state, shape);
}

BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndFreeSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopySnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
