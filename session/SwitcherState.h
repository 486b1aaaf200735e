#pragma once
// What is known of a switcher, and its values by the names corvane-cli, MQTT and JSON use.

#include <QJsonObject>

#include <optional>

namespace corvane {

// The settings a front end may ask for by name: the input and what goes with it, and the beeper.
enum class Setting { Input, Resolution, Audio, Vga, Beeper };

// The switcher's last known state. Numbers as the device counts them; empty while not known.
struct SwitcherState {
    enum class Link { Down, Serial, Tcp };

    Link link = Link::Down;         // the link of the control mode, when it is up
    std::optional<int> input;       // 1..8
    std::optional<int> resolution;  // 1..5
    std::optional<int> audio;       // of the input in use: 1 INT, 2 EXT
    std::optional<int> vgaFormat;   // of the input in use, in the reported numbering 1..4
    std::optional<bool> beeper;
    std::optional<int> deviceType;
    std::optional<int> inputs, outputs;
    std::optional<int> versionMajor, versionMinor;

    bool operator==(const SwitcherState&) const = default;
};

// {"input": "hdmi3", "resolution": "1080p", "audio": "int", "vga": "rgbhv", "beeper": "on",
// "device_type": ..., "size": "8x2", "version": "1.2"}: what is not known is left out, or null
// with withUnknown.
QJsonObject StateValues(const SwitcherState& state, bool withUnknown = false);

}  // namespace corvane
