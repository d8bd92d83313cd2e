#include "client/src/ui/screens/mod.hpp"

#include "client/src/state.hpp"

namespace client {

void ScreensPlugin::build(engine::ecs::App& app) { app.init_resource<AdminAccounts>(); }

}  // namespace client
