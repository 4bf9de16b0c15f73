// Text recognition with Tesseract 5 and its LSTM models: one engine per thread and configuration,
// kept for the thread's life, since loading the Korean and English models costs far more than a
// window's recognition.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Recognition.h"

namespace platform::native {

// The platform's names of the languages recognised here, with the trained data that reads them and
// the script's data that, where installed, reads beside it (Hangul's reads interface Korean better
// than the language's own alone).
struct Language {
  std::string_view platform, tesseract, script;
};
inline constexpr Language kLanguages[] = {{"ko-KR", "kor", "Hangul"}, {"en-US", "eng", ""}};

// Tesseract's "+"-joined language list for the request's languages: each one named in kLanguages
// whose data is `installed`, after its script's data if that is installed too, in the request's
// order; "eng", the platform's own default, when the request names none or none of them
// is there.
std::string tesseractLanguages(const std::optional<std::vector<std::string>>& requested,
                               const std::vector<std::string>& installed);

// What one recognition may cost. The engine reads at most `pixels` pixels: a picture is enlarged
// only as far as it stays inside them, and a larger one is reduced to fit before it is read. A
// recognition that has worked `seconds` of its thread's processor time is cancelled and fails. The
// engine's time grows with the pixels it lays out and the words it reads; without these one picture
// of a large file could hold its caller for minutes and a gigabyte.
struct RecognitionLimits {
  // Every picture of the screen-text set and a window of 1260 × 840 points at 2 pixels a point,
  // enlarged as they are read (5040 × 3360 pixels), stay inside.
  int64_t pixels = 17'000'000;
  // Several times the slowest picture of the screen-text set on one core. Counted in processor
  // time, so that a busy machine does not cancel work it would finish.
  double seconds = 12;
};

// The pixels across and down of the picture the engine reads.
struct PageSize {
  int width = 0, height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

// The page the engine reads for a picture of `width` × `height` pixels whose text stands
// `textHeight` pixels high (0: not known): enlarged twice each way, or for text over 20 pixels high
// only until it stands 40 high, never below its own size; all as far as that stays within `pixels`,
// else reduced to fit them; at least one pixel each way.
PageSize readingSize(int width, int height, double textHeight, int64_t pixels);

class TesseractRecognizer final : public Recognizer {
 public:
  explicit TesseractRecognizer(RecognitionLimits limits = {}) : limits_(limits) {}
  std::optional<std::vector<std::string>> supportedLanguages() override;
  Result recognize(const Bitmap& picture, const RecognitionRequest& request) override;
  // The engine's own text of each line of `picture`, recognised as recognize() recognises it, with
  // the line's box and no characters: what recognize()'s lines are measured against.
  Result engineLines(const Bitmap& picture, const RecognitionRequest& request);

 private:
  // The trained data found next to the default model, in Tesseract's names; nothing when not even
  // the default model loads. Asked once.
  const std::optional<std::vector<std::string>>& installed();

  const RecognitionLimits limits_;
  std::once_flag probed_;
  std::optional<std::vector<std::string>> installed_;
};

}  // namespace platform::native
