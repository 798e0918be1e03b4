// The toolkit-neutral half of the forms layer: layouts applied to components, scaling,
// event dispatch and the application object.
#include "forms.h"

#include <algorithm>

#include "app_text.h"
#include "backend.h"
#include "resources.h"

namespace {
// Turns a stored layout into a window and handles the events of its controls. A form's Load parses
// the layout, ApplyLayout fills the form and makes its control objects, and CreateNative then
// scales them and has the backend build the window, so these steps must keep their order. Until
// its native control exists an edit box answers from its own string; afterwards the backend holds
// the text. What a button's handler throws goes to the one application object, whose title
// Initialize sets.
TApplication the_application;
}  // namespace

TApplication* Application = &the_application;

bool forms::Announces(bool read_only) { return read_only; }

forms::TextUpdate forms::TextUpdateFor(bool read_only, std::string_view held,
                                       std::string_view text) {
  return {held != text, Announces(read_only) && !text.empty()};
}

// Before the window exists the text is kept for it, and the window starts with it unsaid.
void TEdit::SetText(std::string_view text) {
  if (!native_) {
    initial_text_ = text;
    return;
  }
  forms::TextUpdate update = forms::TextUpdateFor(ReadOnly, forms::backend::GetText(native_), text);
  if (update.replace) forms::backend::SetText(native_, text);
  if (update.announce) forms::backend::Announce(native_, AnnouncementId);
}

void TButton::Click() {
  if (!OnClick) return;
  try {
    OnClick(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

void TForm::Load() {
  std::string_view text = forms::FindResource(class_name_);
  if (text.empty()) throw std::runtime_error("no stored layout for " + class_name_);
  ApplyLayout(forms::ParseLayout(text));
  Loaded();
  CreateNative();
}

void TForm::ApplyLayout(const forms::LayoutObject& root) {
  if (root.class_name != class_name_)
    throw std::runtime_error("layout of " + root.class_name + " given to " + class_name_);
  // The reader has checked every property against these same rules.
  auto apply = [this](const forms::LayoutObject& object, TComponent& target, bool is_root) {
    const forms::ClassRules& rules = *forms::RulesFor(object.class_name, is_root);
    for (const forms::LayoutProperty& p : object.properties)
      if (const auto& set = rules.Find(p.name)->apply) set(target, p.value, *this);
  };
  apply(root, *this, true);
  for (const forms::LayoutObject& object : root.children) {
    auto field = fields_.find(object.name);
    if (field == fields_.end() || object.class_name != field->second.class_name)
      throw std::runtime_error("layout object " + object.name + ": " + object.class_name +
                               " has no field in " + class_name_);
    std::unique_ptr<TControl> control = field->second.create();
    control->Name = object.name;
    control->Font = Font;  // a font the layout leaves unset is the form's, as ParentFont means
    apply(object, *control, false);
    controls_.push_back(std::move(control));
  }
}

void TForm::CreateNative() {
  namespace backend = forms::backend;
  // The toolkits take tab order from creation order; a control without a tab stop (-1,
  // the largest as unsigned) goes last.
  std::stable_sort(controls_.begin(), controls_.end(), [](const auto& a, const auto& b) {
    return static_cast<unsigned>(a->TabOrder) < static_cast<unsigned>(b->TabOrder);
  });
  backend::WindowSpec spec{Caption, forms::FindResource("MAINICON"),
                           [this](int dpi) { LayOut(dpi); },
                           [this](int dpi) { return ClientArea(ScalingAt(dpi).layout); }};
  native_ = backend::CreateFormWindow(spec);
  LayOut(backend::FormDpi(native_));
  backend::FinishFormWindow(native_);
}

forms::FormScaling TForm::ScalingAt(int dpi) const {
  return forms::ComputeFormScaling(Font, PixelsPerInch, TextHeight, dpi, forms::backend::Metrics());
}

forms::Rect TForm::ClientArea(const forms::Scale& scale) const {
  return {0, 0, scale.Apply(ClientWidth), scale.Apply(ClientHeight)};
}

// Always from the stored values, never from an earlier layout's: a form taken from 192
// dpi to 96 is the form a start at 96 makes.
void TForm::LayOut(int dpi) {
  namespace backend = forms::backend;
  const forms::FontMetrics& metrics = backend::Metrics();
  forms::FormScaling scaling = ScalingAt(dpi);
  const forms::Scale& scale = scaling.layout;
  forms::FontSpec form_font = Font;
  form_font.height = scaling.form_font_height;

  forms::Rect client = ClientArea(scale);
  backend::SetClientSize(native_, client.width, client.height);
  for (auto& control : controls_) {
    forms::FontSpec font = control->Font;
    if (control->ParentFont)
      font = form_font;
    else
      font.height = scale.Apply(font.height);
    forms::Rect bounds{scale.Apply(control->Left), scale.Apply(control->Top),
                       scale.Apply(control->Width), scale.Apply(control->Height)};
    control->Fit(bounds, font, metrics);
    if (control->native_)
      backend::Place(control->native_, bounds, font);
    else
      control->native_ = control->CreateNative(native_, bounds, font);
  }
}

// Stored sizes are the designer's at 96 dpi: a label must hold its text in the font it is
// shown in, whatever width was stored.
void TLabel::Fit(forms::Rect& bounds, const forms::FontSpec& font,
                 const forms::FontMetrics& metrics) const {
  bounds.width = metrics.TextWidth(font, Caption);
  bounds.height = metrics.TextHeight(font);
}

forms::backend::FormControl* TLabel::CreateNative(forms::backend::FormWindow* window,
                                                  const forms::Rect& bounds,
                                                  const forms::FontSpec& font) {
  return forms::backend::CreateLabel(window, bounds, font, Caption);
}

// The stored height was for the stored font: at any other the box must still hold one line
// inside its frame.
void TEdit::Fit(forms::Rect& bounds, const forms::FontSpec& font,
                const forms::FontMetrics& metrics) const {
  bounds.height = metrics.TextHeight(font) + forms::kEditFrameHeight;
}

forms::backend::FormControl* TEdit::CreateNative(forms::backend::FormWindow* window,
                                                 const forms::Rect& bounds,
                                                 const forms::FontSpec& font) {
  const forms::backend::EditSpec spec{ReadOnly, AccessibleName, forms::Announces(ReadOnly),
                                      CopyCaption, SelectAllCaption};
  forms::backend::FormControl* control = forms::backend::CreateEdit(window, bounds, font, spec);
  forms::backend::SetText(control, initial_text_);
  return control;
}

forms::backend::FormControl* TButton::CreateNative(forms::backend::FormWindow* window,
                                                   const forms::Rect& bounds,
                                                   const forms::FontSpec& font) {
  return forms::backend::CreateButton(window, bounds, font, Caption, [this] { Click(); });
}

void TApplication::Initialize() {
  title_ = forms::ApplicationTitle(forms::backend::ExecutablePath());
  forms::backend::Start(title_);
}

std::string TApplication::MessagesLanguage() const { return forms::backend::MessagesLanguage(); }

void TApplication::Run() {
  // The first form created is the main one; without a form this returns at once.
  if (!forms_.empty()) forms::backend::Run(forms_.front()->native());
}

void TApplication::HandleException(TObject* sender) {
  if (OnException) {
    OnException(sender, std::current_exception());
    return;
  }
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  forms::backend::ShowErrorBox(title_, forms::ErrorBoxText(error.what()), ErrorBoxButton);
}
