#pragma once
// The MQTT front end of corvane-bridge: every switcher the bridge serves, on the site's broker.

#include "bridge/Front.h"
#include "bridge/MqttSettings.h"
#include "bridge/MqttSwitcher.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corvane::bridge {

class MqttFrontEnd : public QObject {
    Q_OBJECT
public:
    // The switchers must outlive this object.
    MqttFrontEnd(const MqttSettings& settings, const std::vector<Front*>& switchers,
                 QObject* parent = nullptr);

    // Connects every switcher; each keeps reconnecting on its own. False, with the reasons
    // logged, when a switcher's name or the settings cannot be used (the others still start).
    bool Start();
    // Every switcher "offline", then clean disconnects. Destroying the front end without Stop()
    // leaves as a crash does: the broker publishes the last wills.
    void Stop();

private:
    std::vector<std::unique_ptr<MqttSwitcher>> switchers_;
};

}  // namespace corvane::bridge
