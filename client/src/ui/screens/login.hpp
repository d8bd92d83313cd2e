#pragma once
// The login screen: account name, password, log in or create an account.
namespace engine::ecs {
class World;
}

namespace client {

struct AccountField {};
struct PasswordField {};
struct RememberDot {};
struct CreateAccountButton {};

namespace login {

void setup_login(engine::ecs::World& world);
void update_login(engine::ecs::World& world);
void update_remember_dot(engine::ecs::World& world);
void update_create_button(engine::ecs::World& world);

}  // namespace login
}  // namespace client
