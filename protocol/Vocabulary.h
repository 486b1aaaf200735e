#pragma once
// The switcher's vocabulary, each list written once: its inputs and which of them pass through
// the scaler, output resolutions, audio sources, VGA formats, EDID presets and where each may
// go, outputs, device types. Every value has the number the device uses, the name the program
// shows and a short name for command lines, MQTT payloads and JSON ("hdmi1", "1080p").

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::protocol {

struct Term {
    std::uint8_t number;
    std::string_view name;  // as the program shows it
    std::string_view slug;  // as typed
};

// Inputs 1 and 2 are the 4Kx2K bypass inputs; 3 to 8 pass through the scaler.
inline constexpr std::array<Term, 8> kInputs = {{
    {1, "HDMI 1", "hdmi1"},
    {2, "HDMI 2", "hdmi2"},
    {3, "HDMI 3", "hdmi3"},
    {4, "HDMI 4", "hdmi4"},
    {5, "DVI", "dvi"},
    {6, "VGA 1", "vga1"},
    {7, "VGA 2", "vga2"},
    {8, "CV", "cv"},
}};
inline constexpr std::array<Term, 5> kResolutions = {{
    {1, "1920x1200", "1920x1200"},
    {2, "1080P", "1080p"},
    {3, "1360x768", "1360x768"},
    {4, "720P", "720p"},
    {5, "1024x768", "1024x768"},
}};
inline constexpr std::array<Term, 2> kAudioSources = {{
    {1, "INT", "int"},
    {2, "EXT", "ext"},
}};
// VGA formats as the device reports them: the two a VGA input can be set to, and what SCALER
// and AUTO ADJUST leave behind. A set command numbers the first two its own way (VgaSetCode).
inline constexpr std::array<Term, 4> kVgaFormats = {{
    {1, "RGBHV", "rgbhv"},
    {2, "YPbPr", "ypbpr"},
    {3, "SCALER", "scaler"},
    {4, "AUTO ADJUST", "auto-adjust"},
}};
inline constexpr int kVgaRgbhv = 1;
inline constexpr int kVgaYpbpr = 2;
inline constexpr int kVgaScaler = 3;
inline constexpr int kVgaAutoAdjust = 4;
// The outputs whose EDID an input can take.
inline constexpr std::array<Term, 2> kOutputs = {{
    {1, "HDMI OUT", "hdmi-out"},
    {2, "QLX OUT", "qlx-out"},
}};

// The inputs by number.
enum InputNumber : int { kHdmi1 = 1, kHdmi2, kHdmi3, kHdmi4, kDvi, kVga1, kVga2, kCv };
inline constexpr int kInputCount = static_cast<int>(kInputs.size());

constexpr bool IsInput(int input) {
    return input >= kHdmi1 && input <= kCv;
}
// HDMI 1 and HDMI 2: the 4Kx2K inputs that bypass the scaler, so no output resolution applies.
constexpr bool IsBypassInput(int input) {
    return input == kHdmi1 || input == kHdmi2;
}
constexpr bool PassesScaler(int input) {
    return input >= kHdmi3 && input <= kCv;
}
constexpr bool IsVgaInput(int input) {
    return input == kVga1 || input == kVga2;
}
// The inputs whose audio source can be chosen: HDMI 1 to 4 and DVI.
constexpr bool HasAudioSource(int input) {
    return input >= kHdmi1 && input <= kDvi;
}

// The VGA format as a set command carries it (02 RGBHV, 05 YPbPr), and back.
std::uint8_t VgaSetCode(int format);
int VgaFormatOfSetCode(std::uint8_t code);

// One EDID preset of the EDID page's list. The device numbers the first fifteen from 1; the
// default EDID is the device's preset 04.
struct EdidPreset {
    std::string_view name;
    std::uint8_t code;
    int inputs;  // how many of kEdidInputs, from the first, it may go to
};
inline constexpr std::array<EdidPreset, 16> kEdidPresets = {{
    {"1080i,Stereo Audio 2.0", 0x01, 5},
    {"1080i,Dolby/DTS 5.1", 0x02, 2},
    {"1080i,HD Audio 7.1", 0x03, 2},
    {"1080p,Stereo Audio 2.0", 0x04, 5},
    {"1080p,Dolby/DTS 5.1", 0x05, 2},
    {"1080p,HD Audio 7.1", 0x06, 2},
    {"3D,Stereo Audio 2.0", 0x07, 2},
    {"3D,Dolby/DTS 5.1", 0x08, 2},
    {"3D,HD Audio 7.1", 0x09, 2},
    {"4K2K,Stereo Audio 2.0", 0x0A, 2},
    {"4K2K,Dolby/DTS 5.1", 0x0B, 2},
    {"4K2K,HD Audio 7.1", 0x0C, 2},
    {"DVI 1024x768", 0x0D, 2},
    {"DVI 1920x1080", 0x0E, 5},
    {"DVI 1920x1200", 0x0F, 2},
    {"Default EDID", 0x04, 2},
}};
inline constexpr int kDefaultEdidPreset = 15;  // its position in kEdidPresets
// The inputs a preset can go to (HDMI 1 to 4, DVI), and those an output's EDID can be copied
// to (HDMI 1, HDMI 2): the first ones of kInputs.
inline constexpr int kEdidInputCount = 5;
inline constexpr int kEdidCopyInputCount = 2;
std::span<const Term> EdidInputs();
std::span<const Term> EdidCopyInputs();

// Device types, as the device-type answer numbers them: 1 and 2 are named, anything else is the
// third kind.
std::string_view DeviceTypeName(std::uint8_t type);

// Look-ups in a list: null for a number the list does not have, or for text that is none of its
// slugs (in any case).
const Term* ByNumber(std::span<const Term> list, int number);
const Term* BySlug(std::span<const Term> list, std::string_view text);
// The name, or the number in decimal when the list does not have it.
std::string NameOf(std::span<const Term> list, int number);
std::string SlugOf(std::span<const Term> list, int number);

}  // namespace corvane::protocol
