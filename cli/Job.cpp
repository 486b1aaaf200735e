/*
 * Turns a command word and its arguments into a Job, mapping each argument to a device number or
 * position through the protocol vocabulary's term tables. Single-value commands match an exact
 * slug with BySlug. EDID presets, inputs and outputs go through Pick, which also takes a preset's
 * or port's name, its slug without dashes, or its number from 1. apply's words are left to
 * ParseApply. EdidUsageText builds its listing from the same tables that ParseJob reads. On
 * failure the error is filled and false returned, though job.command, and for apply job.kind, are
 * already set.
 */
#include "cli/Job.h"

#include "protocol/Vocabulary.h"

namespace corvane::cli {
namespace {

using protocol::Term;

// A string_view need not end in a null, so its length is passed explicitly.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList Slugs(std::span<const Term> terms) {
    QStringList slugs;
    for (const Term& t : terms)
        slugs << Text(t.slug);
    return slugs;
}

// A list item as typed on a command line: lower case, blanks, commas and slashes as dashes.
QString Slug(const QString& item) {
    // For example, "Mode 2/B, Wide" becomes "mode-2-b--wide", because the comma and the blank each
    // turn into a dash.
    QString s = item.toLower();
    s.replace(QLatin1Char(','), QLatin1Char('-'));
    s.replace(QLatin1Char(' '), QLatin1Char('-'));
    s.replace(QLatin1Char('/'), QLatin1Char('-'));
    return s;
}

// The position of text in names, by its slug, its own words, its slug without dashes or its
// number from 1; -1 if none.
int Pick(const QStringList& names, const QString& text) {
    // The first name that matches in any of the three ways wins. For example, "HDMI 1" has the
    // slug "hdmi-1" and the compact form "hdmi1", so "hdmi1" and "HDMI1" both find it.
    for (int i = 0; i < names.size(); ++i) {
        if (Slug(names[i]) == text.toLower() || names[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
        QString compact = Slug(names[i]);
        compact.remove(QLatin1Char('-'));
        if (compact == text.toLower()) return i;
    }
    // A number is tried only when no name matches: with three names, "3" gives 2, while "0" and
    // "4" give -1.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 1 && n <= names.size() ? n - 1 : -1;
}

QStringList Names(std::span<const Term> terms) {
    QStringList names;
    for (const Term& t : terms)
        names << Text(t.name);
    return names;
}

QStringList PresetNames() {
    QStringList names;
    for (const protocol::EdidPreset& p : protocol::kEdidPresets)
        names << Text(p.name);
    return names;
}

}  // namespace

QString EdidUsageText() {
    QString t = QStringLiteral(
        "Usage: corvane-cli [--port DEVICE]... [--host ADDRESS] edid ACTION ARGS\n\n"
        "Actions, as on the EDID page:\n"
        "  edid preset PRESET INPUT   Set EDID Mode PRESET to INPUT\n"
        "  edid copy OUTPUT INPUT     Copy EDID From OUTPUT to INPUT\n\n"
        "PRESET (name or number):\n");
    const QStringList presets = PresetNames();
    // PresetNames follows the order of kEdidPresets, so i indexes the preset whose input count
    // decides the note.
    for (int i = 0; i < presets.size(); ++i) {
        const bool anyInput =
            protocol::kEdidPresets[static_cast<std::size_t>(i)].inputs == protocol::kEdidInputCount;
        // The number is right-aligned in two columns, and the slug and name are each left-aligned
        // in 24.
        t += QStringLiteral("  %1  %2  %3%4\n")
                 .arg(i + 1, 2)
                 .arg(Slug(presets[i]), -24)
                 .arg(presets[i], -24)
                 .arg(anyInput ? QStringLiteral("(any input)")
                               : QStringLiteral("(hdmi1, hdmi2 only)"));
    }
    t += QStringLiteral("INPUT of a preset: ") + Slugs(protocol::EdidInputs()).join(' ') + '\n';
    t += QStringLiteral("OUTPUT: ") + Slugs(protocol::kOutputs).join(' ') + '\n';
    t += QStringLiteral("INPUT of a copy: ") + Slugs(protocol::EdidCopyInputs()).join(' ') + '\n';
    return t;
}

bool ParseJob(const QString& command, const QStringList& args, Job& job, QString& error) {
    using K = Job::Kind;
    job.command = command;
    // Only exactly one argument with an exact slug is accepted. job.value takes the term's device
    // number, not its position in the table.
    auto one = [&](std::span<const Term> terms, K kind) {
        const Term* t = args.size() == 1 ? protocol::BySlug(terms, args[0].toStdString()) : nullptr;
        if (!t) {
            error =
                command + QStringLiteral(" takes one of: ") + Slugs(terms).join(QLatin1Char(' '));
            return false;
        }
        job.kind = kind;
        job.value = t->number;
        return true;
    };
    auto none = [&](K kind) {
        if (!args.isEmpty()) {
            error = command + QStringLiteral(" takes no arguments");
            return false;
        }
        job.kind = kind;
        return true;
    };
    if (command == QLatin1String("info")) return none(K::Info);
    if (command == QLatin1String("switch")) return one(protocol::kInputs, K::Switch);
    if (command == QLatin1String("resolution")) return one(protocol::kResolutions, K::Resolution);
    if (command == QLatin1String("audio")) return one(protocol::kAudioSources, K::Audio);
    // The page's two buttons, RGBHV and YPbPr.
    if (command == QLatin1String("vga"))
        return one(std::span(protocol::kVgaFormats).first(2), K::Vga);
    if (command == QLatin1String("auto-adjust")) return none(K::AutoAdjust);
    if (command == QLatin1String("scaler")) return none(K::Scaler);
    if (command == QLatin1String("beep")) {
        // off is 0 and on is 1, the same numbering DesiredState uses for the beeper.
        static constexpr std::array<Term, 2> kBeeper = {{{0, "off", "off"}, {1, "on", "on"}}};
        return one(kBeeper, K::Beep);
    }
    if (command == QLatin1String("factory-reset")) {
        // The argument list must be exactly "--yes": an extra word or a missing one is refused.
        if (args != QStringList{QStringLiteral("--yes")}) {
            error = QStringLiteral(
                "factory-reset resets the device to factory settings: confirm with --yes");
            return false;
        }
        job.kind = K::FactoryReset;
        return true;
    }
    if (command == QLatin1String("firmware")) {
        QStringList files = args;
        // Every "--check" is removed, wherever it stands, and exactly one word must remain; for
        // example, "--check a.fw" gives checkFileOnly true and the path a.fw.
        job.checkFileOnly = files.removeAll(QStringLiteral("--check")) > 0;
        if (files.size() != 1) {
            error = QStringLiteral("firmware takes one FILE");
            return false;
        }
        job.kind = K::Firmware;
        job.imagePath = files[0];
        return true;
    }
    if (command == QLatin1String("apply")) {
        // The kind is set before ParseApply runs, so it stays set even when ParseApply fails.
        job.kind = K::Apply;
        return ParseApply(args, job.apply, error);
    }
    if (command == QLatin1String("edid")) {
        // value(0) yields an empty string when no arguments are given, which then falls through to
        // the usage error.
        const QString action = args.value(0);
        if (action == QLatin1String("preset") && args.size() == 3) {
            const int preset = Pick(PresetNames(), args[1]);
            const int input = Pick(Names(protocol::EdidInputs()), args[2]);
            // preset is tested for -1 before it indexes kEdidPresets. A preset limited to N inputs
            // accepts only the first N positions, so for a limit of 2 an input at position 2 is
            // refused.
            if (preset < 0 || input < 0 ||
                input >= protocol::kEdidPresets[static_cast<std::size_t>(preset)].inputs) {
                error = QStringLiteral("no such preset or input for it; see edid --help");
                return false;
            }
            job.kind = K::EdidPreset;
            job.edid.preset = preset;
            job.edid.target = input;
            return true;
        }
        if (action == QLatin1String("copy") && args.size() == 3) {
            const int output = Pick(Names(protocol::kOutputs), args[1]);
            const int input = Pick(Names(protocol::EdidCopyInputs()), args[2]);
            if (output < 0 || input < 0) {
                error = QStringLiteral("no such output or input; see edid --help");
                return false;
            }
            job.kind = K::EdidCopy;
            // source and copyTarget hold positions in the kOutputs and EdidCopyInputs lists, not
            // device numbers.
            job.edid.source = output;
            job.edid.copyTarget = input;
            return true;
        }
        error = QStringLiteral("edid takes: preset PRESET INPUT | copy OUTPUT INPUT");
        return false;
    }
    error = QStringLiteral("unknown command ") + command;
    return false;
}

}  // namespace corvane::cli
