// Drawing with Cairo and text with Pango in the CJK font, through the Canvas the desktop draws
// its windows with.
#pragma once

#include "platform/Drawing.h"

namespace platform::native {

class LinuxDrawing final : public Drawing {
 public:
  std::unique_ptr<Painting> start(int width, int height) override;
};

}  // namespace platform::native
