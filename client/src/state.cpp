#include "client/src/state.hpp"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>
#include <clocale>
#include <cwctype>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "engine/text/utf8.hpp"

namespace client {
namespace utf8 = engine::text::utf8;

std::string_view name(AppState state) {
    switch (state) {
        case AppState::Intro:
            return "Intro";
        case AppState::JoinServer:
            return "JoinServer";
        case AppState::Login:
            return "Login";
        case AppState::Characters:
            return "Characters";
        case AppState::CreateCharacter:
            return "CreateCharacter";
        case AppState::Settings:
            return "Settings";
        case AppState::Info:
            return "Info";
        case AppState::Accounts:
            return "Accounts";
        case AppState::Game:
            return "Game";
    }
    return "Unknown";
}

namespace {

locale_t utf8_locale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return loc;
}

bool is_cased_letter(char32_t cp) {
    return cp < 0x80 ? ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z')
                     : (::iswalpha_l(wint_t(cp), utf8_locale()) != 0);
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto decoded = utf8::decode(text, i);
        if (!decoded) {  // not UTF-8: passed through as it is
            out += text[i++];
            continue;
        }
        const char32_t cp = decoded->code_point;
        const size_t len = decoded->length;
        if (cp == 0x130) {
            // Capital I with dot above lower-cases to two code points in the full mapping.
            out += "i\xCC\x87";
        } else if (cp == 0x3A3) {
            // Capital sigma at the end of a word becomes the final form.
            const auto prev = i > 0 ? utf8::decode(text, utf8::previous(text, i)) : std::nullopt;
            const auto next = utf8::decode(text, i + len);
            const bool has_prev = prev && is_cased_letter(prev->code_point);
            const bool next_letter = next && is_cased_letter(next->code_point);
            utf8::append(out, has_prev && !next_letter ? char32_t(0x3C2) : char32_t(0x3C3));
        } else if (cp < 0x80) {
            out += (cp >= 'A' && cp <= 'Z') ? char(cp + 32) : char(cp);
        } else {
            utf8::append(out, char32_t(::towlower_l(wint_t(cp), utf8_locale())));
        }
        i += len;
    }
    return out;
}

std::string Session::char_key() const {
    std::string key = to_lower_unicode(account);
    key += ':';
    key += to_lower_unicode(character);
    return key;
}

// ---- Options ----

namespace {

using nlohmann::json;

bool take_bool(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool take_limit(const json& v, uint32_t& out) {
    // Integers only: 60.0, 60.5, -1 and "60" are all rejected.
    if (v.is_number_unsigned()) {
        const auto n = v.get<uint64_t>();
        if (n > std::numeric_limits<uint32_t>::max()) return false;
        out = static_cast<uint32_t>(n);
        return true;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<int64_t>();
        if (n < 0 || n > int64_t(std::numeric_limits<uint32_t>::max())) return false;
        out = static_cast<uint32_t>(n);
        return true;
    }
    return false;
}

bool take_name(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool set_field(Options& o, size_t index, const json& v) {
    switch (index) {
        case 0:
            return take_bool(v, o.fullscreen);
        case 1:
            return take_bool(v, o.vsync);
        case 2:
            return take_limit(v, o.frame_limit);
        case 3:
            return take_bool(v, o.remember_name);
        case 4:
            return take_name(v, o.saved_name);
    }
    return false;
}

constexpr const char* kKeys[] = {"fullscreen", "vsync", "frame_limit", "remember_name", "saved_name"};

}  // namespace

Options Options::parse(std::string_view text) {
    // The JSON parser would skip a byte-order mark; for the settings file it is malformed like any other
    // byte before the value. It would also stop at a NUL byte and accept whatever came before it.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return {};
    // A key given twice in the top-level object rejects the file; the parser itself keeps the last one.
    bool duplicate = false;
    std::unordered_set<std::string> seen;
    json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    const json doc = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
    if (doc.is_discarded() || duplicate) return {};

    Options o;
    if (doc.is_object()) {
        for (size_t i = 0; i < 5; ++i) {
            const auto it = doc.find(kKeys[i]);
            if (it == doc.end()) {
                if (i < 3) return {};
                continue;
            }
            if (!set_field(o, i, *it)) return {};
        }
        return o;
    }
    if (doc.is_array()) {
        if (doc.size() < 3 || doc.size() > 5) return {};
        for (size_t i = 0; i < doc.size(); ++i)
            if (!set_field(o, i, doc[i])) return {};
        return o;
    }
    return {};
}

Options Options::load_from(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // One byte past the cap tells a file that is too big without reading all of it.
    std::string text(kMaxOptionsFileBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (in.bad()) return {};
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxOptionsFileBytes) {
        spdlog::warn("[settings] {} is larger than {} bytes: using the defaults", file.string(),
                     kMaxOptionsFileBytes);
        return {};
    }
    return parse(text);
}

Options Options::load() {
    return load_from(std::string(kOptionsFile));
}

std::string Options::to_json() const {
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\n";
    out += std::string("  \"fullscreen\": ") + flag(fullscreen) + ",\n";
    out += std::string("  \"vsync\": ") + flag(vsync) + ",\n";
    out += "  \"frame_limit\": " + std::to_string(frame_limit) + ",\n";
    out += std::string("  \"remember_name\": ") + flag(remember_name) + ",\n";
    // Standard escapes, every other character as UTF-8; invalid bytes become the replacement character.
    out +=
        "  \"saved_name\": " + json(saved_name).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    out += "}";
    return out;
}

namespace {

// A file the user made read-only: no write permission for us, or (as root, whom the permission check
// lets through) no write bit at all.
bool read_only(const std::filesystem::path& file) {
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::is_regular_file(st)) return false;
    using std::filesystem::perms;
    if ((st.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
        return true;
    return ::access(file.c_str(), W_OK) != 0;
}

}  // namespace

bool Options::save_to(const std::filesystem::path& file) const {
    // The rename below would replace a read-only file as if it were writable; the user's choice holds.
    if (read_only(file)) {
        spdlog::warn("[settings] {} is read-only: settings not saved", file.string());
        return false;
    }
    // Written beside the target and renamed over it, so a failed write never leaves half a file.
    const std::string text = to_json();
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), std::streamsize(text.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    }
    return true;
}

void Options::save() const {
    (void)save_to(std::string(kOptionsFile));
}

}  // namespace client
