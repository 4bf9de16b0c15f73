// How well the text recogniser reads the screen-text set (bench/screen-text): for each picture and
// for the whole set, the character error rate with spaces counted and with spaces ignored, the
// lines read exactly, the lines missed, and the processor time of one recognition (the least of N
// with --repeat N). A measurement, not a test: run by hand as build-bench/bench/screen_text_accuracy
// [--lines] [--only NAME] [--width N]
// [--repeat N] [folder].
//
// The recogniser is asked as op "read" asks it: Korean and English, with language correction, lines
// below 9 pixels or 0.2 % of the picture left out. With --width N, a picture wider than N pixels is
// first reduced to N wide through the imaging seam, its true lines with it, as op "read" reduces
// pictures wider than 1800. With any of the options below, the pictures are
// read instead by the engine driven here with those settings, so that other settings can be
// measured beside the recogniser's own: --psm N (page segmentation), --upscale N (pixels per
// pixel), --threshold N (the engine's binarisation: 0 Otsu, 1 local Otsu, 2 Sauvola), --lang L
// (trained data, e.g. kor+Hangul+eng), --var NAME=VALUE (an engine variable), --lines-first
// (find lines, or with --level 0 blocks, with the page mode, then recognise each with --line-mode N). Each
// character read belongs to the true line whose box (widened by part of its height) holds the character's
// middle, the nearest when several do; a true line's text is its characters left to right, parted by one
// space where the reading had white space between them or they came from different lines read. The errors are
// the edit distance between that text and the true text (runs of white space as one space), plus each
// character read outside every true line; the rate divides them by the true characters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "EditDistance.h"
#include "ScreenText.h"
#include "platform/Utf8.h"
#include "platform/linux/LinuxImaging.h"
#include "platform/linux/TesseractRecognizer.h"

namespace {

using platform::Observation;
using screen_text::TrueLine;

std::u16string characters(std::string_view text) {
  return platform::toUtf16(text);
}

bool white(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\u00A0';
}

// Runs of white space as one space, none at the ends.
std::u16string collapsed(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (white(c)) {
      if (!out.empty() && out.back() != u' ') out += u' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

std::u16string withoutSpaces(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (!white(c)) out += c;
  }
  return out;
}

double processSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// How the engine is driven for a candidate setting.
struct Settings {
  bool candidate = false;
  int segmentation = 6, upscale = 1, threshold = 0, level = tesseract::RIL_TEXTLINE, lineMode = 7;
  bool linesFirst = false;
  std::string languages = "kor+eng";
  std::vector<std::string> names, values;
};

struct PixEnd {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using Picture = std::unique_ptr<Pix, PixEnd>;

// The lines the engine read, each character with its box as a fraction of the picture, a space
// before each word that the engine saw parted from the one before.
void readLines(tesseract::TessBaseAPI& api, double w, double h, std::vector<Observation>& out) {
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  bool recordedBlanks = false;
  api.GetBoolVariable("preserve_interword_spaces", &recordedBlanks);
  Observation* line = nullptr;
  int l = 0, t = 0, r = 0, b = 0;
  auto box = [&] { return platform::TextBox{l / w, 1 - b / h, (r - l) / w, (b - t) / h}; };
  do {
    if (it->Empty(tesseract::RIL_SYMBOL)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || !line) {
      line = &out.emplace_back();
      it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
      line->box = box();
    } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && (!recordedBlanks || it->BlanksBeforeWord() > 0)) {
      line->text += ' ';
    }
    std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (!symbol || !it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) continue;
    const size_t begin = line->text.size();
    line->text += symbol.get();
    line->characters.push_back({begin, line->text.size(), box()});
  } while (it->Next(tesseract::RIL_SYMBOL));
}

// `picture` read by the engine run as `settings` say.
std::vector<Observation> candidate(tesseract::TessBaseAPI& api, const platform::Bitmap& picture,
                                   const Settings& settings, float minimumHeight) {
  Picture levels(pixCreate(picture.width, picture.height, 8));
  const uint8_t* p = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    l_uint32* row = pixGetData(levels.get()) + ptrdiff_t(y) * pixGetWpl(levels.get());
    for (int x = 0; x < picture.width; ++x, p += 4) {
      const unsigned paper = 255u - p[3];
      SET_DATA_BYTE(row, x, ((p[2] + paper) * 77 + (p[1] + paper) * 150 + (p[0] + paper) * 29 + 128) >> 8);
    }
  }
  if (settings.upscale > 1)
    levels.reset(pixScaleGrayLI(levels.get(), float(settings.upscale), float(settings.upscale)));
  const int w = pixGetWidth(levels.get()), h = pixGetHeight(levels.get());
  api.SetPageSegMode(tesseract::PageSegMode(settings.segmentation));
  api.SetImage(levels.get());
  api.SetSourceResolution(144 * settings.upscale);
  std::vector<Observation> out;
  if (settings.linesFirst) {
    std::vector<std::array<int, 4>> boxes;
    const auto level = tesseract::PageIteratorLevel(settings.level);
    if (std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout()); it) {
      do {
        int l, t, r, b;
        if (it->BoundingBox(level, &l, &t, &r, &b)) boxes.push_back({l, t, r, b});
      } while (it->Next(level));
    }
    api.SetPageSegMode(tesseract::PageSegMode(settings.lineMode));
    const int pad = 4 * settings.upscale;
    for (const auto& [l, t, r, b] : boxes) {
      const int x0 = std::max(0, l - pad), y0 = std::max(0, t - pad);
      api.SetRectangle(x0, y0, std::min(w, r + pad) - x0, std::min(h, b + pad) - y0);
      if (api.Recognize(nullptr) == 0) readLines(api, w, h, out);
    }
  } else if (api.Recognize(nullptr) == 0) {
    readLines(api, w, h, out);
  }
  api.Clear();
  std::erase_if(out, [&](const Observation& o) { return o.text.empty() || o.box.height < minimumHeight; });
  return out;
}

struct Tally {
  size_t truth = 0, truthNoSpaces = 0, errors = 0, errorsNoSpaces = 0, lines = 0, exact = 0, missed = 0,
         stray = 0;
  double seconds = 0;
  size_t pictures = 0;
  void add(const Tally& t) {
    truth += t.truth, truthNoSpaces += t.truthNoSpaces, errors += t.errors,
        errorsNoSpaces += t.errorsNoSpaces;
    lines += t.lines, exact += t.exact, missed += t.missed, stray += t.stray, seconds += t.seconds,
        pictures += t.pictures;
  }
};

struct Seen {
  double x;
  size_t line;   // which observation
  size_t index;  // which of its characters
};

// The reading of `read` scored against `truth`; with `show`, each true line beside what was read.
Tally score(const std::vector<Observation>& read, const std::vector<TrueLine>& truth, double w, double h,
            bool show) {
  std::vector<std::vector<Seen>> assigned(truth.size());
  Tally t;
  for (size_t i = 0; i < read.size(); ++i) {
    const Observation& o = read[i];
    for (size_t k = 0; k < o.characters.size(); ++k) {
      const platform::TextBox& b = o.characters[k].box;
      const double cx = (b.x + b.width / 2) * w, cy = (1 - b.y - b.height / 2) * h;
      double best = 1e18;
      size_t chosen = truth.size();
      for (size_t j = 0; j < truth.size(); ++j) {
        const TrueLine& l = truth[j];
        const double dx = std::max({l.x - cx, cx - (l.x + l.width), 0.0});
        const double dy = std::max({l.y - cy, cy - (l.y + l.height), 0.0});
        if (dx > l.height * 0.6 || dy > l.height * 0.4) continue;
        const double d = dx + dy;
        if (d < best) best = d, chosen = j;
      }
      if (chosen < truth.size()) {
        assigned[chosen].push_back({cx, i, k});
      } else {
        const size_t n =
            characters(o.text.substr(o.characters[k].begin, o.characters[k].end - o.characters[k].begin))
                .size();
        t.errors += n, t.errorsNoSpaces += n, t.stray += n;
        if (show)
          std::printf(
              "    stray %s\n",
              o.text.substr(o.characters[k].begin, o.characters[k].end - o.characters[k].begin).c_str());
      }
    }
  }
  for (size_t j = 0; j < truth.size(); ++j) {
    if (truth[j].ignored) continue;
    std::vector<Seen>& seen = assigned[j];
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.x < b.x; });
    std::string text;
    for (size_t s = 0; s < seen.size(); ++s) {
      const Observation& o = read[seen[s].line];
      const Observation::Character& c = o.characters[seen[s].index];
      if (s > 0) {
        const Seen& before = seen[s - 1];
        const Observation::Character& p = read[before.line].characters[before.index];
        const bool parted = before.line != seen[s].line ||
                            (p.end <= c.begin &&
                             o.text.substr(p.end, c.begin - p.end).find_first_of(" \t") != std::string::npos);
        if (parted) text += ' ';
      }
      text += o.text.substr(c.begin, c.end - c.begin);
    }
    const std::u16string want = collapsed(characters(truth[j].text)), got = collapsed(characters(text));
    const std::u16string wantBare = withoutSpaces(want), gotBare = withoutSpaces(got);
    t.truth += want.size(), t.truthNoSpaces += wantBare.size();
    t.errors += bench_text::editDistance(got, want),
        t.errorsNoSpaces += bench_text::editDistance(gotBare, wantBare);
    t.lines += 1, t.exact += got == want, t.missed += seen.empty();
    if (show) std::printf("  %s %-40s | %s\n", got == want ? " " : "x", truth[j].text.c_str(), text.c_str());
  }
  return t;
}

void print(const char* name, const Tally& t) {
  std::printf("%-22s %5.1f %% %5.1f %%  %3zu/%-3zu exact %3zu missed %4zu stray  %6.0f ms\n", name,
              100.0 * double(t.errors) / double(std::max<size_t>(t.truth, 1)),
              100.0 * double(t.errorsNoSpaces) / double(std::max<size_t>(t.truthNoSpaces, 1)), t.exact,
              t.lines, t.missed, t.stray, 1000 * t.seconds / double(std::max<size_t>(t.pictures, 1)));
}

}  // namespace

int main(int argc, char** argv) {
  bool show = false;
  int width = 0, repeat = 1;
  std::string folder = "bench/screen-text", only;
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto next = [&] { return std::string(argv[++i]); };
    if (a == "--lines")
      show = true;
    else if (a == "--only")
      only = next();
    else if (a == "--width")
      width = std::stoi(argv[++i]);
    else if (a == "--repeat")
      repeat = std::max(1, std::stoi(argv[++i]));
    else if (a == "--lines-first")
      settings.candidate = settings.linesFirst = true;
    else if (a.starts_with("--") && i + 1 < argc) {
      settings.candidate = true;
      const std::string value = next();
      if (a == "--psm")
        settings.segmentation = std::stoi(value);
      else if (a == "--upscale")
        settings.upscale = std::stoi(value);
      else if (a == "--threshold")
        settings.names.push_back("thresholding_method"), settings.values.push_back(value);
      else if (a == "--lang")
        settings.languages = value;
      else if (a == "--var")
        settings.names.push_back(value.substr(0, value.find('='))),
            settings.values.push_back(value.substr(value.find('=') + 1));
      else if (a == "--level")
        settings.level = std::stoi(value);
      else if (a == "--line-mode")
        settings.lineMode = std::stoi(value);
      else {
        std::fprintf(stderr, "unknown option %s\n", argv[i - 1]);
        return 1;
      }
    } else
      folder = std::string(a);
  }
  std::vector<std::filesystem::path> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png" && entry.path().stem().string().find(only) != std::string::npos)
      pictures.push_back(entry.path());
  }
  std::sort(pictures.begin(), pictures.end());
  if (pictures.empty()) {
    std::fprintf(stderr, "no pictures in %s\n", folder.c_str());
    return 1;
  }
  platform::native::LinuxImaging imaging;
  platform::native::TesseractRecognizer tesseract;
  platform::RecognitionRequest request;
  request.languages = std::vector<std::string>{"ko-KR", "en-US"};
  tesseract::TessBaseAPI engine;
  if (settings.candidate && engine.Init(nullptr, settings.languages.c_str(), tesseract::OEM_LSTM_ONLY,
                                        nullptr, 0, &settings.names, &settings.values, false) != 0) {
    std::fprintf(stderr, "the trained data for %s does not load\n", settings.languages.c_str());
    return 1;
  }
  engine.SetVariable("debug_file", "/dev/null");
  auto recognise = [&](const platform::Bitmap& picture) -> platform::Recognizer::Result {
    if (settings.candidate) return candidate(engine, picture, settings, request.minimumTextHeight);
    return tesseract.recognize(picture, request);
  };
  Tally total;
  bool warm = false;
  for (const auto& path : pictures) {
    std::optional<platform::Bitmap> picture = imaging.readImageFile(path.string(), uint64_t(1) << 26);
    double shrink = 1;
    if (picture && width > 0 && picture->width > width) {
      shrink = double(width) / picture->width;
      picture = imaging.flatten(*picture, width, int(std::lround(picture->height * shrink)));
    }
    if (!picture) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::filesystem::path truthPath = path;
    truthPath.replace_extension(".txt");
    std::vector<TrueLine> truth = screen_text::readTruth(truthPath.string());
    for (TrueLine& l : truth) l.x *= shrink, l.y *= shrink, l.width *= shrink, l.height *= shrink;
    request.minimumTextHeight = float(std::max(9.0 / picture->height, 0.002));
    // The models load on the first recognition: not part of any picture's time.
    if (!warm) recognise(*picture), warm = true;
    // The least processor time of `repeat` recognitions: on a shared machine, waiting for a core is
    // not recognition, and the least of a few is the steadiest figure.
    platform::Recognizer::Result result;
    double seconds = 0;
    for (int r = 0; r < repeat; ++r) {
      const double start = processSeconds();
      result = recognise(*picture);
      const double spent = processSeconds() - start;
      seconds = r == 0 ? spent : std::min(seconds, spent);
    }
    if (const auto* error = std::get_if<platform::PlatformError>(&result)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error->description.c_str());
      return 1;
    }
    if (show) std::printf("%s\n", path.stem().c_str());
    Tally t = score(std::get<std::vector<Observation>>(result), truth, picture->width, picture->height, show);
    t.seconds = seconds, t.pictures = 1;
    print(path.stem().c_str(), t);
    total.add(t);
  }
  print("all", total);
  return 0;
}
