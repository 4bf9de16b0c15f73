// Pictures of the simulated desktop's windows, drawn from their accessibility trees and painted
// texts the way an application would show them, with a record of every line of text drawn.
#pragma once

#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Recognition.h"
#include "platform/sim/World.h"

namespace platform::sim {

// What a window shows, copied out of the world while its lock is held, so that drawing, which
// takes a while, needs no lock.
struct Sketch {
  enum class Kind {
    kWindow,        // the window's background, and its title when it has a title bar of its own
    kButton,        // a push button with its title
    kWindowButton,  // close, minimise, zoom, full screen
    kPopUp,         // a pop-up or menu button with its value or title
    kField,         // a text field or area with its value, its placeholder, or dots for a secret
    kCheckBox,
    kRadio,
    kRow,           // a row, highlighted when selected
    kSlider,
    kImage,
    kScrollBar,
    kText,          // static text, headings, links, cells, painted text
  };
  enum class Tone { kBody, kHeading, kSubheading, kLink, kPlaceholder, kTitle };

  struct Piece {
    Kind kind = Kind::kText;
    ax::Rect frame;  // points from the window's top-left corner
    ax::Rect clip;   // where the piece may show: the window, cut by the frames of its ancestors
    std::string text;  // lines split at line feeds
    Tone tone = Tone::kBody;
    double size = 0;     // kText: font size in points; 0: the tone's own
    bool on = false;     // checked, chosen, selected
    double level = 0;    // kSlider: 0 to 1; kWindowButton: which button, 0 to 3
    bool multiline = false;  // kField: a text area, its lines from the top
  };

  ax::Size size;  // the window's size in points
  std::vector<Piece> pieces;  // in drawing order, each over those before it
};

// The window as it shows now. Expects the world's lock held.
Sketch sketch(World& world, const World::App& app, const World::Window& window);

struct Rendering {
  Bitmap picture;
  // Each line of text drawn whole and unclipped, in drawing order: its text, and its box and its
  // characters' boxes as fractions of the picture with a bottom-left origin, confidence 1.
  std::vector<platform::Observation> lines;
  // Bytes of text handed to layout, which drawing's cost grows with.
  size_t laidOut = 0;
};

// The sketch drawn over width × height pixels, stretched to fill them.
Rendering render(const Sketch& sketch, int width, int height);

// Pixels per point of the display that holds most of `frame` (global points); the main display's
// when none does.
double scaleFor(const World& world, const ax::Rect& frame);

}  // namespace platform::sim
