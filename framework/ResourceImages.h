#pragma once
// The program's images (resources/images) as icons. The SVG images come ready drawn at the
// sizes of the first frame (kPrerenderedSides, drawn at build time by tools/PrerenderImages.cpp
// as the toolkit's SVG engine draws them), so that the program starts without loading that
// engine and without drawing them; any other size, and the disabled or selected look, the
// engine draws, loaded then.

#include <QIcon>

#include <array>

namespace corvane {

// Image resource id as an icon; null when there is no such image.
QIcon ResourceImageIcon(int id);

// The sides in pixels of the squares the SVG images are drawn for at build time: icons of 16
// and 32 at device pixel ratios 1 and 2. widgets/CMakeLists.txt passes the same list.
constexpr std::array<int, 3> kPrerenderedSides = {16, 32, 64};

}  // namespace corvane
