/*
 * Turns the apply command's KEY=VALUE words, or a JSON file, into a desired state and decides from
 * a switcher's reported state what to do next. ParseApply and ParseDesiredJson both go through
 * SetKey, which looks each value up in its key's term table and stores the term's number. When the
 * input is among the asked keys, Refusal checks the other keys against it before anything is sent.
 * NextAction takes a bitmask of the keys already sent and picks the first key not yet as wanted.
 * Changes lists the before and after value of each asked key.
 */
#include "cli/Apply.h"

#include "protocol/Vocabulary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <span>

namespace corvane::cli {
namespace {

using protocol::Term;

// The beeper has no protocol table: off is 0 and on is 1, the same numbers ValueOf gives for the
// reported bool.
constexpr std::array<Term, 2> kBeeperTerms = {{{0, "off", "off"}, {1, "on", "on"}}};
// A desired-state file is a handful of keys; anything much larger is not one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// The values a key takes; the VGA format only as it can be set.
std::span<const Term> TermsOf(ApplyKey key) {
    switch (key) {
        case ApplyKey::Input:
            return protocol::kInputs;
        case ApplyKey::Audio:
            return protocol::kAudioSources;
        case ApplyKey::Resolution:
            return protocol::kResolutions;
        case ApplyKey::Vga:
            // first(2) takes the first two entries, so the settable formats must stay at the front
            // of kVgaFormats.
            return std::span(protocol::kVgaFormats).first(2);
        case ApplyKey::Beeper:
            break;
    }
    // Beeper leaves the switch, so every path returns a table.
    return kBeeperTerms;
}

// An exact match against KeyName over kApplyKeys; an unknown name gives nullopt.
std::optional<ApplyKey> KeyNamed(const QString& name) {
    for (ApplyKey key : kApplyKeys)
        if (KeyName(key) == name) return key;
    return std::nullopt;
}

QString KeyList() {
    QStringList names;
    for (ApplyKey key : kApplyKeys)
        names << KeyName(key);
    return names.join(QLatin1Char(' '));
}

// The checks run in order: unknown key, key already set, then value not in the key's table. For
// example, "input=a input=b" fails on the second word with "input is given twice".
bool SetKey(DesiredState& desired, const QString& name, const QString& value, QString& error) {
    const std::optional<ApplyKey> key = KeyNamed(name);
    if (!key) {
        error = QStringLiteral("unknown key %1 (keys: %2)").arg(name, KeyList());
        return false;
    }
    if (desired[*key]) {
        error = name + QStringLiteral(" is given twice");
        return false;
    }
    const Term* term = protocol::BySlug(TermsOf(*key), value.toStdString());
    if (!term) {
        QStringList slugs;
        for (const Term& t : TermsOf(*key))
            slugs << QString::fromUtf8(t.slug.data(), qsizetype(t.slug.size()));
        error = name + QStringLiteral(" takes one of: ") + slugs.join(QLatin1Char(' '));
        return false;
    }
    // Stores the number, not the slug: beeper=on stores 1.
    desired[*key] = term->number;
    return true;
}

// The same message covers a missing file, a non-file and one over the limit. Reading one byte past
// the limit means a file that grew after the size check is cut off, not read whole.
bool ReadDesiredFile(const QString& path, DesiredState& desired, QString& error) {
    // Only a regular file: a FIFO or a device named by mistake would hang the read.
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": not a readable JSON file");
        return false;
    }
    if (!ParseDesiredJson(file.read(kMaxFileBytes + 1), desired, error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}

}  // namespace

// These names are the keys a user types and the JSON keys; Beeper falls out of the switch.
QString KeyName(ApplyKey key) {
    switch (key) {
        case ApplyKey::Input:
            return QStringLiteral("input");
        case ApplyKey::Audio:
            return QStringLiteral("audio");
        case ApplyKey::Resolution:
            return QStringLiteral("resolution");
        case ApplyKey::Vga:
            return QStringLiteral("vga");
        case ApplyKey::Beeper:
            break;
    }
    return QStringLiteral("beeper");
}

QString ValueName(ApplyKey key, int value) {
    // A reported VGA format may be SCALER or AUTO ADJUST, which no key sets.
    const std::span<const Term> terms = key == ApplyKey::Vga ? protocol::kVgaFormats : TermsOf(key);
    return QString::fromStdString(protocol::SlugOf(terms, value));
}

// True while no key holds a value.
bool DesiredState::Empty() const {
    for (const auto& v : values)
        if (v) return false;
    return true;
}

// Options may come before, between or after the words. A word is split at its first '=', so
// "vga=a=b" gives key vga and value "a=b". A word starting with '-' that is not an option is
// refused, and --file may be given only once.
bool ParseApply(const QStringList& args, ApplyRequest& request, QString& error) {
    QString file;
    bool words = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--check")) {
            request.check = true;
        } else if (a == QLatin1String("--diff")) {
            request.diff = true;
        } else if (a == QLatin1String("--file")) {
            if (i + 1 >= args.size() || !file.isEmpty()) {
                error = QStringLiteral("--file takes one FILE");
                return false;
            }
            file = args[++i];
        } else if (a.startsWith(QLatin1Char('-'))) {
            error = QStringLiteral("apply: unknown option ") + a;
            return false;
        } else {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            if (eq < 0) {
                error = QStringLiteral("apply takes KEY=VALUE, not ") + a;
                return false;
            }
            if (!SetKey(request.desired, a.left(eq), a.mid(eq + 1), error)) return false;
            words = true;
        }
    }
    // Checked after the loop, so the order on the command line does not matter.
    if (words && !file.isEmpty()) {
        error = QStringLiteral("apply takes KEY=VALUE words or --file, not both");
        return false;
    }
    if (!file.isEmpty() && !ReadDesiredFile(file, request.desired, error)) return false;
    if (request.desired.Empty()) {
        error = QStringLiteral("apply needs at least one KEY=VALUE (keys: %1)").arg(KeyList());
        return false;
    }
    // Only an asked input can be checked here. For example, input=hdmi1 with a resolution returns
    // the scaler rule's message.
    if (const auto input = request.desired[ApplyKey::Input]) {
        error = Refusal(request.desired, *input, true);
        if (!error.isEmpty()) return false;
    }
    return true;
}

// Invalid JSON reports the parser's own message, and valid JSON that is not an object reports "not
// a JSON object". Only strings are taken as values, except that beeper also takes true or false.
// The first bad key ends the parse, and keys set before it stay in desired.
bool ParseDesiredJson(const QByteArray& json, DesiredState& desired, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                             : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString value;
        if (it.value().isString()) {
            value = it.value().toString();
        } else if (it.value().isBool() && it.key() == KeyName(ApplyKey::Beeper)) {
            value = it.value().toBool() ? QStringLiteral("on") : QStringLiteral("off");
        } else {
            error = it.key() + QStringLiteral(": the value must be a string");
            return false;
        }
        if (!SetKey(desired, it.key(), value, error)) return false;
    }
    return true;
}

// An unknown field gives nullopt. The beeper bool becomes 1 or 0 to match kBeeperTerms.
std::optional<int> ValueOf(const SwitcherState& state, ApplyKey key) {
    switch (key) {
        case ApplyKey::Input:
            return state.input;
        case ApplyKey::Audio:
            return state.audio;
        case ApplyKey::Resolution:
            return state.resolution;
        case ApplyKey::Vga:
            return state.vgaFormat;
        case ApplyKey::Beeper:
            break;
    }
    if (!state.beeper) return std::nullopt;
    return *state.beeper ? 1 : 0;
}

// Returns the message of the first rule that fails, checking audio, then resolution, then vga; an
// empty string means nothing is refused. inputAsked only changes the wording, as in "vga cannot
// apply to input=hdmi1: …".
QString Refusal(const DesiredState& desired, int input, bool inputAsked) {
    struct Rule {
        ApplyKey key;
        bool (*applies)(int);
        const char* why;
    };
    static constexpr Rule kRules[] = {
        {ApplyKey::Audio, protocol::HasAudioSource,
         "only hdmi1 to hdmi4 and dvi have an audio source"},
        {ApplyKey::Resolution, protocol::PassesScaler,
         "hdmi1 and hdmi2 bypass the scaler, so no output resolution applies"},
        {ApplyKey::Vga, protocol::IsVgaInput, "only vga1 and vga2 have a VGA format"},
    };
    const QString inputName = ValueName(ApplyKey::Input, input);
    for (const Rule& rule : kRules) {
        if (!desired[rule.key] || rule.applies(input)) continue;
        const QString where = inputAsked ? QStringLiteral("input=") + inputName
                                         : QStringLiteral("the input in use, ") + inputName;
        return QStringLiteral("%1 cannot apply to %2: %3")
            .arg(KeyName(rule.key), where, QString::fromLatin1(rule.why));
    }
    return {};
}

// Walks the keys in kApplyKeys order and acts on the first one whose reported value differs. The
// default ApplyAction is returned once every asked key matches.
ApplyAction NextAction(const DesiredState& desired, const SwitcherState& state, bool reread,
                       unsigned sent) {
    for (ApplyKey key : kApplyKeys) {
        const std::optional<int> want = desired[key];
        const std::optional<int> now = ValueOf(state, key);
        // want is set here, so an unknown now counts as different.
        if (!want || now == want) continue;
        const unsigned bit = 1u << unsigned(key);
        // Key k uses bit 1 << k of sent. A key already sent that still differs was not kept by the
        // switcher, so it is reported rather than sent again.
        if ((sent & bit) != 0) return {ApplyAction::Kind::NotKept, key, *want};
        // An unknown value is read once first; after the reread it is sent anyway.
        if (!now && !reread) return {ApplyAction::Kind::Read, key, *want};
        return {ApplyAction::Kind::Send, key, *want};
    }
    return {};
}

// Gives one entry for each asked key. Without an after state, the after value is the desired one.
std::vector<KeyChange> Changes(const DesiredState& desired, const SwitcherState& before,
                               const SwitcherState* after) {
    std::vector<KeyChange> changes;
    for (ApplyKey key : kApplyKeys) {
        if (!desired[key]) continue;
        changes.push_back({key, ValueOf(before, key), after ? ValueOf(*after, key) : desired[key]});
    }
    return changes;
}

}  // namespace corvane::cli
