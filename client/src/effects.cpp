#include "client/src/effects.hpp"

namespace client {

void EffectsPlugin::build(engine::ecs::App& app) { app.add_message<FxEvent>(); }

}  // namespace client
