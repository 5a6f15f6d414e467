#include "Vrpt/pdf_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "VWK-DB/view/forms_io.h"
#include "Vrpt/report_error.h"

#if VWK_HAVE_CAIRO
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace vwk::report {

bool ParsePaper(std::string_view name, Paper& paper) {
  std::string n(name);
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (n == "letter")
    paper = Paper::kLetter;
  else if (n == "a4")
    paper = Paper::kA4;
  else
    return false;
  return true;
}

std::string PaperName(Paper paper) {
  return paper == Paper::kA4 ? "a4" : "letter";
}

#if VWK_HAVE_CAIRO

namespace {

#define VWK_CAIRO_FUNCTIONS(X)                                                                 \
  X(cairo_create)                                                                              \
  X(cairo_destroy)                                                                             \
  X(cairo_font_extents)                                                                        \
  X(cairo_font_face_destroy) X(cairo_font_face_set_user_data)                                  \
      X(cairo_ft_font_face_create_for_ft_face) X(cairo_move_to)                                \
          X(cairo_pdf_surface_create_for_stream) X(cairo_set_font_face) X(cairo_set_font_size) \
              X(cairo_set_source_rgb) X(cairo_show_page) X(cairo_show_text) X(cairo_status)    \
                  X(cairo_status_to_string) X(cairo_surface_destroy) X(cairo_surface_finish)   \
                      X(cairo_surface_status) X(cairo_text_extents)
#define VWK_FREETYPE_FUNCTIONS(X) X(FT_Init_FreeType) X(FT_New_Face) X(FT_Done_Face)

// cairo and FreeType, loaded when the first PDF is written: a report to
// text, CSV or HTML starts without mapping them (and the libraries they
// bring), which is a third of the program's start-up and 2 MB.
struct Cairo {
#define VWK_MEMBER(f) decltype(&::f) f = nullptr;
  VWK_CAIRO_FUNCTIONS(VWK_MEMBER)
  VWK_FREETYPE_FUNCTIONS(VWK_MEMBER)
#undef VWK_MEMBER
};

template <typename F>
bool Find(void* library, const char* name, F& f) {
  void* p = library ? ::dlsym(library, name) : nullptr;
  static_assert(sizeof(p) == sizeof(f));
  std::memcpy(&f, &p, sizeof f);
  return p != nullptr;
}

const Cairo* Library() {
  static const std::optional<Cairo> loaded = []() -> std::optional<Cairo> {
    void* cairo = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    void* freetype = ::dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    Cairo c;
    bool all = true;
#define VWK_FIND_CAIRO(f) all = Find(cairo, #f, c.f) && all;
#define VWK_FIND_FREETYPE(f) all = Find(freetype, #f, c.f) && all;
    VWK_CAIRO_FUNCTIONS(VWK_FIND_CAIRO)
    VWK_FREETYPE_FUNCTIONS(VWK_FIND_FREETYPE)
#undef VWK_FIND_CAIRO
#undef VWK_FIND_FREETYPE
    if (!all) return std::nullopt;
    return c;
  }();
  return loaded ? &*loaded : nullptr;
}

const Cairo& C() {
  const Cairo* c = Library();
  if (!c)
    throw ReportError{"PDF: cairo and FreeType (libcairo.so.2, libfreetype.so.6) cannot be loaded"};
  return *c;
}

// The font every PDF is drawn in: its metrics decide where each column is,
// so another font (one fontconfig might pick instead) is not taken.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/local/share/fonts/DejaVuSansMono.ttf",
};

// One FreeType library for the process; faces made from it are handed to
// cairo, which may keep them in its cache after a writer is gone.
FT_Library FreeType() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (C().FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

cairo_font_face_t* LoadFont() {
  static const cairo_user_data_key_t kFaceKey{};
  FT_Library lib = FreeType();
  if (!lib) throw ReportError{"PDF: the font library cannot be started"};
  std::vector<std::string> files;
  if (const char* f = std::getenv("VWK_PDF_FONT"); f && *f) files.emplace_back(f);
  for (const char* f : kFontFiles) files.emplace_back(f);
  for (const auto& file : files) {
    FT_Face face = nullptr;
    if (C().FT_New_Face(lib, file.c_str(), 0, &face) != 0) continue;
    cairo_font_face_t* cf = C().cairo_ft_font_face_create_for_ft_face(face, 0);
    if (C().cairo_font_face_set_user_data(cf, &kFaceKey, face, [](void* p) {
          C().FT_Done_Face(static_cast<FT_Face>(p));
        }) != CAIRO_STATUS_SUCCESS) {
      C().cairo_font_face_destroy(cf);
      C().FT_Done_Face(face);
      continue;
    }
    return cf;
  }
  throw ReportError{
      "PDF: the font DejaVu Sans Mono is not installed (package fonts-dejavu-core; or name "
      "its file in VWK_PDF_FONT)"};
}

std::string Utf8(std::string_view codes) {
  for (const char c : codes)
    if (c < 0x20 || c > 0x7E) return forms::CodesToUtf8(codes);
  return std::string(codes);
}

class PdfWriter : public ReportSink {
 public:
  PdfWriter(PdfOut out, const PdfLayout& layout) : out_(std::move(out)), layout_(layout) {
    font_ = LoadFont();
  }
  ~PdfWriter() override {
    if (cr_) C().cairo_destroy(cr_);
    if (surface_) C().cairo_surface_destroy(surface_);
    if (font_) C().cairo_font_face_destroy(font_);
  }
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  void Begin(const Layout& l) override {
    const bool a4 = layout_.paper == Paper::kA4;
    width_ = a4 ? 595.28 : 612.0;
    height_ = a4 ? 841.89 : 792.0;
    surface_ = C().cairo_pdf_surface_create_for_stream(&PdfWriter::Write, this, width_, height_);
    cr_ = C().cairo_create(surface_);
    Check();
    C().cairo_set_font_face(cr_, font_);
    Pitch(std::max(layout_.columns, l.width));
  }
  void PageStart(int) override { lines_.clear(); }
  void Line(std::string_view text) override { lines_.push_back(Utf8(text)); }
  void PageEnd(int) override {
    // An endless page (no page breaks) goes on over as many sheets as it needs.
    const std::size_t per = static_cast<std::size_t>(std::max(sheetLines_, 1));
    std::size_t at = 0;
    do {
      C().cairo_set_source_rgb(cr_, 0, 0, 0);
      for (std::size_t i = 0; i < per && at + i < lines_.size(); ++i) {
        if (lines_[at + i].empty()) continue;
        C().cairo_move_to(cr_, left_, top_ + static_cast<double>(i) * pitchY_ + ascent_);
        C().cairo_show_text(cr_, lines_[at + i].c_str());
      }
      C().cairo_show_page(cr_);
      Check();
      at += per;
    } while (at < lines_.size());
    lines_.clear();
  }
  bool WantsRows() const override { return false; }
  void End() override {
    C().cairo_destroy(cr_);
    cr_ = nullptr;
    C().cairo_surface_finish(surface_);
    Check();
    C().cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }

 private:
  // Font size and line pitch: a fixed pitch from the sheet's corner, or the
  // largest size at which the page's columns and lines fit inside the
  // margins, lines as tall as the font so that box-drawing lines join.
  void Pitch(int columns) {
    C().cairo_set_font_size(cr_, 1.0);
    cairo_font_extents_t fe;
    C().cairo_font_extents(cr_, &fe);
    cairo_text_extents_t te;
    C().cairo_text_extents(cr_, "M", &te);
    const double advance = te.x_advance > 0 ? te.x_advance : 0.6;
    const double tall = fe.ascent + fe.descent;
    double size = 0;
    if (layout_.cpi > 0 && layout_.lpi > 0) {
      size = 72.0 / layout_.cpi / advance;
      pitchY_ = 72.0 / layout_.lpi;
      left_ = 0;
      top_ = 0;
      sheetLines_ = static_cast<int>(height_ / pitchY_ + 1e-6);
    } else {
      const double w = width_ - 2 * layout_.margin, h = height_ - 2 * layout_.margin;
      const int lines = layout_.lines > 0 ? layout_.lines : 66;
      size = std::min(w / (std::max(columns, 1) * advance), h / (lines * tall));
      pitchY_ = size * tall;
      left_ = layout_.margin;
      top_ = layout_.margin;
      sheetLines_ = lines;
    }
    C().cairo_set_font_size(cr_, size);
    ascent_ = size * fe.ascent;
  }

  void Check() {
    if (failure_) std::rethrow_exception(failure_);
    if (const cairo_status_t s = C().cairo_surface_status(surface_); s != CAIRO_STATUS_SUCCESS)
      throw ReportError{std::string("PDF: ") + C().cairo_status_to_string(s)};
    if (cr_)
      if (const cairo_status_t s = C().cairo_status(cr_); s != CAIRO_STATUS_SUCCESS)
        throw ReportError{std::string("PDF: ") + C().cairo_status_to_string(s)};
  }

  // cairo's stream: a failure of the output (a full disk) is kept and thrown
  // from the writer, never through cairo's C frames.
  static cairo_status_t Write(void* self, const unsigned char* data, unsigned int length) {
    auto* w = static_cast<PdfWriter*>(self);
    if (w->failure_) return CAIRO_STATUS_WRITE_ERROR;
    try {
      w->out_(std::string_view(reinterpret_cast<const char*>(data), length));
    } catch (...) {
      w->failure_ = std::current_exception();
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  PdfOut out_;
  PdfLayout layout_;
  cairo_font_face_t* font_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::exception_ptr failure_;
  double width_ = 0, height_ = 0, left_ = 0, top_ = 0, pitchY_ = 12, ascent_ = 0;
  int sheetLines_ = 66;
  std::vector<std::string> lines_;
};

}  // namespace

bool PdfAvailable() {
  return Library() != nullptr;
}

std::unique_ptr<ReportSink> MakePdfWriter(PdfOut out, const PdfLayout& layout) {
  return std::make_unique<PdfWriter>(std::move(out), layout);
}

#else

bool PdfAvailable() {
  return false;
}

std::unique_ptr<ReportSink> MakePdfWriter(PdfOut, const PdfLayout&) {
  throw ReportError{"PDF: this build has no PDF writer (cairo was not found when it was built)"};
}

#endif

}  // namespace vwk::report
