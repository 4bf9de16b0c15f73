#include "platform/linux/TesseractRecognizer.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

namespace platform::native {

namespace {

constexpr std::string_view kDomain = "org.tesseract-ocr";
constexpr std::string_view kDefaultLanguage = "eng";

// The picture read as one block of lines. Finding columns and scattered text first (the automatic
// and sparse modes) parts large Hangul into its strokes and reads those as lines of their own.
constexpr tesseract::PageSegMode kSegmentation = tesseract::PSM_SINGLE_BLOCK;

// Screens draw text at 11 to 14 points, a dozen pixels high on a plain display: the models read it
// far better at twice that, and no worse, on the screen-text set, when the text of a display of 2
// pixels a point is enlarged twice as well. Read less enlarged, such text lost up to seven points
// on some pictures (a menu, a dialog, a notice) and gained some on others, while the time went
// down by less than a fifth: most of it goes to reading the words, whatever their size. So text
// is enlarged twice up to kReadHeight / kUpscale pixels high, and taller text only until it stands
// kReadHeight high, if at all.
constexpr int kUpscale = 2;
constexpr double kReadHeight = 40;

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
  // The Hangul script model splits Korean into many words with no blank between: the line text
  // keeps the blanks the engine saw. Layout tests each row for letters of fixed pitch, a seventh of
  // its time on a window; the engine's faster test reads the screen-text set as well.
  std::vector<std::string> names = {"preserve_interword_spaces", "textord_fast_pitch_test"},
                           values = {"1", "1"};
  if (!correction) {
    names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
    values.insert(values.end(), {"0", "0"});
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

// Leptonica's objects, each freed by its own destroy function.
template <typename T, void (*destroy)(T**)>
struct LeptonicaEnd {
  void operator()(T* p) const { destroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, LeptonicaEnd<Pix, pixDestroy>>;

// Ink is what differs from the page, the grey level most pixels have, by more than kInk: darker on
// a light page, lighter on a dark one.
constexpr int kInk = 16;

struct Ink {
  PixPtr mask;  // one bit a pixel, set on ink
  bool lightPage = true;
};

std::optional<Ink> inkOf(Pix* grey) {
  std::unique_ptr<Numa, LeptonicaEnd<Numa, numaDestroy>> histogram(pixGetGrayHistogram(grey, 2));
  l_float32 count = 0;
  l_int32 page = 0;
  if (!histogram || numaGetMax(histogram.get(), &count, &page) != 0) return std::nullopt;
  if (page >= 128) {
    PixPtr mask(pixThresholdToBinary(grey, page - kInk));
    if (!mask) return std::nullopt;
    return Ink{std::move(mask), true};
  }
  PixPtr mask(pixThresholdToBinary(grey, page + kInk + 1));
  if (!mask || !pixInvert(mask.get(), mask.get())) return std::nullopt;
  pixSetPadBits(mask.get(), 0);
  return Ink{std::move(mask), false};
}

// The median height of the inked components more than 4 pixels high: the height of the text, in
// pixels; 0 when there are none.
double textHeight(Pix* ink) {
  std::unique_ptr<Boxa, LeptonicaEnd<Boxa, boxaDestroy>> boxes(pixConnCompBB(ink, 8));
  std::unique_ptr<Numa, LeptonicaEnd<Numa, numaDestroy>> heights(numaCreate(0));
  if (!boxes || !heights) return 0;
  for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
    if (h > 4) numaAddNumber(heights.get(), float(h));
  }
  l_float32 text = 0;
  if (numaGetMedian(heights.get(), &text) != 0 || text <= 0) return 0;
  return text;
}

// Whitens the straight sides of the frames drawn on a light page: text fields, buttons, panels. Read
// as one block, their borders are taken for letters ("|", "ㅣ") and shift the lines read beside
// them. A frame is a component of ink wider than kFrameWidth text heights and hollow (under
// kFrameFill of its box inked); only its straight runs, at least two text heights across or one and
// a half down, are whitened, so a letter drawn touching a frame keeps its strokes. Pages that are
// dark are left as they are. `ink` and `text` are the page's ink and the height of its text.
constexpr double kFrameWidth = 6, kFrameFill = 0.3;

void whitenFrames(Pix* grey, const Ink& ink, double text) {
  if (!ink.lightPage || text <= 0) return;
  const PixPtr wide(pixSelectBySize(ink.mask.get(), int(kFrameWidth * text), 0, 8, L_SELECT_WIDTH,
                                    L_SELECT_IF_GT, nullptr));
  const PixPtr frames(
      wide ? pixSelectByAreaFraction(wide.get(), float(kFrameFill), 8, L_SELECT_IF_LT, nullptr) : nullptr);
  if (!frames) return;
  const PixPtr across(pixOpenBrick(nullptr, frames.get(), int(2 * text), 1));
  const PixPtr down(pixOpenBrick(nullptr, frames.get(), 1, int(1.5 * text)));
  if (!across || !down) return;
  const PixPtr sides(pixOr(nullptr, across.get(), down.get()));
  // Grown by two pixels each way to take the sides' smoothed edges too.
  const PixPtr mask(sides ? pixDilateBrick(nullptr, sides.get(), 5, 5) : nullptr);
  if (mask) pixSetMasked(grey, mask.get(), 255);
}

// Grey levels of the picture over white, transparency as paper. None when they do not fit in
// memory.
PixPtr greyLevels(const Bitmap& picture) {
  PixPtr levels(pixCreate(picture.width, picture.height, 8));
  if (!levels) return nullptr;
  const uint8_t* p = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    l_uint32* row = pixGetData(levels.get()) + ptrdiff_t(y) * pixGetWpl(levels.get());
    for (int x = 0; x < picture.width; ++x, p += 4) {
      const unsigned paper = 255u - p[3];
      const unsigned b = p[0] + paper, g = p[1] + paper, r = p[2] + paper;
      SET_DATA_BYTE(row, x, (r * 77 + g * 150 + b * 29 + 128) >> 8);
    }
  }
  return levels;
}

// `levels` at `size`, frames whitened: what recognition reads. Enlarged by linear interpolation;
// reduced by averaging the pixels each one covers, so that thin strokes fade instead of vanishing.
// The frames are found at the smaller of the two sizes, since that work grows with the pixels, and
// an enlarged page's ink and text height need not be measured again; `ink` and `text` are those of
// `levels`. None when the picture does not fit in memory.
PixPtr page(PixPtr levels, const std::optional<Ink>& ink, double text, PageSize size) {
  const int width = pixGetWidth(levels.get()), height = pixGetHeight(levels.get());
  if (size.width >= width && size.height >= height) {
    if (ink) whitenFrames(levels.get(), *ink, text);
    if (size.width == width && size.height == height) return levels;
    return PixPtr(
        pixScaleGrayLI(levels.get(), float(size.width) / float(width), float(size.height) / float(height)));
  }
  PixPtr out(pixScaleAreaMapToSize(levels.get(), size.width, size.height));
  if (!out) return nullptr;
  if (const std::optional<Ink> reduced = inkOf(out.get()))
    whitenFrames(out.get(), *reduced, textHeight(reduced->mask.get()));
  return out;
}

TextBox fractions(int left, int top, int right, int bottom, PageSize picture) {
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
// own line text joins them: with the blanks it recorded before each word, none where it split
// Hangul into words with nothing between them (engine() has it keep them). Read as one block, a row
// of a form or a tab bar comes back as one line across its columns; it is parted where the gap
// between two words is wider than kColumnGap line heights, so that each piece is a line of its own
// whose middle lies on its text.
constexpr int kColumnGap = 2;

std::vector<Observation> lines(tesseract::TessBaseAPI& api, PageSize picture, float minimumHeight) {
  std::vector<Observation> out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  using tesseract::RIL_SYMBOL;
  using tesseract::RIL_TEXTLINE;
  using tesseract::RIL_WORD;
  Observation* line = nullptr;
  float confidence = 0;
  int l = 0, t = 0, r = 0, b = 0;
  // The engine line's box, and the pixel box of the piece of it read so far.
  int lineTop = 0, lineBottom = 0;
  int pl = 0, pt = 0, pr = 0, pb = 0;
  bool parted = false;
  const auto settle = [&] {
    if (line && parted) line->box = fractions(pl, pt, pr, pb, picture);
  };
  const auto begin = [&](int left, int top, int right, int bottom) {
    settle();
    line = &out.emplace_back();
    line->confidence = confidence;
    pl = left, pt = top, pr = right, pb = bottom;
  };
  do {
    if (it->Empty(RIL_SYMBOL)) continue;
    if (it->IsAtBeginningOf(RIL_TEXTLINE) || !line) {
      it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b);
      confidence = std::clamp(it->Confidence(RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
      lineTop = t, lineBottom = b;
      begin(l, t, r, b);
      line->box = fractions(l, t, r, b, picture);
      parted = false;
      it->BoundingBox(RIL_WORD, &pl, &pt, &pr, &pb);
    } else if (it->IsAtBeginningOf(RIL_WORD)) {
      it->BoundingBox(RIL_WORD, &l, &t, &r, &b);
      if (l - pr > kColumnGap * (lineBottom - lineTop)) {
        parted = true;
        begin(l, t, r, b);
      } else {
        line->text.append(size_t(std::max(it->BlanksBeforeWord(), 0)), ' ');
        pl = std::min(pl, l), pt = std::min(pt, t), pr = std::max(pr, r), pb = std::max(pb, b);
      }
    }
    std::unique_ptr<char[]> symbol(it->GetUTF8Text(RIL_SYMBOL));
    if (!symbol) continue;
    const size_t start = line->text.size();
    line->text += symbol.get();
    if (it->BoundingBox(RIL_SYMBOL, &l, &t, &r, &b))
      line->characters.push_back({start, line->text.size(), fractions(l, t, r, b, picture)});
  } while (it->Next(RIL_SYMBOL));
  settle();
  dropLow(out, minimumHeight);
  return out;
}

// The engine's own text of each line, with the line's box and no characters.
std::vector<Observation> ownLines(tesseract::TessBaseAPI& api, PageSize picture, float minimumHeight) {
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

using Reading = std::vector<Observation> (*)(tesseract::TessBaseAPI&, PageSize, float);

// The processor time of the calling thread, in seconds. The engine works on that thread alone
// (keepToOneThread), so this counts a recognition's own work, however busy the machine is.
double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A recognition's deadline, which the engine's progress monitor asks after each word it reads.
struct Deadline {
  double end = 0;  // in threadSeconds()
  bool passed = false;

  static bool cancel(void* self, int /*words*/) {
    auto* d = static_cast<Deadline*>(self);
    d->passed = d->passed || threadSeconds() >= d->end;
    return d->passed;
  }
};

// Recognises `picture` as `request` asks with the `installed` trained data within `limits`, and
// reads its lines with `read`.
Recognizer::Result recogniseAndRead(const Bitmap& picture, const RecognitionRequest& request,
                                    const std::vector<std::string>& installed,
                                    const RecognitionLimits& limits, Reading read) {
  Deadline deadline{threadSeconds() + limits.seconds};
  if (picture.empty()) return failure(1, "the picture has no pixels");
  const std::string languages = tesseractLanguages(request.languages, installed);
  tesseract::TessBaseAPI* api = engine(languages, request.languageCorrection);
  if (!api) return failure(2, "the trained data for " + languages + " does not load");
  keepToOneThread();
  PixPtr grey = greyLevels(picture);
  if (!grey) return failure(3, "the picture does not fit in memory");
  const std::optional<Ink> ink = inkOf(grey.get());
  const double text = ink ? textHeight(ink->mask.get()) : 0;
  const PixPtr levels =
      page(std::move(grey), ink, text, readingSize(picture.width, picture.height, text, limits.pixels));
  if (!levels) return failure(3, "the picture does not fit in memory");
  api->SetImage(levels.get());
  // Screens are drawn at about twice the platform's 72 points an inch, and scaled here.
  api->SetSourceResolution(int(std::lround(144.0 * pixGetWidth(levels.get()) / picture.width)));
  // Layout is not cancelled by the monitor; the pixel bound keeps it short.
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &Deadline::cancel;
  monitor.cancel_this = &deadline;
  if (api->Recognize(&monitor) != 0) {
    api->Clear();
    return deadline.passed ? failure(4, "recognition took too long")
                           : failure(3, "recognition did not finish");
  }
  // Boxes are fractions of the picture, the same on the scaled one.
  std::vector<Observation> out =
      read(*api, {pixGetWidth(levels.get()), pixGetHeight(levels.get())}, request.minimumTextHeight);
  api->Clear();
  return out;
}

}  // namespace

PageSize readingSize(int width, int height, double textHeight, int64_t pixels) {
  if (width < 1 || height < 1) return {};
  const double area = double(width) * double(height);
  const double wanted =
      textHeight > 0 ? std::clamp(kReadHeight / textHeight, 1.0, double(kUpscale)) : kUpscale;
  const double scale = std::min(wanted, std::sqrt(double(std::max<int64_t>(pixels, 1)) / area));
  PageSize out{std::max(1, int(width * scale)), std::max(1, int(height * scale))};
  // A side raised to one pixel may leave the other too long.
  if (int64_t(out.width) * out.height > pixels) {
    const int64_t room = std::max<int64_t>(1, pixels / out.height);
    out.width = int(std::min<int64_t>(out.width, room));
  }
  return out;
}

std::string tesseractLanguages(const std::optional<std::vector<std::string>>& requested,
                               const std::vector<std::string>& installed) {
  std::vector<std::string_view> codes;
  for (const std::string& name : requested.value_or(std::vector<std::string>{})) {
    for (const Language& l : kLanguages) {
      const bool there = std::find(installed.begin(), installed.end(), l.tesseract) != installed.end();
      // A language named twice is loaded once.
      if (l.platform != name || !there || std::find(codes.begin(), codes.end(), l.tesseract) != codes.end())
        continue;
      if (!l.script.empty() && std::find(installed.begin(), installed.end(), l.script) != installed.end())
        codes.push_back(l.script);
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
  return recogniseAndRead(picture, request, installed().value_or(std::vector<std::string>{}), limits_, lines);
}

Recognizer::Result TesseractRecognizer::engineLines(const Bitmap& picture,
                                                    const RecognitionRequest& request) {
  return recogniseAndRead(picture, request, installed().value_or(std::vector<std::string>{}), limits_,
                          ownLines);
}

}  // namespace platform::native
