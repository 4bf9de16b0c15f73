#include "platform/linux/TesseractRecognizer.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <map>
#include <memory>

namespace platform::native {

namespace {

constexpr std::string_view kDomain = "org.tesseract-ocr";
constexpr std::string_view kDefaultLanguage = "eng";

// Screens hold scattered labels, not pages of prose: sparse text finds each of them.
constexpr tesseract::PageSegMode kSegmentation = tesseract::PSM_SPARSE_TEXT;

struct EngineEnd {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineEnd>;

// Engines of this thread by languages and correction. The models take tens of megabytes and most
// of a second to load, and an engine is no use to two threads at once.
thread_local std::map<std::string, Engine> engines;

tesseract::TessBaseAPI* engine(const std::string& languages, bool correction) {
  const std::string key = languages + (correction ? "" : "/plain");
  if (auto it = engines.find(key); it != engines.end()) return it->second.get();
  Engine api(new tesseract::TessBaseAPI);
  // Without correction the dictionaries stay unloaded: the words are read as they look.
  std::vector<std::string> names, values;
  if (!correction) {
    names = {"load_system_dawg", "load_freq_dawg"};
    values = {"0", "0"};
  }
  if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
    return nullptr;
  api->SetPageSegMode(kSegmentation);
  // The library's own diagnostics would land on standard error, which is the host's.
  api->SetVariable("debug_file", "/dev/null");
  return engines.emplace(key, std::move(api)).first->second.get();
}

// Tesseract's models run loops of several OpenMP threads each. Here one engine keeps to one thread,
// so that recognitions on several threads share the cores instead of crowding them. The runtime
// reads OMP_THREAD_LIMIT once as it loads, before this process could set it; turning parallel
// regions off for the calling thread has the same effect. Found at run time: a Tesseract built
// without OpenMP brings no runtime, and then there is nothing to turn off.
void keepToOneThread() {
  using SetMaxActiveLevels = void (*)(int);
  static const auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set) set(0);
}

// Grey levels of the picture over white: what recognition reads, with transparency as paper.
std::vector<uint8_t> grey(const Bitmap& picture) {
  std::vector<uint8_t> out(size_t(picture.width) * size_t(picture.height));
  const uint8_t* p = picture.pixels.data();
  for (size_t i = 0; i < out.size(); ++i, p += 4) {
    const unsigned paper = 255u - p[3];
    const unsigned b = p[0] + paper, g = p[1] + paper, r = p[2] + paper;
    out[i] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
  }
  return out;
}

TextBox fractions(int left, int top, int right, int bottom, const Bitmap& picture) {
  const double w = picture.width, h = picture.height;
  return TextBox{left / w, 1 - bottom / h, (right - left) / w, (bottom - top) / h};
}

PlatformError failure(int64_t code, std::string description) {
  return PlatformError{std::string(kDomain), code, std::move(description)};
}

// Leaves out empty lines and those lower than `minimumHeight` of the picture.
void dropLow(std::vector<Observation>& lines, float minimumHeight) {
  std::erase_if(lines, [&](const Observation& o) { return o.text.empty() || o.box.height < minimumHeight; });
}

// Lines of the recognised page, each seen character with its box, the words joined as the engine's
// own line text joins them: with the blanks it recorded before each word where the model keeps
// them (Korean's does, since it splits Hangul into many words with nothing between them), else
// with one space.
std::vector<Observation> lines(tesseract::TessBaseAPI& api, const Bitmap& picture, float minimumHeight) {
  std::vector<Observation> out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  bool recordedBlanks = false;
  api.GetBoolVariable("preserve_interword_spaces", &recordedBlanks);
  using tesseract::RIL_SYMBOL;
  using tesseract::RIL_TEXTLINE;
  using tesseract::RIL_WORD;
  Observation* line = nullptr;
  int l = 0, t = 0, r = 0, b = 0;
  do {
    if (it->Empty(RIL_SYMBOL)) continue;
    if (it->IsAtBeginningOf(RIL_TEXTLINE) || !line) {
      line = &out.emplace_back();
      it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b);
      line->box = fractions(l, t, r, b, picture);
      line->confidence = std::clamp(it->Confidence(RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
    } else if (it->IsAtBeginningOf(RIL_WORD)) {
      line->text.append(recordedBlanks ? size_t(std::max(it->BlanksBeforeWord(), 0)) : 1, ' ');
    }
    std::unique_ptr<char[]> symbol(it->GetUTF8Text(RIL_SYMBOL));
    if (!symbol) continue;
    const size_t begin = line->text.size();
    line->text += symbol.get();
    if (it->BoundingBox(RIL_SYMBOL, &l, &t, &r, &b))
      line->characters.push_back({begin, line->text.size(), fractions(l, t, r, b, picture)});
  } while (it->Next(RIL_SYMBOL));
  dropLow(out, minimumHeight);
  return out;
}

// The engine's own text of each line, with the line's box and no characters.
std::vector<Observation> ownLines(tesseract::TessBaseAPI& api, const Bitmap& picture, float minimumHeight) {
  std::vector<Observation> out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  do {
    if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (!text) continue;
    Observation& line = out.emplace_back();
    line.text = text.get();
    // Each line ends in a line feed, the last of a paragraph in another.
    while (line.text.ends_with('\n')) line.text.pop_back();
    int l = 0, t = 0, r = 0, b = 0;
    it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
    line.box = fractions(l, t, r, b, picture);
    line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
  } while (it->Next(tesseract::RIL_TEXTLINE));
  dropLow(out, minimumHeight);
  return out;
}

using Reading = std::vector<Observation> (*)(tesseract::TessBaseAPI&, const Bitmap&, float);

// Recognises `picture` as `request` asks with the `installed` trained data, and reads its lines
// with `read`.
Recognizer::Result recogniseAndRead(const Bitmap& picture, const RecognitionRequest& request,
                                    const std::vector<std::string>& installed, Reading read) {
  if (picture.empty()) return failure(1, "the picture has no pixels");
  const std::string languages = tesseractLanguages(request.languages, installed);
  tesseract::TessBaseAPI* api = engine(languages, request.languageCorrection);
  if (!api) return failure(2, "the trained data for " + languages + " does not load");
  keepToOneThread();
  const std::vector<uint8_t> levels = grey(picture);
  api->SetImage(levels.data(), picture.width, picture.height, 1, picture.width);
  // Screens are drawn at about twice the platform's 72 points an inch.
  api->SetSourceResolution(144);
  if (api->Recognize(nullptr) != 0) {
    api->Clear();
    return failure(3, "recognition did not finish");
  }
  std::vector<Observation> out = read(*api, picture, request.minimumTextHeight);
  api->Clear();
  return out;
}

}  // namespace

std::string tesseractLanguages(const std::optional<std::vector<std::string>>& requested,
                               const std::vector<std::string>& installed) {
  std::vector<std::string_view> codes;
  for (const std::string& name : requested.value_or(std::vector<std::string>{})) {
    for (const Language& l : kLanguages) {
      const bool there = std::find(installed.begin(), installed.end(), l.tesseract) != installed.end();
      // A language named twice is loaded once.
      if (l.platform == name && there && std::find(codes.begin(), codes.end(), l.tesseract) == codes.end())
        codes.push_back(l.tesseract);
    }
  }
  if (codes.empty()) return std::string(kDefaultLanguage);
  std::string out(codes[0]);
  for (size_t i = 1; i < codes.size(); ++i) out.append("+").append(codes[i]);
  return out;
}

const std::optional<std::vector<std::string>>& TesseractRecognizer::installed() {
  std::call_once(probed_, [this] {
    tesseract::TessBaseAPI* api = engine(std::string(kDefaultLanguage), true);
    if (!api) return;
    std::vector<std::string> found;
    api->GetAvailableLanguagesAsVector(&found);
    installed_ = std::move(found);
  });
  return installed_;
}

std::optional<std::vector<std::string>> TesseractRecognizer::supportedLanguages() {
  const auto& data = installed();
  if (!data) return std::nullopt;
  std::vector<std::string> out;
  for (const Language& l : kLanguages) {
    if (std::find(data->begin(), data->end(), l.tesseract) != data->end()) out.emplace_back(l.platform);
  }
  return out;
}

Recognizer::Result TesseractRecognizer::recognize(const Bitmap& picture, const RecognitionRequest& request) {
  return recogniseAndRead(picture, request, installed().value_or(std::vector<std::string>{}), lines);
}

Recognizer::Result TesseractRecognizer::engineLines(const Bitmap& picture,
                                                    const RecognitionRequest& request) {
  return recogniseAndRead(picture, request, installed().value_or(std::vector<std::string>{}), ownLines);
}

}  // namespace platform::native
