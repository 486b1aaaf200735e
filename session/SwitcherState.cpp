/*
 * Converts a SwitcherState into a flat JSON object whose values are vocabulary slugs, a
 * device-type name, on/off, and joined number pairs. Each unknown field becomes JSON null, which
 * StateValues drops unless withUnknown is set.
 */
#include "session/SwitcherState.h"

#include "protocol/Vocabulary.h"

#include <QString>

namespace corvane {
namespace {

QJsonValue Text(std::string_view text) {
    // The length is passed explicitly because a string_view need not be terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QJsonValue Slug(std::span<const protocol::Term> terms, const std::optional<int>& value) {
    if (!value) return {};
    return QString::fromStdString(protocol::SlugOf(terms, *value));
}

QJsonValue Pair(const std::optional<int>& a, const std::optional<int>& b, char between) {
    // Both halves must be known. For example, 8 and 2 with 'x' give "8x2", and 1 and 2 with '.'
    // give "1.2".
    if (!a || !b) return {};
    return QString::number(*a) + QLatin1Char(between) + QString::number(*b);
}

}  // namespace

QJsonObject StateValues(const SwitcherState& s, bool withUnknown) {
    const QJsonValue type =
        s.deviceType ? Text(protocol::DeviceTypeName(static_cast<std::uint8_t>(*s.deviceType)))
                     : QJsonValue();
    const QJsonValue beeper =
        s.beeper ? QJsonValue(*s.beeper ? QStringLiteral("on") : QStringLiteral("off"))
                 : QJsonValue();
    const std::pair<const char*, QJsonValue> values[] = {
        {"input", Slug(protocol::kInputs, s.input)},
        {"resolution", Slug(protocol::kResolutions, s.resolution)},
        {"audio", Slug(protocol::kAudioSources, s.audio)},
        {"vga", Slug(protocol::kVgaFormats, s.vgaFormat)},
        {"beeper", beeper},
        {"device_type", type},
        {"size", Pair(s.inputs, s.outputs, 'x')},
        {"version", Pair(s.versionMajor, s.versionMinor, '.')},
    };
    QJsonObject json;
    for (const auto& [key, value] : values) {
        // A null value marks an unknown field; it is written, as JSON null, only when withUnknown
        // is set.
        if (withUnknown || !value.isNull()) json[QLatin1String(key)] = value;
    }
    return json;
}

}  // namespace corvane
