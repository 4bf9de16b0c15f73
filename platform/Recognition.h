// Text recognition: lines of text found in a picture, each with its best reading, its confidence
// and its box, and the box of any run of its characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/PlatformError.h"

namespace platform {

// A box as fractions of the picture's width and height, origin at the picture's bottom-left
// corner, y growing upward: the platform's own convention, which the program converts once.
struct TextBox {
  double x = 0, y = 0, width = 0, height = 0;
  double maxY() const { return y + height; }
  friend bool operator==(const TextBox&, const TextBox&) = default;
};

struct RecognitionRequest {
  // The platform's language names in order of preference ("ko-KR", "en-US"); nothing: the
  // recogniser's default.
  std::optional<std::vector<std::string>> languages;
  bool languageCorrection = true;
  // Lines lower than this fraction of the picture's height are not reported.
  float minimumTextHeight = 0;
};

// One recognised line, read by its best candidate.
struct Observation {
  // A character of `text` that was seen: its bytes [begin, end) and where it lies. White space
  // has no box and so no entry.
  struct Character {
    size_t begin = 0, end = 0;
    TextBox box;
  };

  std::string text;  // UTF-8
  float confidence = 0;  // 0 to 1
  TextBox box;
  std::vector<Character> characters;  // in text order

  // The box around the characters seen in the byte range [begin, end) of `text`; nothing when
  // the range is empty or beyond the text, or covers no seen character (only spaces).
  std::optional<TextBox> boxOf(size_t begin, size_t end) const;
};

class Recognizer {
 public:
  using Result = std::variant<std::vector<Observation>, PlatformError>;

  virtual ~Recognizer() = default;
  // The languages a request may name, in the platform's names; nothing when the question fails.
  virtual std::optional<std::vector<std::string>> supportedLanguages() = 0;
  // The lines of `picture` (transparency counts as white) as the request asks, or the error that
  // stopped recognition. Runs on the calling thread; any thread may call.
  virtual Result recognize(const Bitmap& picture, const RecognitionRequest& request) = 0;
};

}  // namespace platform
