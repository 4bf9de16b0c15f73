// Text recognition with Tesseract 5 and its LSTM models: one engine per thread and configuration,
// kept for the thread's life, since loading the Korean and English models costs far more than a
// window's recognition.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Recognition.h"

namespace platform::native {

// The platform's names of the languages recognised here, with the trained data that reads them.
struct Language {
  std::string_view platform, tesseract;
};
inline constexpr Language kLanguages[] = {{"ko-KR", "kor"}, {"en-US", "eng"}};

// Tesseract's "+"-joined language list for the request's languages: each one named in kLanguages
// whose data is `installed`, in the request's order; "eng", the platform's own default, when the
// request names none or none of them is there.
std::string tesseractLanguages(const std::optional<std::vector<std::string>>& requested,
                               const std::vector<std::string>& installed);

class TesseractRecognizer final : public Recognizer {
 public:
  std::optional<std::vector<std::string>> supportedLanguages() override;
  Result recognize(const Bitmap& picture, const RecognitionRequest& request) override;
  // The engine's own text of each line of `picture`, recognised as recognize() recognises it, with
  // the line's box and no characters: what recognize()'s lines are measured against.
  Result engineLines(const Bitmap& picture, const RecognitionRequest& request);

 private:
  // The trained data found next to the default model, in Tesseract's names; nothing when not even
  // the default model loads. Asked once.
  const std::optional<std::vector<std::string>>& installed();

  std::once_flag probed_;
  std::optional<std::vector<std::string>> installed_;
};

}  // namespace platform::native
