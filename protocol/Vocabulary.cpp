/*
 * Translates between the device's numbers and the program's names and slugs. It converts VGA
 * formats to and from the codes a set command carries. It cuts the input list down to the inputs
 * that EDID presets and EDID copies may target, and it names device types. It also finds terms by
 * number or by case-insensitive slug. NameOf and SlugOf build on ByNumber and fall back to the
 * number in decimal.
 */
#include "protocol/Vocabulary.h"

#include <algorithm>
#include <cctype>

namespace corvane::protocol {

std::uint8_t VgaSetCode(int format) {
    return format == kVgaRgbhv ? 0x02 : 0x05;
}

// Only 0x02 and 0x05 are translated, to 1 and 2. Any other code comes back as its own value, so 3
// returns 3 and 0 returns 0.
int VgaFormatOfSetCode(std::uint8_t code) {
    if (code == 0x02) return kVgaRgbhv;
    if (code == 0x05) return kVgaYpbpr;
    return code;
}

std::span<const Term> EdidInputs() {
    // first() takes the leading entries of kInputs, HDMI 1 to DVI here and HDMI 1 and 2 for the
    // copy list, so both lists depend on kInputs keeping that order.
    return std::span(kInputs).first(kEdidInputCount);
}

std::span<const Term> EdidCopyInputs() {
    return std::span(kInputs).first(kEdidCopyInputCount);
}

// The byte is not range-checked: 0, 3 and 255 all give the default name.
std::string_view DeviceTypeName(std::uint8_t type) {
    switch (type) {
        case 1:
            return "Corvane";
        case 2:
            return "Pellaro";
        default:
            return "Ostrevin";
    }
}

const Term* ByNumber(std::span<const Term> list, int number) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [number](const Term& t) { return t.number == number; });
    return it == list.end() ? nullptr : &*it;
}

// Only the typed text is lowered; slugs are compared as stored, which works because every slug in
// the lists is lower case. The size test comes first, so "hdmi" does not match "hdmi1", while
// "HDMI1" does.
const Term* BySlug(std::span<const Term> list, std::string_view text) {
    const auto same = [text](std::string_view slug) {
        return slug.size() == text.size() &&
               std::equal(slug.begin(), slug.end(), text.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Term& t) { return same(t.slug); });
    return it == list.end() ? nullptr : &*it;
}

// A number the list lacks still gives text, for example NameOf(kInputs, 9) gives "9".
std::string NameOf(std::span<const Term> list, int number) {
    const Term* t = ByNumber(list, number);
    return t ? std::string(t->name) : std::to_string(number);
}

std::string SlugOf(std::span<const Term> list, int number) {
    const Term* t = ByNumber(list, number);
    return t ? std::string(t->slug) : std::to_string(number);
}

}  // namespace corvane::protocol
