#include "shell/window_icon.h"

#include <array>

// TILLANE_ICON_DIR names the folder of tillane-{size}.png (set by the build).
#define TILLANE_ICON(size)                                                        \
  __asm__(".section .rodata,\"a\"\n.balign 16\n"                                  \
          ".global tillane_icon_" #size "\ntillane_icon_" #size ":\n"             \
          ".incbin \"" TILLANE_ICON_DIR "/tillane-" #size ".png\"\n"              \
          ".global tillane_icon_" #size "_end\ntillane_icon_" #size "_end:\n"     \
          ".byte 0\n.previous\n");                                                \
  extern "C" const char tillane_icon_##size[];                                    \
  extern "C" const char tillane_icon_##size##_end[];

TILLANE_ICON(16)
TILLANE_ICON(24)
TILLANE_ICON(32)
TILLANE_ICON(48)
TILLANE_ICON(64)
TILLANE_ICON(128)
TILLANE_ICON(256)

namespace tillane::shell {

namespace {
#define TILLANE_ICON_ROW(size) \
  IconImage{size, std::string_view(tillane_icon_##size, static_cast<size_t>(tillane_icon_##size##_end - tillane_icon_##size))}
const std::array<IconImage, 7> kImages = {TILLANE_ICON_ROW(16), TILLANE_ICON_ROW(24),  TILLANE_ICON_ROW(32),
                                          TILLANE_ICON_ROW(48), TILLANE_ICON_ROW(64),  TILLANE_ICON_ROW(128),
                                          TILLANE_ICON_ROW(256)};
}  // namespace

std::span<const IconImage> window_icon_images() { return kImages; }

}  // namespace tillane::shell
