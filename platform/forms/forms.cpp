// The toolkit-neutral half of the forms layer: layouts applied to components, scaling,
// event dispatch and the application object.
#include "forms.h"

#include <algorithm>

#include "app_text.h"
#include "backend.h"
#include "icon.h"
#include "resources.h"

namespace {

using forms::Identifier;
using forms::LayoutObject;
using forms::LayoutProperty;

TApplication the_application;

long long Integer(const LayoutProperty& p) { return std::get<long long>(p.value); }
const std::string& String(const LayoutProperty& p) { return std::get<std::string>(p.value); }
bool Boolean(const LayoutProperty& p) { return std::get<Identifier>(p.value).name == "True"; }

// Applies the properties that every kind of object may have; false for any other.
bool ApplyFont(const LayoutProperty& p, TFont& font) {
  if (p.name == "Font.Name")
    font.name = String(p);
  else if (p.name == "Font.Height")
    font.height = static_cast<int>(Integer(p));
  else if (p.name == "Font.Charset")
    font.ansi_charset = std::get<Identifier>(p.value).name == "ANSI_CHARSET";
  else
    return p.name == "Font.Color" || p.name == "Font.Style";  // one colour, no styles
  return true;
}

}  // namespace

TApplication* Application = &the_application;

std::string TEdit::Text() const {
  return native_ ? forms::backend::GetText(native_) : initial_text_;
}

void TEdit::SetText(std::string_view text) {
  if (!native_) {
    initial_text_ = text;
  } else if (forms::backend::GetText(native_) != text) {
    forms::backend::SetText(native_, text);
  }
}

void TButton::Click() {
  if (!OnClick) return;
  try {
    OnClick(this);
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(std::runtime_error("Erro desconhecido"));
  }
}

void TForm::Load() {
  std::string_view text = forms::FindResource(class_name_);
  if (text.empty()) throw std::runtime_error("no stored layout for " + class_name_);
  ApplyLayout(forms::ParseLayout(text));
  CreateNative();
}

void TForm::ApplyLayout(const LayoutObject& root) {
  if (root.class_name != class_name_)
    throw std::runtime_error("layout of " + root.class_name + " given to " + class_name_);
  for (const LayoutProperty& p : root.properties) {
    if (ApplyFont(p, Font)) continue;
    if (p.name == "Caption")
      Caption = String(p);
    else if (p.name == "ClientWidth")
      ClientWidth = static_cast<int>(Integer(p));
    else if (p.name == "ClientHeight")
      ClientHeight = static_cast<int>(Integer(p));
    else if (p.name == "PixelsPerInch")
      PixelsPerInch = static_cast<int>(Integer(p));
    else if (p.name == "TextHeight")
      TextHeight = static_cast<int>(Integer(p));
    // Left and Top: the window system places the window. Color: the toolkit's own.
  }
  for (const LayoutObject& object : root.children) {
    auto field = fields_.find(object.name);
    if (field == fields_.end() || object.class_name != field->second.class_name)
      throw std::runtime_error("layout object " + object.name + ": " + object.class_name +
                               " has no field in " + class_name_);
    std::unique_ptr<TControl> control = field->second.create();
    control->Name = object.name;
    ApplyControl(object, *control);
    controls_.push_back(std::move(control));
  }
}

void TForm::ApplyControl(const LayoutObject& object, TControl& control) {
  TFont own_font = Font;
  for (const LayoutProperty& p : object.properties) {
    if (ApplyFont(p, own_font)) continue;
    if (p.name == "Left")
      control.Left = static_cast<int>(Integer(p));
    else if (p.name == "Top")
      control.Top = static_cast<int>(Integer(p));
    else if (p.name == "Width")
      control.Width = static_cast<int>(Integer(p));
    else if (p.name == "Height")
      control.Height = static_cast<int>(Integer(p));
    else if (p.name == "TabOrder")
      control.TabOrder = static_cast<int>(Integer(p));
    else if (p.name == "ParentFont")
      control.ParentFont = Boolean(p);
    else if (p.name == "Caption") {
      if (auto* label = dynamic_cast<TLabel*>(&control)) label->Caption = String(p);
      if (auto* button = dynamic_cast<TButton*>(&control)) button->Caption = String(p);
    } else if (p.name == "ReadOnly") {
      dynamic_cast<TEdit&>(control).ReadOnly = Boolean(p);
    } else if (p.name == "Text") {
      dynamic_cast<TEdit&>(control).SetText(String(p));
    } else if (p.name == "OnClick") {
      const std::string& handler_name = std::get<Identifier>(p.value).name;
      auto handler = handlers_.find(handler_name);
      if (handler == handlers_.end())
        throw std::runtime_error("no handler " + handler_name + " in " + class_name_);
      dynamic_cast<TButton&>(control).OnClick = handler->second;
    }
  }
  if (!control.ParentFont) control.Font = own_font;
}

void TForm::CreateNative() {
  namespace backend = forms::backend;
  const forms::FontMetrics& metrics = backend::Metrics();
  forms::FormScaling scaling =
      forms::ComputeFormScaling(Font, PixelsPerInch, TextHeight, backend::ScreenDpi(), metrics);
  const forms::Scale& scale = scaling.layout;
  Font.height = scaling.form_font_height;

  forms::RgbaImage icon = forms::DecodeIco32(forms::FindResource("MAINICON"));
  backend::WindowSpec spec{Caption, scale.Apply(ClientWidth), scale.Apply(ClientHeight),
                           icon.pixels.empty() ? nullptr : &icon};
  native_ = backend::CreateFormWindow(spec);

  // Tab order is creation order; controls without a tab stop go last.
  std::vector<TControl*> order;
  for (auto& control : controls_) order.push_back(control.get());
  std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
    return static_cast<unsigned>(a->TabOrder) < static_cast<unsigned>(b->TabOrder);
  });
  for (TControl* control : order) {
    if (control->ParentFont)
      control->Font = Font;
    else
      control->Font.height = scale.Apply(control->Font.height);
    forms::Rect bounds{scale.Apply(control->Left), scale.Apply(control->Top),
                       scale.Apply(control->Width), scale.Apply(control->Height)};
    if (auto* label = dynamic_cast<TLabel*>(control)) {
      bounds.width = metrics.TextWidth(label->Font, label->Caption);
      bounds.height = metrics.TextHeight(label->Font);
      label->native_ = backend::CreateLabel(native_, bounds, label->Font, label->Caption);
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
      bounds.height = metrics.TextHeight(edit->Font) + forms::kEditFrameHeight;
      edit->native_ = backend::CreateEdit(native_, bounds, edit->Font, edit->ReadOnly);
      backend::SetText(edit->native_, edit->initial_text_);
    } else if (auto* button = dynamic_cast<TButton*>(control)) {
      button->native_ = backend::CreateButton(native_, bounds, button->Font, button->Caption,
                                              [button] { button->Click(); });
    }
    control->Left = bounds.left;
    control->Top = bounds.top;
    control->Width = bounds.width;
    control->Height = bounds.height;
  }
}

void TApplication::Initialize() {
  title_ = forms::ApplicationTitle(forms::backend::ExecutablePath());
  forms::backend::Start(title_);
}

void TApplication::Run() {
  if (!forms_.empty()) forms::backend::Run(forms_.front()->native());
}

void TApplication::ShowException(const std::exception& error) {
  forms::backend::ShowErrorBox(title_, forms::ErrorBoxText(error.what()));
}
