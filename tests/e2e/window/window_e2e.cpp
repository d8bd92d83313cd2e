// Opens a window, draws a red cube on blue, switches window mode and vsync while running, takes a
// screenshot, closes the window the way a user would and checks that the loop ends cleanly.
#include "engine/ecs/query.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"

#include <SDL2/SDL.h>
#include <stb_image.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

using namespace engine;

namespace {

// Failed checks so far; the final PASSED or FAILED line and the exit status of the program both
// depend on it.
int failures = 0;
// Prints one line per check and counts a failure without stopping, so one bad step does not hide
// the results of those after it.
void check(bool ok, const std::string& what) {
    fmt::print("{} {}\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

const char* const title = "Window Test (C1S2)";

// Progress kept as a world resource, because the system that runs the script is a plain function
// and has to find its place again every frame.
struct Script {
    std::string shot_path;
    int frame = 0;
    uint32_t presented_before = 0;
};

// The primary window's component, to be written to; aborts if there is none. The script requests
// changes here and later checks them on the native window and the renderer.
platform::Window& primary(ecs::World& w) {
    for (auto [e, win] : w.query<platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
        return win.mut();
    std::abort();
}

// Runs once per update and acts only on the frames listed. The gaps between them give the window
// system and the renderer time to apply a request: full screen is asked for on frame 5 and checked
// on frame 15.
void run_script(ecs::World& w) {
    auto& s = w.resource_mut<Script>();
    auto& native = *w.resource<platform::NativeWindow>().window;
    auto& renderer = *w.resource_mut<render::RenderContext>().renderer;
    ++s.frame;
    switch (s.frame) {
        case 3:
            check(native.title() == title, fmt::format("title is \"{}\"", native.title()));
            check(renderer.has_window() && renderer.window_size() == glm::uvec2(1280, 720),
                  fmt::format("swapchain {}x{}", renderer.window_size().x, renderer.window_size().y));
            check(renderer.vsync(), "starts with vsync");
            break;
        case 5:
            primary(w).mode = platform::WindowMode::BorderlessFullscreen;
            break;
        case 15: {
            check(native.mode() == platform::WindowMode::BorderlessFullscreen, "borderless full screen");
            glm::uvec2 size = native.size();
            // Passes only where full screen comes out at 1920 × 1080, so the run needs a display
            // of that size.
            check(size == glm::uvec2(1920, 1080), fmt::format("full-screen size {}x{}", size.x, size.y));
            check(renderer.window_size() == glm::uvec2(1920, 1080), "swapchain follows the size");
            primary(w).present_mode = platform::PresentMode::AutoNoVsync;
            break;
        }
        case 17:
            check(!renderer.vsync(), "vsync off at run time");
            break;
        case 18:
            primary(w).mode = platform::WindowMode::Windowed;
            break;
        case 28: {
            check(native.mode() == platform::WindowMode::Windowed, "back to windowed");
            glm::uvec2 size = native.size();
            check(size == glm::uvec2(1280, 720), fmt::format("windowed size {}x{}", size.x, size.y));
            primary(w).present_mode = platform::PresentMode::AutoVsync;
            render::request_screenshot(w, s.shot_path);
            break;
        }
        case 30: {
            check(renderer.vsync(), "vsync on again");
            int iw = 0, ih = 0, n = 0;
            // The last argument forces four channels, so the offsets below can step by 4 whatever
            // channel count the file has, which is what n receives.
            unsigned char* px = stbi_load(s.shot_path.c_str(), &iw, &ih, &n, 4);
            check(px != nullptr, "screenshot written");
            if (px) {
                check(iw == 1280 && ih == 720, fmt::format("screenshot size {}x{}", iw, ih));
                // Row times width plus column, times four bytes: at 1280 × 720 the centre is (360
                // * 1280 + 640) * 4 = 1845760, on the cube. The corner pixel, at column 5 and row
                // 5, starts at 25620, on the background.
                const unsigned char* c = px + (size_t(ih / 2) * iw + iw / 2) * 4;
                const unsigned char* k = px + (size_t(5) * iw + 5) * 4;
                // Exact equality works because the material is unlit and its channels are only 0
                // or 1, which sRGB conversion leaves unchanged.
                check(c[0] == 255 && c[1] == 0 && c[2] == 0,
                      fmt::format("centre red ({}, {}, {})", c[0], c[1], c[2]));
                check(k[0] == 0 && k[1] == 0 && k[2] == 255,
                      fmt::format("corner blue ({}, {}, {})", k[0], k[1], k[2]));
                stbi_image_free(px);
            }
            // The loop keeps running minimised for six frames, then has six more after the restore
            // before the close.
            SDL_MinimizeWindow(native.handle());
            break;
        }
        case 36:
            SDL_RestoreWindow(native.handle());
            break;
        case 42: {
            // What the window manager sends when the user clicks the close button.
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = native.id();
            SDL_PushEvent(&e);
            break;
        }
        // Reached only if the close event did not end the loop: records the failure and exits, so
        // that the run cannot hang.
        case 60:
            check(false, "closing the window ends the loop");
            w.request_exit(2);
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string shot = argc > 1 ? argv[1] : "window_shot.png";
    // A screenshot left by an earlier run would otherwise satisfy the check that one was written.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(shot);
    int code;
    uint32_t validation = 0;
    {
        ecs::App app;
        app.add_plugin(platform::WindowPlugin{.primary_window = {.title = title, .resolution = {1280, 720}}});
        app.add_plugin(render::RenderPlugin{.validation = true});
        app.add_plugin(render::FrameTimeDiagnosticsPlugin{});
        // Stops here if setting up the plugins has already requested an exit, since the code below
        // needs the renderer's resources.
        if (app.exit_requested()) {
            fmt::print("FAIL no window or no renderer\n");
            return 1;
        }
        auto& w = app.world();
        auto mesh = w.resource_mut<render::Meshes>().add(render::make_cuboid(glm::vec3(0.5f)));
        auto red = w.resource_mut<render::StandardMaterials>().add(
            {.base_color = render::Color::srgb(1, 0, 0), .unlit = true});
        w.spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{red}, ecs::Transform{});
        w.spawn(render::Camera3d{},
                render::Camera{.clear = render::ClearColorConfig::Custom,
                               .clear_color = render::Color::srgb(0, 0, 1)},
                render::Projection{}, ecs::Transform::from_xyz(0, 0, 3).looking_at({0, 0, 0}));
        w.insert_resource(Script{shot});
        app.add_systems(ecs::Update, ecs::system("e2e_script", run_script));
        code = app.run();
        auto& s = w.resource<Script>();
        check(code == 0, fmt::format("loop ended with status {} after {} frames", code, s.frame));
        // The close is pushed on frame 42, so the loop may take up to frame 49 to end, well short
        // of the fallback on frame 60.
        check(s.frame >= 42 && s.frame < 50, "ended right after the close");
        const auto& d = w.resource<render::DiagnosticsStore>();
        check(d.get("fps") && d.get("fps")->average().value_or(0) > 0, "fps diagnostic");
        auto& r = *w.resource_mut<render::RenderContext>().renderer;
        // Lets the submitted GPU work finish before the count is read. The count is copied out
        // because the app is destroyed at the end of this block.
        r.wait_idle();
        validation = r.validation_message_count();
    }
    check(validation == 0, fmt::format("{} validation messages", validation));
    fmt::print("{}\n", failures == 0 ? "PASSED" : "FAILED");
    return failures == 0 ? 0 : 1;
}
