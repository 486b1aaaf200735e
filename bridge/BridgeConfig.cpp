/*
 * Turns the bridge's configuration text into a BridgeConfig, or into one error message of the form
 * "file:line: message". Split sorts each line into blank, section header, KEY = VALUE setting or
 * fault. Parser walks the lines in order and keeps the current section, the keys already given in
 * it and the TCP ports taken so far across the whole file. Each setting goes to the handler for
 * its section, and the first fault stops the walk. The public check and parse functions at the end
 * validate single values and are called by those handlers.
 */
#include "bridge/BridgeConfig.h"

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QSet>

namespace corvane::bridge {

bool SwitcherConfig::operator==(const SwitcherConfig& other) const {
    auto same = [](const std::optional<protocol::HostPort>& a,
                   const std::optional<protocol::HostPort>& b) {
        // When either side is absent, the two are equal only if both are absent. Otherwise address
        // and port are compared.
        if (!a || !b) return !a && !b;
        return a->address == b->address && a->port == b->port;
    };
    return name == other.name && serialPort == other.serialPort && same(host, other.host) &&
           videohub == other.videohub && passthrough == other.passthrough;
}

namespace {

// Larger than any sensible file; a wrong path (a device, a log) is not read for ever.
constexpr qint64 kMaxFileSize = 1024 * 1024;
// Upper bound for poll. ParsePoll compares it in milliseconds, so the largest value accepted is
// 3600000 ms.
constexpr int kMaxPollSeconds = 3600;

// Empty text is not a number here, so ParseTcpPort rejects "" and ParsePoll rejects "5." and ".5".
// Signs and spaces also fail.
bool IsDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// One line of the file, its comment and surrounding space gone.
struct Line {
    enum class Kind { Blank, Section, Setting, Fault };
    Kind kind = Kind::Blank;
    QString section;  // "bridge", "switcher room-101"
    QString key, value;
    QString fault;
};

// Cuts at the first ';' or '#' wherever it stands, so an unquoted value cannot hold either: "a;b"
// becomes "a".
QStringView WithoutComment(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(';') || text[i] == QLatin1Char('#')) return text.left(i);
    return text;
}

Line Split(QStringView raw) {
    Line line;
    const QStringView text = raw.trimmed();
    // A line whose first non-space character is ';' or '#' is a whole-line comment and counts as
    // blank.
    if (text.isEmpty() || text[0] == QLatin1Char(';') || text[0] == QLatin1Char('#')) return line;
    if (text[0] == QLatin1Char('[')) {
        // A trailing comment after a header is allowed: "[bridge] ; main" becomes "[bridge]".
        // "[a;b]" is cut to "[a" and becomes a fault.
        const QStringView header = WithoutComment(text).trimmed();
        if (!header.endsWith(QLatin1Char(']'))) {
            line.kind = Line::Kind::Fault;
            line.fault = QStringLiteral("a section header ends with ']'");
            return line;
        }
        line.kind = Line::Kind::Section;
        // Space inside the brackets is dropped: "[ switcher room-101 ]" gives "switcher room-101".
        line.section = header.mid(1, header.size() - 2).trimmed().toString();
        return line;
    }
    // Only the first '=' splits the line, so a value may itself hold '='. An empty key is left for
    // the section handler to report as unknown.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        line.kind = Line::Kind::Fault;
        line.fault = QStringLiteral("expected KEY = VALUE");
        return line;
    }
    line.kind = Line::Kind::Setting;
    line.key = text.left(equals).trimmed().toString();
    const QStringView rest = text.mid(equals + 1).trimmed();
    // Quotes let a value (a password) hold ';' or '#'.
    if (rest.startsWith(QLatin1Char('"'))) {
        // The closing quote is the next '"' and there is no escape, so a quoted value cannot hold
        // '"'. For password = "a;b" ; note the value is a;b.
        const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
        if (close < 0 || !WithoutComment(rest.mid(close + 1)).trimmed().isEmpty()) {
            line.kind = Line::Kind::Fault;
            line.fault = close < 0 ? QStringLiteral("a quoted value ends with '\"'")
                                   : QStringLiteral("only a comment may follow a quoted value");
            return line;
        }
        // For a value of just "" the closing quote is at 1, which gives an empty value.
        line.value = rest.mid(1, close - 1).toString();
    } else {
        line.value = WithoutComment(rest).trimmed().toString();
    }
    return line;
}

// Walks the file's lines, one section at a time; the first fault ends the walk.
class Parser {
public:
    explicit Parser(const QString& fileName) : fileName_(fileName) {}

    std::optional<BridgeConfig> Run(QStringView text) {
        // A leading byte-order mark is skipped. Lines are split on '\n' only, and the '\r' of a
        // CRLF line is removed by the trimming in Split.
        if (text.startsWith(QChar(0xFEFF))) text = text.mid(1);
        for (QStringView raw : text.split(QLatin1Char('\n'))) {
            // Counting starts at 1 for the first line, so error messages match an editor's line
            // numbers.
            ++lineNumber_;
            const Line line = Split(raw);
            switch (line.kind) {
                case Line::Kind::Blank:
                    break;
                case Line::Kind::Fault:
                    Fail(line.fault);
                    return std::nullopt;
                case Line::Kind::Section:
                    // EndSection must run before StartSection, because StartSection clears keys_
                    // and sectionLine_, which the previous section's end checks read.
                    if (!EndSection() || !StartSection(line.section)) return std::nullopt;
                    break;
                case Line::Kind::Setting:
                    if (!Setting(line.key, line.value)) return std::nullopt;
                    break;
            }
        }
        // The last section has no following header, so its end checks run here.
        if (!EndSection()) return std::nullopt;
        if (config_.switchers.empty()) {
            error_ = fileName_ + QStringLiteral(": no [switcher NAME] section");
            return std::nullopt;
        }
        return config_;
    }

    QString Error() const { return error_; }

private:
    enum class Section { None, Bridge, Mqtt, Switcher };

    // Always returns false, so handlers can end with return Fail(...).
    bool Fail(const QString& message) {
        error_ = QStringLiteral("%1:%2: %3").arg(fileName_).arg(lineNumber_).arg(message);
        return false;
    }
    // Points the message at an earlier line, such as the password key or the section header,
    // instead of the line being read.
    bool Fail(int line, const QString& message) {
        lineNumber_ = line;
        return Fail(message);
    }

    bool StartSection(const QString& header) {
        keys_.clear();
        sectionLine_ = lineNumber_;
        // [bridge] and [mqtt] may each appear once. Entering [mqtt] creates config_.mqtt, which
        // MqttSetting and EndSection dereference without checking.
        if (header == QLatin1String("bridge") || header == QLatin1String("mqtt")) {
            if (!seenSections_.contains(header)) {
                seenSections_.insert(header);
                section_ = header == QLatin1String("bridge") ? Section::Bridge : Section::Mqtt;
                if (section_ == Section::Mqtt) config_.mqtt.emplace();
                return true;
            }
            return Fail(QStringLiteral("[%1] given twice").arg(header));
        }
        const QString prefix = QStringLiteral("switcher");
        // "[switcher]" passes this test and then fails on its empty name. "[switchers x]" is an
        // unknown section.
        if (header != prefix && !header.startsWith(prefix + QLatin1Char(' ')))
            return Fail(QStringLiteral("unknown section [%1]").arg(header));
        const QString name = header.mid(prefix.size()).trimmed();
        if (name.isEmpty()) return Fail(QStringLiteral("a switcher section is [switcher NAME]"));
        QString fault;
        if (!CheckSwitcherName(name, fault)) return Fail(fault);
        // Names are compared exactly, so case differences make two distinct switchers.
        for (const SwitcherConfig& s : config_.switchers)
            if (s.name == name)
                return Fail(QStringLiteral("switcher '%1' is already defined").arg(name));
        section_ = Section::Switcher;
        config_.switchers.push_back({});
        config_.switchers.back().name = name;
        return true;
    }

    // What can only be checked once the whole section is read.
    bool EndSection() {
        if (section_ == Section::Mqtt) {
            // The username is checked as it stands at the end of the section, so a username given
            // after the password still satisfies this.
            if (keys_.contains(QStringLiteral("password")) && config_.mqtt->username.isEmpty())
                return Fail(keys_[QStringLiteral("password")],
                            QStringLiteral("password without username"));
        } else if (section_ == Section::Switcher) {
            const SwitcherConfig& s = config_.switchers.back();
            // Both port and host together are rejected earlier, in SwitcherSetting, so here only
            // their absence needs checking.
            if (s.serialPort.isEmpty() && !s.host)
                return Fail(sectionLine_,
                            QStringLiteral("switcher '%1' needs port (a serial device) or host")
                                .arg(s.name));
        }
        section_ = Section::None;
        return true;
    }

    bool Setting(const QString& key, const QString& value) {
        if (section_ == Section::None) return Fail(QStringLiteral("a setting before any section"));
        // Keys are tracked per section, since StartSection clears keys_. The line is recorded
        // before the value is checked, so EndSection can cite it later.
        if (keys_.contains(key)) return Fail(QStringLiteral("'%1' given twice").arg(key));
        keys_.insert(key, lineNumber_);
        switch (section_) {
            case Section::Bridge:
                return BridgeSetting(key, value);
            case Section::Mqtt:
                return MqttSetting(key, value);
            case Section::Switcher:
                return SwitcherSetting(key, value);
            case Section::None:
                break;
        }
        // Not reached: Section::None has already failed at the top of this method.
        return false;
    }

    bool BridgeSetting(const QString& key, const QString& value) {
        QString fault;
        if (key == QLatin1String("listen")) {
            if (!CheckListenAddress(value, fault)) return Fail(fault);
            config_.listen = value;
        } else if (key == QLatin1String("poll")) {
            const auto poll = ParsePoll(value, fault);
            if (!poll) return Fail(fault);
            config_.poll = *poll;
        } else {
            return UnknownKey(key);
        }
        return true;
    }

    bool MqttSetting(const QString& key, const QString& value) {
        // Safe to dereference because StartSection emplaced mqtt when the section opened.
        MqttConfig& mqtt = *config_.mqtt;
        QString fault;
        if (key == QLatin1String("host")) {
            if (!CheckMqttHost(value, fault)) return Fail(fault);
            mqtt.host = value;
        } else if (key == QLatin1String("port")) {
            const auto port = ParseTcpPort(value, false, fault);
            if (!port) return Fail(QStringLiteral("port: ") + fault);
            mqtt.port = *port;
        } else if (key == QLatin1String("username")) {
            mqtt.username = value;
        } else if (key == QLatin1String("password")) {
            mqtt.password = value;
        } else if (key == QLatin1String("tls_ca")) {
            mqtt.tlsCa = value;
        } else if (key == QLatin1String("topic")) {
            if (!CheckMqttTopic(value, "topic", fault)) return Fail(fault);
            mqtt.topic = value;
        } else if (key == QLatin1String("discovery")) {
            // An empty discovery value is accepted and stored as empty. Any other value must be a
            // valid topic prefix.
            if (!value.isEmpty() && !CheckMqttTopic(value, "discovery", fault)) return Fail(fault);
            mqtt.discovery = value;
        } else {
            return UnknownKey(key);
        }
        return true;
    }

    bool SwitcherSetting(const QString& key, const QString& value) {
        SwitcherConfig& s = config_.switchers.back();
        QString fault;
        const bool isPort = key == QLatin1String("port");
        if (isPort || key == QLatin1String("host")) {
            // The current key is already in keys_ (see Setting), so only the other key of the pair
            // is looked up. Whichever of the two comes second is the one reported.
            if (keys_.contains(isPort ? QStringLiteral("host") : QStringLiteral("port")))
                return Fail(QStringLiteral("give either port or host, not both"));
            if (isPort) {
                if (value.isEmpty()) return Fail(QStringLiteral("port needs a serial device"));
                s.serialPort = value;
            } else {
                s.host = ParseSwitcherHost(value, fault);
                if (!s.host) return Fail(fault);
            }
        } else if (key == QLatin1String("videohub") || key == QLatin1String("passthrough")) {
            // Empty, like absent, means none.
            const auto port = value.isEmpty() ? std::optional<std::uint16_t>(0)
                                              : ParseTcpPort(value, true, fault);
            if (!port) return Fail(key + QStringLiteral(": ") + fault);
            if (*port != 0) {
                // usedPorts_ spans every switcher section, so no two listeners in the file share a
                // port. This covers one switcher's videohub and passthrough too. Port 0 is never
                // recorded, so "none" may repeat.
                if (usedPorts_.contains(*port))
                    return Fail(QStringLiteral("TCP port %1 is already used on line %2")
                                    .arg(*port)
                                    .arg(usedPorts_[*port]));
                usedPorts_.insert(*port, lineNumber_);
            }
            (key == QLatin1String("videohub") ? s.videohub : s.passthrough) = *port;
        } else {
            return UnknownKey(key);
        }
        return true;
    }

    bool UnknownKey(const QString& key) {
        return Fail(QStringLiteral("unknown key '%1'").arg(key));
    }

    QString fileName_;
    int lineNumber_ = 0;
    QString error_;
    BridgeConfig config_;
    Section section_ = Section::None;
    int sectionLine_ = 0;
    QMap<QString, int> keys_;  // the section's keys and their lines
    QSet<QString> seenSections_;
    QMap<std::uint16_t, int> usedPorts_;  // listening ports and where they were given
};

}  // namespace

std::optional<BridgeConfig> ParseBridgeConfig(QStringView text, const QString& fileName,
                                              QString& error) {
    Parser parser(fileName);
    std::optional<BridgeConfig> config = parser.Run(text);
    if (!config) error = parser.Error();
    return config;
}

std::optional<BridgeConfig> LoadBridgeConfig(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Reading one byte past the limit tells an exactly 1 MiB file, which is accepted, from a
    // longer one, which is rejected.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize) {
        error = path + QStringLiteral(": larger than 1 MiB");
        return std::nullopt;
    }
    return ParseBridgeConfig(QString::fromUtf8(bytes), path, error);
}

std::optional<std::uint16_t> ParseTcpPort(QStringView text, bool zeroIsNone, QString& error) {
    // At most five digits keeps toUInt from overflowing. Anything else gets a value above 65535
    // and fails. "00080" gives 80, "65536" fails, and "000080" fails on its length.
    const unsigned port = text.size() <= 5 && IsDigits(text) ? text.toUInt() : 0xFFFFFFFFu;
    if (port > 65535 || (port == 0 && !zeroIsNone)) {
        error = zeroIsNone ? QStringLiteral("'%1' is not a TCP port (1 to 65535, or 0 for none)")
                           : QStringLiteral("'%1' is not a TCP port (1 to 65535)");
        error = error.arg(text);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// Seconds, whole or with up to three decimals: "2", "0.5".
std::optional<std::chrono::milliseconds> ParsePoll(QStringView text, QString& error) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QStringView whole = dot < 0 ? text : text.left(dot);
    const QStringView fraction = dot < 0 ? QStringView() : text.mid(dot + 1);
    const bool wellFormed = IsDigits(whole) && whole.size() <= 5 &&
                            (dot < 0 || (IsDigits(fraction) && fraction.size() <= 3));
    // Padding the fraction and taking three characters turns it into milliseconds. "0.5" gives
    // "500", so 500 ms. "1.25" gives 1000 + 250 = 1250 ms. "2" gives 2000 ms. A malformed text
    // yields 0 and falls into the error below.
    const long long ms = wellFormed
                             ? whole.toLongLong() * 1000 +
                                   (fraction.toString() + QStringLiteral("00")).left(3).toInt()
                             : 0;
    if (ms <= 0 || ms > kMaxPollSeconds * 1000LL) {
        error = QStringLiteral("poll '%1' is not a number of seconds above 0 and up to %2")
                    .arg(text)
                    .arg(kMaxPollSeconds);
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

std::optional<protocol::HostPort> ParseSwitcherHost(QStringView text, QString& error) {
    const std::optional<protocol::HostPort> host =
        protocol::ParseHostPort(text.toString().toStdString(), kDefaultSwitcherPort);
    if (!host)
        error = QStringLiteral("host '%1' is not ADDRESS[:PORT] (a dotted IPv4 address)").arg(text);
    return host;
}

// The name goes into MQTT topics, where '/' separates levels and '+' and '#' are wildcards.
bool CheckSwitcherName(QStringView name, QString& error) {
    // Control characters are rejected too, although the message names only the visible ones. An
    // empty name gets its own message after the loop.
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.isSpace() || c.category() == QChar::Other_Control) {
            error =
                QStringLiteral("switcher name '%1' may not hold '/', '+', '#' or spaces").arg(name);
            return false;
        }
    }
    if (name.isEmpty()) error = QStringLiteral("a switcher needs a name");
    return !name.isEmpty();
}

// An address, never a name: the bridge opens no port on an address a lookup chose.
bool CheckListenAddress(QStringView text, QString& error) {
    // A host name does not parse as an address, so QHostAddress stays null and the text is
    // rejected.
    if (QHostAddress(text.toString()).isNull()) {
        error = QStringLiteral("listen '%1' is not an IP address").arg(text);
        return false;
    }
    return true;
}

// An IP address or a host name (the broker's certificate names it); the port is separate.
bool CheckMqttHost(QStringView text, QString& error) {
    if (!QHostAddress(text.toString()).isNull()) return true;
    // A text that is not an address must look like a host name: at most 253 characters, no leading
    // or trailing dot, and only ASCII letters, digits, '-', '.' and '_'.
    bool ok = !text.isEmpty() && text.size() <= 253 && !text.startsWith(QLatin1Char('.')) &&
              !text.endsWith(QLatin1Char('.'));
    for (QChar c : text)
        ok = ok && c.unicode() < 0x80 &&
             (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
              c == QLatin1Char('_'));
    if (!ok) error = QStringLiteral("MQTT host '%1' is not a host name or IP address").arg(text);
    return ok;
}

bool CheckMqttTopic(QStringView topic, const char* what, QString& error) {
    // The topic is a prefix that the bridge's topics extend. For example "home/corvane" passes,
    // while "home/", "/home", "a//b" and "$SYS" fail, as does anything holding a wildcard.
    const bool ok = !topic.isEmpty() && !topic.contains(QLatin1Char('+')) &&
                    !topic.contains(QLatin1Char('#')) && !topic.contains(QChar(0)) &&
                    !topic.startsWith(QLatin1Char('/')) && !topic.endsWith(QLatin1Char('/')) &&
                    !topic.contains(QLatin1String("//")) && !topic.startsWith(QLatin1Char('$'));
    if (!ok) {
        error = QStringLiteral(
                    "%1 '%2' is not a topic prefix (levels split by '/', no '+', '#' "
                    "or leading '$')")
                    .arg(QLatin1String(what), topic);
    }
    return ok;
}

}  // namespace corvane::bridge
