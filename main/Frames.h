// Pictures of display frames and picture files: the change detector of the frame stream, the
// short labels text recognition reads out of a frame or a file, frames cut out and marked with
// what the user did, and contact sheets of picture files. Nothing here keeps state; everything may
// run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/Shot.h"
#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Drawing.h"
#include "platform/Json.h"
#include "platform/Recognition.h"

namespace tavrin::Frames {

// Picture files hold at most this many pixels; a larger one, or one that claims to be, is not
// read, so a small hostile file cannot make the program decode gigabytes.
inline constexpr uint64_t MAX_PIXELS = 40'000'000;
// A contact sheet's bounds, refused with "bad_request" before any pixel is decoded. Its longer
// side stays near Shot::MAX_SIDE, so 256 cells (16 by 16) leave each picture a tile of about 88
// pixels, the least that still shows a window; and a picture is never drawn larger than its tile,
// so 256 pictures the size of a whole sheet are more pixels than any sheet can show.
inline constexpr size_t MAX_BOARD_CELLS = 256;
inline constexpr uint64_t MAX_BOARD_PIXELS = MAX_BOARD_CELLS * uint64_t(Shot::MAX_SIDE) * Shot::MAX_SIDE;
// Labels in the reply of "labels".
inline constexpr size_t MAX_LABELS = 200;
// The change detector's thumbnails are this wide.
inline constexpr int THUMB_WIDTH = 160;

inline constexpr platform::Colour RED{0.9, 0.21, 0.17, 1};
inline constexpr platform::Colour BLUE{0.14, 0.46, 0.86, 1};

// One captured frame of a display: its pixels (the display's top-left at pixel 0, 0), when it was
// taken, the display's frame in global points and its pixels per point.
struct Frame {
  std::shared_ptr<const platform::Bitmap> buffer;
  double at = 0;
  platform::ax::Rect screen;
  double scale = 1;
};

// A reduced copy of a frame: w × h pixels of red, green, blue and an unused byte, rows from the
// top.
struct Thumb {
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
};

// A word group of one recognised line and its rectangle, in the caller's space.
struct Cluster {
  std::string text;
  platform::ax::Rect rect;
};

// A label of a picture file: its text and its box as fractions of the picture, origin top-left.
struct Label {
  std::string text;
  platform::ax::Rect box;
};

// The frame's picture, shared, not copied; null when it has none.
std::shared_ptr<const platform::Bitmap> image(const Frame& frame);

// `buffer` reduced to `width` × max(1, round(h × width / w)) by averaging; nothing for an empty
// picture or a width below 1.
std::optional<Thumb> thumb(const platform::Bitmap& buffer, int width = THUMB_WIDTH);

// The bounding box of the changed pixels of each 8 × 8 cell with a change (a channel moved by 13
// or more), in thumbnail pixels; in no particular order. Thumbnails of different sizes: none.
std::vector<platform::ax::Rect> diff(const Thumb& old, const Thumb& now);

// A recognition request for short labels: accurate, no language correction, Korean then English
// where the recogniser reads them, else its own default languages.
platform::RecognitionRequest request();

// A screen rectangle in pixels of the frame, widened to whole pixels.
platform::ax::Rect pixels(const platform::ax::Rect& rect, const Frame& frame);

// Turns a box of the recognised picture (fractions, bottom-left origin) into the caller's space.
using Conversion = std::function<platform::ax::Rect(const platform::TextBox&)>;

// The word groups of one recognised line: words farther apart than max(12, 1.2 × the line's
// height) part groups. A line with at most one word that can be boxed is one group with `line`.
std::vector<Cluster> clusters(const platform::Observation& observation, const Conversion& convert,
                              const platform::ax::Rect& line);

// The nearest word group within 24 points of a screen point, at most 40 characters; nothing when
// none is near or the picture cannot be read.
std::optional<std::string> textNear(const platform::Bitmap& picture, const Frame& frame, platform::ax::Point point);

// Up to 8 lines of text inside a screen rectangle, top to bottom, each at most 80 characters.
std::vector<std::string> textIn(const platform::Bitmap& picture, const Frame& frame, const platform::ax::Rect& rect);

// Every word group of the picture file at `path` in reading order; nothing when the file cannot be
// read (missing, damaged, not PNG or JPEG, more than MAX_PIXELS) or recognition fails.
std::optional<std::vector<Label>> labels(const std::string& path);

// One annotation of a marked picture, in screen points.
struct Mark {
  enum class Kind { kClick, kPath, kScroll, kBox, kCaption };
  Kind kind = Kind::kClick;
  platform::ax::Point point;              // click, scroll, caption
  std::optional<int64_t> number;          // click
  std::vector<platform::ax::Point> path;  // path
  std::string text;                       // scroll: the direction; caption: the text
  platform::ax::Rect rect;                // box
};

struct Rendered {
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
};

// The part `crop` (screen points) of a frame's picture, reduced to at most `width` pixels wide,
// with `marks` drawn over it, as JPEG; nothing when the crop misses the display or is smaller than
// 4 × 4 points, or when drawing or encoding fails.
std::optional<Rendered> render(const platform::Bitmap& image, const Frame& frame, const platform::ax::Rect& crop,
                               double width, const std::vector<Mark>& marks);

// Paints `marks` at the places `map` gives for screen points, sized by k (at least 0.6).
void draw(platform::Painting& painting, const std::vector<Mark>& marks,
          const std::function<platform::ax::Point(platform::ax::Point)>& map, double k);

// A red capsule with `text` in white bold: centred on `point`, or with its top-left corner there
// when `wide`.
void badge(platform::Painting& painting, std::string_view text, platform::ax::Point point, double unit, bool wide);

// A filled red arrow head at `to`, pointing away from `from`.
void arrowHead(platform::Painting& painting, platform::ax::Point from, platform::ax::Point to, double unit);

// One picture of a contact sheet: its file, its badge and its caption.
struct Cell {
  std::string path, n, label;
};

// The grid of a contact sheet for pictures of the given pixel sizes.
struct Sheet {
  int columns = 1, rows = 1;
  double tile = 300;  // picture width
  double area = 0;    // picture-area height
  int width = 0, height = 0;
};
Sheet sheet(const std::vector<platform::ax::Size>& pictures, int cols);

// The contact sheet of the cells' pictures, `cols` (at least 1) to a row, as JPEG; cells whose
// picture cannot be read are left out; nothing when none can be, or drawing fails. Throws Fail
// "bad_request" beyond MAX_BOARD_CELLS cells or MAX_BOARD_PIXELS pixels of readable pictures.
// Holds one decoded picture at a time besides the sheet.
std::optional<std::vector<uint8_t>> board(const std::vector<Cell>& cells, int cols);

// The op "board": {"jpeg"}. Throws Fail "bad_request" without cells or beyond the bounds, "failed"
// when no sheet comes.
platform::Json boardOp(const platform::Json& request);

// The op "labels": {"labels": [{"text", "box"}]}. Throws Fail "bad_request" without a path,
// "failed" when the picture cannot be read.
platform::Json labelsOp(const platform::Json& request);

// The columns of "board" from the request's "cols": its integer part, at least 1; 4 when absent
// or not a number, the largest int for values beyond it.
int columns(const platform::Json& request);

}  // namespace tavrin::Frames
