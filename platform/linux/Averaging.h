// Strong reductions done before Cairo draws a picture. Cairo's good filter averages a reduction by
// more than a third through a general convolution that costs ten times a separable pass of plain
// code: 45 ms for a scale-2 window's shot where the same average done here takes a few.
#pragma once

#include <optional>

#include "platform/Bitmap.h"

namespace platform::native {

// What an averaged picture is put on: nothing (it stays premultiplied, with its alpha), or opaque
// white.
enum class Beneath { kNothing, kWhite };

// `picture` reduced along each axis on which drawing it at drawnWidth × drawnHeight device pixels
// would reduce it by a third or more: such a side becomes the drawn size rounded up, each of its
// pixels the average of the pixels it covers, in proportion to how much of each. The other sides
// stay, and Cairo draws the result for the rest of the way. Nothing when no axis is reduced that
// much (the picture is drawn as it is), or when `picture` is empty or a drawn size is no positive
// number.
std::optional<Bitmap> averagedForDrawing(const Bitmap& picture, double drawnWidth, double drawnHeight,
                                         Beneath beneath = Beneath::kNothing);

}  // namespace platform::native
