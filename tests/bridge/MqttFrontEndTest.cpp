// The MQTT front end against a real mosquitto broker, with a stand-in switcher behind it and a
// libmosquitto peer, in a thread of its own, as the site's Home Assistant.
#include "bridge/MqttFrontEnd.h"
#include "protocol/Vocabulary.h"
#include "tests/bridge/MqttTestBroker.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::bridge {
namespace {

using test::MqttPeer;
using test::MqttTestBroker;
using test::PumpUntil;

// As the switcher object behaves: a command ends later, its change reported before its end.
class FakeSwitcher : public Front {
public:
    // With known false, the snapshot keeps its default values, so the front end sees a switcher
    // that is not on line and has no known fields.
    explicit FakeSwitcher(QString name, bool known = true) : name_(std::move(name)) {
        if (known) Know(state);
    }
    // The values follow the 1-based order of the front end's names. Input 1 is "hdmi1", resolution
    // 2 is "1080p", audio 1 is "int" and vgaFormat 1 is "rgbhv". Inputs 8 and outputs 2 give the
    // size "8x2", and version 1 and 2 give "1.2".
    static void Know(Snapshot& s) {
        s.online = true;
        s.busy = false;
        s.input = 1;
        s.resolution = 2;
        s.audio = 1;
        s.vgaFormat = 1;
        s.beeper = true;
        s.deviceType = 1;
        s.inputs = 8;
        s.outputs = 2;
        s.versionMajor = 1;
        s.versionMinor = 2;
    }
    QString Name() const override { return name_; }
    const Snapshot& State() const override { return state; }
    void Command(Setting setting, int value, Done done) override {
        // Every command is recorded, including ones that end refused or offline, so tests can
        // check exactly what reached the switcher.
        commands.emplace_back(setting, value);
        // The zero-delay timer ends the command after Command returns. The outcome is copied now,
        // so setting outcome later affects only commands sent after that.
        QTimer::singleShot(0, this, [this, setting, value, done, outcome = outcome] {
            // Only a confirmed input change alters the snapshot. Changed is emitted before done,
            // so the new state goes out before the result.
            if (outcome == Outcome::Confirmed && setting == Setting::Input) {
                state.input = value;
                emit Changed();
            }
            done(outcome);
        });
    }
    // Emits Changed even when the change alters nothing. This lets tests check that the front end
    // publishes only real differences.
    void Update(const std::function<void(Snapshot&)>& change) {
        change(state);
        emit Changed();
    }

    Snapshot state;
    Outcome outcome = Outcome::Confirmed;
    std::vector<std::pair<Setting, int>> commands;

private:
    QString name_;
};

QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

const std::string kAvailability = "corvane/room-101/availability";
const std::string kState = "corvane/room-101/state";
const std::string kResult = "corvane/room-101/result";
// The set topics are this prefix followed by the setting name, for example
// "corvane/room-101/set/input".
const std::string kSet = "corvane/room-101/set/";

class MqttFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body.
        if (!QFile::exists(test::kMosquitto)) {
            GTEST_SKIP() << "needs the mosquitto broker at " << test::kMosquitto.toStdString()
                         << " (Debian package mosquitto, in scripts/deps)";
        }
        broker_ = std::make_unique<MqttTestBroker>();
        ASSERT_TRUE(broker_->Start());
        // Only the port is taken from the broker. Every other setting keeps its default unless a
        // test changes it.
        settings_.port = broker_->Port();
        Watch();
    }
    // Also called after the broker restarts, so that a new peer receives what the bridge publishes
    // from then on. The "#" filter also catches the Home Assistant discovery topics.
    void Watch() {
        peer_ = std::make_unique<MqttPeer>(broker_->Port());
        ASSERT_TRUE(peer_->Connected());
        ASSERT_TRUE(peer_->Subscribe("#"));
    }
    // Compares only the newest payload, so it waits until the topic has moved on to the given
    // value.
    bool WaitFor(const std::string& topic, const std::string& payload) {
        return PumpUntil([&] { return peer_->Last(topic) == payload; });
    }

    std::unique_ptr<MqttTestBroker> broker_;
    std::unique_ptr<MqttPeer> peer_;
    MqttSettings settings_;
};

TEST_F(MqttFrontEndTest, DiscoveryDescribesEveryControlUnderOneDevice) {
    FakeSwitcher room(QStringLiteral("room-101"));
    MqttFrontEnd bridge(settings_, {&room});
    ASSERT_TRUE(bridge.Start());
    // Availability goes last, so discovery and state are there by then.
    ASSERT_TRUE(WaitFor(kAvailability, "online"));

    const QJsonObject state = Json(peer_->Last(kState));
    const QString model = QString::fromUtf8(protocol::DeviceTypeName(1).data());
    EXPECT_EQ(state, (QJsonObject{{"input", "hdmi1"},
                                  {"resolution", "1080p"},
                                  {"audio", "int"},
                                  {"vga", "rgbhv"},
                                  {"beeper", "on"},
                                  {"device_type", model},
                                  {"size", "8x2"},
                                  {"version", "1.2"}}));

    std::map<std::string, QJsonObject> configs;  // by component and field
    // Captures the component (for example "select") and the unique id. The unique id must match
    // the config's own unique_id field.
    const QRegularExpression topicForm(QStringLiteral("^homeassistant/(\\w+)/([\\w-]+)/config$"));
    for (const MqttPeer::Message& m : peer_->All()) {
        const auto match = topicForm.match(QString::fromStdString(m.topic));
        if (!match.hasMatch()) continue;
        const QJsonObject config = Json(m.payload);
        EXPECT_EQ(config["unique_id"].toString(), match.captured(2));
        EXPECT_EQ(config["state_topic"], "corvane/room-101/state");
        EXPECT_EQ(config["availability_topic"], "corvane/room-101/availability");
        EXPECT_EQ(config["qos"], 1);
        const QJsonObject device = config["device"].toObject();
        EXPECT_EQ(device["name"], "room-101");
        EXPECT_EQ(device["model"], model);
        EXPECT_EQ(device["sw_version"], "1.2");
        EXPECT_EQ(device["identifiers"], QJsonArray{"corvane_room-101"});
        // Each template reads a field that the state object has.
        const auto field = QRegularExpression(QStringLiteral("^\\{\\{ value_json\\.(\\w+) \\}\\}$"))
                               .match(config["value_template"].toString());
        ASSERT_TRUE(field.hasMatch()) << m.payload;
        EXPECT_TRUE(state.contains(field.captured(1))) << m.payload;
        // Keys are component and state field, such as "select/input". Two configs on the same key
        // would count once.
        configs[match.captured(1).toStdString() + "/" + field.captured(1).toStdString()] = config;
    }
    // Seven: four selects, the beeper switch, and the version and device_type sensors.
    ASSERT_EQ(configs.size(), 7u);
    const QJsonObject input = configs["select/input"];
    EXPECT_EQ(input["command_topic"], "corvane/room-101/set/input");
    EXPECT_EQ(input["options"],
              (QJsonArray{"hdmi1", "hdmi2", "hdmi3", "hdmi4", "dvi", "vga1", "vga2", "cv"}));
    EXPECT_EQ(configs["select/resolution"]["options"],
              (QJsonArray{"1920x1200", "1080p", "1360x768", "720p", "1024x768"}));
    EXPECT_EQ(configs["select/audio"]["command_topic"], "corvane/room-101/set/audio");
    EXPECT_EQ(configs["select/vga"]["options"],
              (QJsonArray{"rgbhv", "ypbpr", "scaler", "auto-adjust"}));
    const QJsonObject beeper = configs["switch/beeper"];
    EXPECT_EQ(beeper["command_topic"], "corvane/room-101/set/beeper");
    EXPECT_EQ(beeper["payload_on"], "on");
    EXPECT_EQ(beeper["state_off"], "off");
    EXPECT_TRUE(configs.count("sensor/version") && configs.count("sensor/device_type"));
}

TEST_F(MqttFrontEndTest, StateAndAvailabilityFollowTheSwitcherOnlyWhenTheyChange) {
    // With discovery cleared, only corvane/ topics are published, as the loop at the end of this
    // test checks.
    settings_.discovery.clear();
    FakeSwitcher room(QStringLiteral("room-101"), /*known=*/false);
    MqttFrontEnd bridge(settings_, {&room});
    ASSERT_TRUE(bridge.Start());
    ASSERT_TRUE(WaitFor(kAvailability, "offline"));
    const QJsonObject unknown = Json(peer_->Last(kState));
    // An unknown switcher still gets a state with all eight fields, each set to null.
    EXPECT_EQ(unknown.size(), 8);
    for (const QJsonValue& value : unknown)
        EXPECT_TRUE(value.isNull());

    room.Update(&FakeSwitcher::Know);
    ASSERT_TRUE(WaitFor(kAvailability, "online"));
    EXPECT_EQ(Json(peer_->Last(kState))["input"], "hdmi1");
    // The count is taken here, so the three updates below can be measured against it.
    const std::size_t states = peer_->On(kState).size();

    room.Update([](Snapshot& s) { s.busy = true; });  // nothing MQTT shows
    room.Update([](Snapshot&) {});
    room.Update([](Snapshot& s) { s.input = 3; });
    ASSERT_TRUE(PumpUntil([&] { return Json(peer_->Last(kState))["input"] == "hdmi3"; }));
    // The busy flag and the update that changes nothing publish no state. Only the input change
    // adds one message.
    EXPECT_EQ(peer_->On(kState).size(), states + 1);
    // One "offline" and one "online". The updates after that never republish availability.
    EXPECT_EQ(peer_->On(kAvailability).size(), 2u);
    for (const MqttPeer::Message& m : peer_->All())
        EXPECT_EQ(m.topic.rfind("corvane/", 0), 0u);
}

TEST_F(MqttFrontEndTest, CommandsOnSetTopicsReachTheSwitcherAndReportTheirResults) {
    FakeSwitcher room(QStringLiteral("room-101"));
    // Delivered again at every subscription: it must not run then.
    ASSERT_TRUE(peer_->Publish(kSet + "input", "dvi", /*retain=*/true));
    MqttFrontEnd bridge(settings_, {&room});
    ASSERT_TRUE(bridge.Start());
    ASSERT_TRUE(WaitFor(kAvailability, "online"));

    // The payload is trimmed and lowercased: " HDMI2\n" becomes "hdmi2", which is input 2.
    ASSERT_TRUE(peer_->Publish(kSet + "input", " HDMI2\n"));
    ASSERT_TRUE(PumpUntil([&] { return !peer_->On(kResult).empty(); }));
    EXPECT_EQ(Json(peer_->Last(kResult)),
              (QJsonObject{{"command", "input"}, {"value", "hdmi2"}, {"result", "confirmed"}}));
    ASSERT_TRUE(PumpUntil([&] { return Json(peer_->Last(kState))["input"] == "hdmi2"; }));

    ASSERT_TRUE(peer_->Publish(kSet + "input", "hdmi9"));
    ASSERT_TRUE(peer_->Publish(kSet + "beeper", "off"));
    ASSERT_TRUE(peer_->Publish(kSet + "volume", "3"));
    // Four results: hdmi2, plus the three just sent. Unknown names and settings are answered
    // "refused" without reaching the switcher.
    ASSERT_TRUE(PumpUntil([&] { return peer_->On(kResult).size() == 4; }));
    // Makes the fake end its next command as offline. The command still reaches the switcher and
    // appears in commands.
    room.outcome = Outcome::Offline;
    ASSERT_TRUE(peer_->Publish(kSet + "resolution", "720p"));
    ASSERT_TRUE(PumpUntil([&] { return peer_->On(kResult).size() == 5; }));

    std::map<QString, QJsonObject> results;
    for (const MqttPeer::Message& m : peer_->On(kResult)) {
        const QJsonObject result = Json(m.payload);
        // Later results replace earlier ones for the same command. The map keeps "hdmi9" rather
        // than the first "hdmi2".
        results[result["command"].toString()] = result;
    }
    EXPECT_EQ(results["input"],
              (QJsonObject{{"command", "input"}, {"value", "hdmi9"}, {"result", "refused"}}));
    EXPECT_EQ(results["volume"]["result"], "refused");
    EXPECT_EQ(results["beeper"]["result"], "confirmed");
    EXPECT_EQ(results["resolution"],
              (QJsonObject{{"command", "resolution"}, {"value", "720p"}, {"result", "offline"}}));
    // No command for the retained one, nor for the names that mean nothing.
    const std::vector<std::pair<Setting, int>> sent = {
        {Setting::Input, 2}, {Setting::Beeper, 0}, {Setting::Resolution, 4}};
    EXPECT_EQ(room.commands, sent);
}

TEST_F(MqttFrontEndTest, EachSwitcherFallsOfflineWhenTheBridgeDiesOrStops) {
    FakeSwitcher first(QStringLiteral("room-101")), second(QStringLiteral("room-102"));
    const std::string secondAvailability = "corvane/room-102/availability";
    auto bridge = std::make_unique<MqttFrontEnd>(settings_, std::vector<Front*>{&first, &second});
    ASSERT_TRUE(bridge->Start());
    ASSERT_TRUE(WaitFor(kAvailability, "online") && WaitFor(secondAvailability, "online"));

    // Gone without Stop(): no DISCONNECT, as when the process is killed. The broker speaks.
    bridge.reset();
    // With no DISCONNECT sent, the broker publishes each switcher's "offline" on the bridge's
    // behalf.
    ASSERT_TRUE(WaitFor(kAvailability, "offline") && WaitFor(secondAvailability, "offline"));
    // A new peer subscribing now gets each availability from the broker as a retained message,
    // which shows that "offline" was kept.
    MqttPeer later(broker_->Port());
    ASSERT_TRUE(later.Subscribe("corvane/+/availability"));
    ASSERT_TRUE(PumpUntil(
        [&] { return later.On(kAvailability).size() + later.On(secondAvailability).size() == 2; }));
    EXPECT_TRUE(later.On(kAvailability).at(0).retained);
    EXPECT_EQ(later.Last(kAvailability), "offline");
    EXPECT_EQ(later.Last(secondAvailability), "offline");

    bridge = std::make_unique<MqttFrontEnd>(settings_, std::vector<Front*>{&first, &second});
    ASSERT_TRUE(bridge->Start());
    ASSERT_TRUE(WaitFor(kAvailability, "online") && WaitFor(secondAvailability, "online"));
    // After an orderly Stop, each switcher goes "offline" as well.
    bridge->Stop();
    EXPECT_TRUE(WaitFor(kAvailability, "offline") && WaitFor(secondAvailability, "offline"));
}

TEST_F(MqttFrontEndTest, ComesBackAfterABrokerRestartAndRunsTheCommandsSentMeanwhile) {
    FakeSwitcher room(QStringLiteral("room-101"));
    MqttFrontEnd bridge(settings_, {&room});
    ASSERT_TRUE(bridge.Start());
    ASSERT_TRUE(WaitFor(kAvailability, "online"));

    // The bridge's loop does not run from here until the broker is back, so the command below
    // waits in the broker for the bridge's session.
    peer_.reset();
    // Terminating the broker makes it save its sessions, so the restarted broker still knows the
    // bridge's subscriptions.
    broker_->Stop();
    ASSERT_TRUE(broker_->Start());
    {
        // The sender is destroyed at the end of this block, so it has disconnected before the new
        // watching peer connects.
        MqttPeer sender(broker_->Port());
        ASSERT_TRUE(sender.Publish(kSet + "input", "vga1"));
    }
    Watch();

    ASSERT_TRUE(PumpUntil([&] { return !peer_->On(kResult).empty(); }));
    EXPECT_EQ(Json(peer_->Last(kResult))["result"], "confirmed");
    // "vga1" is input 6. It ran exactly once, after the bridge reconnected to its kept session.
    EXPECT_EQ(room.commands, (std::vector<std::pair<Setting, int>>{{Setting::Input, 6}}));
    // Published again, not only kept by the broker: the peer was subscribed before they came.
    auto live = [&](const std::string& topic) {
        for (const MqttPeer::Message& m : peer_->On(topic)) {
            if (!m.retained) return true;
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return live(kAvailability) && live(kState) &&
               live("homeassistant/select/corvane_room-101_input/config");
    }));
    // The state republished after the command carries the input the command set.
    EXPECT_EQ(Json(peer_->Last(kState))["input"], "vga1");
}

// A plain TEST with no broker: Start must fail because of the CA file alone.
TEST(MqttSettings, AnUnreadableCaFileStopsTheStartRatherThanGoPlain) {
    FakeSwitcher room(QStringLiteral("room-101"));
    MqttSettings settings;
    settings.tlsCa = QStringLiteral("/nonexistent/ca.crt");
    MqttFrontEnd bridge(settings, {&room});
    EXPECT_FALSE(bridge.Start());
}

}  // namespace
}  // namespace corvane::bridge
