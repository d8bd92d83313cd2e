/*
 * Stores and fetches clipboard text through SDL while its video subsystem is up, and through a
 * string member otherwise. The route is chosen afresh on each call, so text kept in the member is
 * not handed to SDL when video comes up later.
 */
#include "engine/platform/clipboard.hpp"

#include <SDL2/SDL.h>

#include <fmt/format.h>

namespace engine::platform {

static bool sdl_video_up() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

ClipboardResult Clipboard::set_text(std::string_view text) {
    // SDL takes a C string, so an embedded NUL would cut the text short.
    if (text.find('\0') != std::string_view::npos)
        return {false, "Clipboard text cannot hold a NUL character."};
    if (!sdl_video_up()) {
        local_ = std::string(text);
        has_local_ = true;
        return {};
    }
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0)
        return {false, fmt::format("Cannot set the clipboard: {}", SDL_GetError())};
    return {};
}

std::optional<std::string> Clipboard::get_text() const {
    if (!sdl_video_up()) return has_local_ ? std::optional<std::string>(local_) : std::nullopt;
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s = t;
    SDL_free(t);
    return s;
}

}  // namespace engine::platform
