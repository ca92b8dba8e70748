// The program's icon, built into the program: the PNG images of the window
// icon, one per size, smallest first. The same images (and the scalable
// drawing they are made from) are installed for the desktop's menus.
#pragma once
#include <span>
#include <string_view>

namespace tillane::shell {

struct IconImage {
  int size;  // pixels square
  std::string_view png;
};

std::span<const IconImage> window_icon_images();

}  // namespace tillane::shell
