#pragma once
// Parent/child links and names. The world keeps Parent and Children consistent: set them with
// World::set_parent / Commands' set_parent, never by inserting Children yourself.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine::ecs {

struct Parent {
    Entity entity;
    Entity get() const { return entity; }
    friend bool operator==(const Parent&, const Parent&) = default;
};

// Children in the order they were attached.
struct Children {
    std::vector<Entity> list;

    auto begin() const { return list.begin(); }
    auto end() const { return list.end(); }
    std::size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    Entity operator[](std::size_t i) const { return list[i]; }
    bool contains(Entity e) const { return std::find(list.begin(), list.end(), e) != list.end(); }
    friend bool operator==(const Children&, const Children&) = default;
};

struct Name {
    std::string value;

    Name() = default;
    explicit Name(std::string v) : value(std::move(v)) {}
    const std::string& str() const { return value; }
    friend bool operator==(const Name&, const Name&) = default;
};

}  // namespace engine::ecs
