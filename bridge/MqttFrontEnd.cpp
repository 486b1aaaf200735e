/*
 * Owns one MqttSwitcher per front given, built at construction, and starts or stops them all
 * together.
 */
#include "bridge/MqttFrontEnd.h"

namespace corvane::bridge {

MqttFrontEnd::MqttFrontEnd(const MqttSettings& settings, const std::vector<Front*>& switchers,
                           QObject* parent)
    : QObject(parent) {
    for (Front* front : switchers) {
        switchers_.push_back(std::make_unique<MqttSwitcher>(settings, *front));
    }
}

bool MqttFrontEnd::Start() {
    bool all = true;
    for (auto& switcher : switchers_)
        all = switcher->Start() && all;
    return all;
}

void MqttFrontEnd::Stop() {
    for (auto& switcher : switchers_)
        switcher->Stop();
}

}  // namespace corvane::bridge
