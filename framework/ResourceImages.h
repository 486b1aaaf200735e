#pragma once
// The program's images (resources/images) as icons. The SVG images of the first frame come
// ready drawn at the sides in kPrerenderedSides (drawn at build time by
// tools/PrerenderImages.cpp as the toolkit's SVG engine draws them; widgets/CMakeLists.txt says
// which), so that the program starts without loading that engine or drawing them. Other images,
// other sizes and the disabled or selected look the engine draws, loaded then.

#include <QIcon>

#include <array>

namespace corvane {

// Image resource id as an icon; null when there is no such image.
QIcon ResourceImageIcon(int id);

// The sides in pixels of the squares the images are drawn for at build time: icons of 16 and 32
// at device pixel ratios 1 and 2. widgets/CMakeLists.txt passes the same list.
constexpr std::array<int, 3> kPrerenderedSides = {16, 32, 64};

}  // namespace corvane
