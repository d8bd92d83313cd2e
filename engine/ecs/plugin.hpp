#pragma once
// Plugins group the resources, messages and systems of one feature:
//
//   struct ChatPlugin {
//       void build(App& app) {
//           app.init_resource<ChatLog>();
//           app.add_systems(Update, ECS_SYSTEM(chat::refresh_chat_text));
//       }
//   };
//   app.add_plugin(ChatPlugin{});
//
// Any type with `void build(App&)` is a plugin; deriving from Plugin is optional. A plugin type is built
// once: adding the same type again does nothing.
#include <concepts>

namespace engine::ecs {

class App;

template <class P>
concept PluginType = requires(P p, App& app) {
    p.build(app);
};

struct Plugin {
    virtual ~Plugin() = default;
    virtual void build(App& app) = 0;
};

}  // namespace engine::ecs
